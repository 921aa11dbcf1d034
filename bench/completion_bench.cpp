// Completion latency through the C interface on a generated 100 KB article:
// at a command prefix of one letter, at an empty command prefix (every
// command name of the tables), and in a label argument of a document with
// 1,000 labels. Beside them the steps of one call on the same document, and
// the candidate list made as its definition states it (every matching name
// gathered, sorted and made unique on each call), for comparison.
//
// Then, per cursor context (inline math, a command name, a `\usepackage`,
// `\ref`, `\begin` and `\cite` argument), on generated command-dense
// documents of 141 KB and 1.5 MB and on files passed by path: the first call
// on a freshly parsed handle (the parse is not timed) and repeated calls on
// one handle; and the parts of the document a first call may read (labels,
// colours, definition names), each on a fresh view.
//
//   quorlix_completion_bench [benchmark flags] [FILE.tex ...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"

#include "base/syntax_tree.h"
#include "completion/candidates.h"
#include "completion/context.h"
#include "completion/document_cache.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "semantic/define/document_signatures.h"
#include "semantic/model.h"
#include "semantic/parse_latex.h"
#include "support/command_dense.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace {

using namespace quorlix;

constexpr std::size_t kDocumentBytes = 100 * 1000;

// The generated article with `extra(article)` added before its end, the
// whole near 100 KB; the cursor goes at the end of the added text.
struct Document {
  std::string utf8;
  std::uint32_t cursor16 = 0;
  QuorlixTree* tree = nullptr;
};

template <class Extra>
Document make_document(std::size_t article_bytes, Extra extra, const std::string& tail) {
  std::string text = test::LatexGenerator(2024).document(article_bytes);
  std::size_t end = text.rfind("\\end{document}");
  Document doc;
  doc.utf8 = text.substr(0, end) + extra(text);
  doc.cursor16 = static_cast<std::uint32_t>(test::to_utf16(doc.utf8).size());
  doc.utf8 += tail + text.substr(end);
  std::vector<std::uint16_t> units = test::to_utf16(doc.utf8);
  if (quorlix_parse_utf16(units.data(), units.size(), &doc.tree) != QUORLIX_OK) doc.tree = nullptr;
  return doc;
}

Document with_text(const std::string& extra, const std::string& tail) {
  return make_document(kDocumentBytes, [&](const std::string&) { return extra; }, tail);
}

// Labels are added until the document holds 1,000 of them.
Document with_1000_labels() {
  auto labels = [](const std::string& article) {
    std::size_t have = 0;
    for (std::size_t at = article.find("\\label{"); at != std::string::npos;
         at = article.find("\\label{", at + 1)) {
      ++have;
    }
    std::string extra;
    for (std::size_t i = have; i < 1000; ++i) {
      extra += "See item \\label{item:" + std::to_string(i) + "} here.\n";
    }
    return extra + "\nAs \\ref{";
  };
  // The added labels take about 30 KB.
  return make_document(kDocumentBytes - 30 * 1000, labels, "} shows.\n");
}

const Document& document(int which) {
  static const Document docs[] = {
      with_text("\nThe \\s", " text.\n"),
      with_text("\nThe \\", "s text.\n"),
      with_1000_labels(),
  };
  return docs[which];
}

const char* const kNames[] = {"one_letter_command_prefix", "empty_command_prefix",
                              "label_argument_1000_labels"};

void complete(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(0)));
  if (doc.tree == nullptr) {
    state.SkipWithError("the text was refused");
    return;
  }
  std::uint32_t count = 0;
  for (auto _ : state) {
    QuorlixCompletion* completion = nullptr;
    quorlix_tree_complete(doc.tree, doc.cursor16, &completion);
    quorlix_completion_candidates(completion, &count);
    benchmark::DoNotOptimize(count);
    quorlix_completion_free(completion);
  }
  state.counters["candidates"] = count;
  state.counters["bytes"] = static_cast<double>(doc.utf8.size());
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(complete)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The steps of one call, on each of the three documents.
void step(benchmark::State& state) {
  const Document& doc = document(static_cast<int>(state.range(1)));
  const std::uint32_t offset = ffi::utf16_to_byte_offset(doc.tree->text, doc.cursor16);
  base::TreeView view(quorlix::ffi::tree_root(*doc.tree));
  base::SyntaxNode root = view.root();
  completion::CompletionContext context = completion::completion_context(root, offset);
  signature::SignatureDb signatures = semantic::define::document_signatures(root);
  semantic::SemanticModel model = semantic::semantic_model(root);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(ffi::utf16_to_byte_offset(doc.tree->text, doc.cursor16));
        break;
      case 1: {
        // A fresh view each time, as every call makes one.
        base::TreeView fresh(quorlix::ffi::tree_root(*doc.tree));
        benchmark::DoNotOptimize(completion::completion_context(fresh.root(), offset));
        break;
      }
      case 2: {
        base::TreeView fresh(quorlix::ffi::tree_root(*doc.tree));
        benchmark::DoNotOptimize(semantic::semantic_model(fresh.root()));
        break;
      }
      case 3: {
        base::TreeView fresh(quorlix::ffi::tree_root(*doc.tree));
        benchmark::DoNotOptimize(semantic::define::document_signatures(fresh.root()));
        break;
      }
      case 4:
        benchmark::DoNotOptimize(completion::completion_candidates(context, signatures, model));
        break;
    }
  }
  const char* const names[] = {"utf16_to_byte_offset", "completion_context", "semantic_model",
                               "document_signatures", "completion_candidates"};
  state.SetLabel(std::string(names[state.range(0)]) + " at " + kNames[state.range(1)]);
}
BENCHMARK(step)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// Command candidates as defined: every matching name of the three tables
// gathered as an owned string, sorted and made unique, on every call.
void command_candidates_by_definition(benchmark::State& state) {
  const signature::SignatureDb document;
  const std::string prefix = state.range(0) == 0 ? "s" : "";
  std::size_t count = 0;
  for (auto _ : state) {
    base::Vec<base::SmallString> names;
    completion::CommandNameMatches matches = completion::command_name_matches(document, prefix);
    while (auto name = completion::next_command_name_match(matches)) names.push_back(*name);
    std::stable_sort(names.begin(), names.end(),
                     [](const base::SmallString& a, const base::SmallString& b) {
                       return a.view() < b.view();
                     });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    base::Vec<completion::CompletionCandidate> out;
    out.reserve(names.size());
    for (auto& name : names) {
      completion::CompletionCandidate c;
      c.label = std::move(name);
      out.push_back(std::move(c));
    }
    count = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["candidates"] = static_cast<double>(count);
  state.SetLabel(prefix.empty() ? "empty prefix" : "prefix s");
}
BENCHMARK(command_candidates_by_definition)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// A text with its cursors, one per context; a context not found in the text
// is left out.
struct Probe {
  std::string name;
  std::uint32_t cursor16;
};
struct Corpus {
  std::string name;
  std::string utf8;
  std::vector<std::uint16_t> units;
  std::vector<Probe> probes;
};

QuorlixTree* parse(const Corpus& corpus) {
  QuorlixTree* tree = nullptr;
  if (quorlix_parse_utf16(corpus.units.data(), corpus.units.size(), &tree) != QUORLIX_OK) {
    return nullptr;
  }
  return tree;
}

std::uint32_t utf16_at(const std::string& utf8, std::size_t byte) {
  return static_cast<std::uint32_t>(base::utf16_length(std::string_view(utf8).substr(0, byte)));
}

// The first occurrence of a pattern from the middle of the text on (then
// from its start) whose cursor, `skip` bytes into it, stands in the context
// wanted; the first pattern that has one counts.
struct Pattern {
  std::string_view text;
  std::size_t skip;
};

void add_probe(Corpus& corpus, const QuorlixTree* tree, const char* name,
               completion::ContextKind want, std::initializer_list<Pattern> patterns) {
  base::TreeView view(quorlix::ffi::tree_root(*tree));
  const std::string& text = corpus.utf8;
  for (const Pattern& pattern : patterns) {
    const std::size_t middle = text.size() / 2;
    for (std::size_t from : {middle, std::size_t{0}}) {
      for (std::size_t at = text.find(pattern.text, from);
           at != std::string::npos && (from == middle || at < middle);
           at = text.find(pattern.text, at + 1)) {
        const std::size_t cursor = at + pattern.skip;
        if (completion::completion_context(view.root(), cursor).kind != want) continue;
        corpus.probes.push_back(Probe{name, utf16_at(text, cursor)});
        return;
      }
    }
  }
}

void add_probes(Corpus& corpus) {
  using completion::ContextKind;
  QuorlixTree* tree = parse(corpus);
  if (tree == nullptr) return;
  add_probe(corpus, tree, "inline_math", ContextKind::NoContext, {{"$x", 2}, {"$", 1}});
  add_probe(corpus, tree, "command_name", ContextKind::Command, {{"\\te", 3}});
  add_probe(corpus, tree, "usepackage_argument", ContextKind::PackageName,
            {{"\\usepackage{ams", 15}, {"\\usepackage{", 12}});
  add_probe(corpus, tree, "ref_argument", ContextKind::Label, {{"\\ref{sec:", 9}, {"\\ref{", 5}});
  add_probe(corpus, tree, "begin_environment", ContextKind::Environment,
            {{"\\begin{ite", 10}, {"\\begin{", 8}});
  add_probe(corpus, tree, "cite_argument", ContextKind::CitationKey, {{"\\cite{", 6}});
  quorlix_tree_free(tree);
}

struct Case {
  const Corpus* corpus;
  std::uint32_t cursor16;
};

const char* context_name(completion::ContextKind kind) {
  static const char* const names[] = {
      "Command",    "Environment", "Label",     "CitationKey", "GlossaryKey",   "FilePath",
      "PackageName", "ColorName",  "ColorModel", "TikzLibrary", "ArgumentValue", "NoContext"};
  return names[static_cast<int>(kind)];
}

void label_case(benchmark::State& state, const Case& c, std::uint32_t count) {
  QuorlixTree* tree = parse(*c.corpus);
  base::TreeView view(quorlix::ffi::tree_root(*tree));
  completion::CompletionContext context = completion::completion_context(
      view.root(), ffi::utf16_to_byte_offset(tree->text, c.cursor16));
  quorlix_tree_free(tree);
  state.counters["candidates"] = count;
  state.counters["bytes"] = static_cast<double>(c.corpus->utf8.size());
  state.SetLabel(std::string(context_name(context.kind)) + " \"" +
                 std::string(std::string_view(context.prefix)) + "\"");
}

// The first call on a handle: nothing of the document is known yet.
void first_call(benchmark::State& state, Case c) {
  std::uint32_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QuorlixTree* tree = parse(*c.corpus);
    state.ResumeTiming();
    QuorlixCompletion* completion = nullptr;
    quorlix_tree_complete(tree, c.cursor16, &completion);
    quorlix_completion_candidates(completion, &count);
    benchmark::DoNotOptimize(count);
    state.PauseTiming();
    quorlix_completion_free(completion);
    quorlix_tree_free(tree);
    state.ResumeTiming();
  }
  label_case(state, c, count);
}

// Calls after the first on one handle, as a host completing on every
// keystroke makes them.
void repeated_call(benchmark::State& state, Case c) {
  QuorlixTree* tree = parse(*c.corpus);
  std::uint32_t count = 0;
  for (auto _ : state) {
    QuorlixCompletion* completion = nullptr;
    quorlix_tree_complete(tree, c.cursor16, &completion);
    quorlix_completion_candidates(completion, &count);
    benchmark::DoNotOptimize(count);
    quorlix_completion_free(completion);
  }
  quorlix_tree_free(tree);
  label_case(state, c, count);
}

// The document parts a first call may read, each on a fresh view of the tree
// (0 labels, 1 colours, 2 definition names).
void document_part(benchmark::State& state, const Corpus* corpus, int part) {
  QuorlixTree* tree = parse(*corpus);
  std::size_t count = 0;
  for (auto _ : state) {
    base::TreeView view(quorlix::ffi::tree_root(*tree));
    base::Vec<base::SmallString> names;
    base::Vec<base::SmallString> environments;
    switch (part) {
      case 0: names = completion::document_label_names(view.root()); break;
      case 1: names = completion::document_color_names(view.root()); break;
      default: completion::document_definition_names(view.root(), names, environments); break;
    }
    count = names.size() + environments.size();
    benchmark::DoNotOptimize(names);
  }
  quorlix_tree_free(tree);
  state.counters["names"] = static_cast<double>(count);
}

bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // leaves the arguments it does not know

  std::vector<std::unique_ptr<Corpus>> corpora;
  auto add = [&](std::string name, std::string utf8) {
    auto corpus = std::make_unique<Corpus>();
    corpus->name = std::move(name);
    corpus->utf8 = std::move(utf8);
    corpus->units = test::to_utf16(corpus->utf8);
    add_probes(*corpus);
    corpora.push_back(std::move(corpus));
  };
  add("dense_141KB", test::command_dense_document(141 * 1000));
  add("dense_1.5MB", test::command_dense_document(1500 * 1000));
  for (int i = 1; i < argc; ++i) {
    std::string utf8;
    if (!read_file(argv[i], utf8) || base::find_invalid_utf8(utf8) != std::string_view::npos) {
      std::cerr << "cannot read " << argv[i] << " as UTF-8\n";
      return 1;
    }
    add(std::filesystem::path(argv[i]).filename().string(), std::move(utf8));
  }

  // The built-in tables load on the first completion of the process, which
  // is not what these figures are about.
  {
    Corpus warm;
    warm.utf8 = "\\s";
    warm.units = test::to_utf16(warm.utf8);
    QuorlixTree* tree = parse(warm);
    QuorlixCompletion* completion = nullptr;
    quorlix_tree_complete(tree, 2, &completion);
    quorlix_completion_free(completion);
    quorlix_tree_free(tree);
  }

  for (const auto& corpus : corpora) {
    const char* const parts[] = {"labels", "colors", "definitions"};
    for (int part = 0; part < 3; ++part) {
      benchmark::RegisterBenchmark(("part/" + corpus->name + "/" + parts[part]).c_str(),
                                   document_part, corpus.get(), part)
          ->Unit(benchmark::kMicrosecond);
    }
    const bool big = corpus->utf8.size() > 500 * 1000;
    for (const Probe& probe : corpus->probes) {
      Case c{corpus.get(), probe.cursor16};
      benchmark::RegisterBenchmark(("first/" + corpus->name + "/" + probe.name).c_str(),
                                   first_call, c)
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(big ? 15 : 60);
      benchmark::RegisterBenchmark(("repeat/" + corpus->name + "/" + probe.name).c_str(),
                                   repeated_call, c)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
