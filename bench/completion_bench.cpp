// Completion latency through the C interface on a generated 100 KB article:
// at a command prefix of one letter, at an empty command prefix (every
// command name of the tables), and in a label argument of a document with
// 1,000 labels. Beside them the steps of one call on the same document, and
// the candidate list made as its definition states it (every matching name
// gathered, sorted and made unique on each call), for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/syntax_tree.h"
#include "completion/candidates.h"
#include "completion/context.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "semantic/define/document_signatures.h"
#include "semantic/model.h"
#include "semantic/parse_latex.h"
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
  base::TreeView view(doc.tree->root);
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
        base::TreeView fresh(doc.tree->root);
        benchmark::DoNotOptimize(completion::completion_context(fresh.root(), offset));
        break;
      }
      case 2: {
        base::TreeView fresh(doc.tree->root);
        benchmark::DoNotOptimize(semantic::semantic_model(fresh.root()));
        break;
      }
      case 3: {
        base::TreeView fresh(doc.tree->root);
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

}  // namespace

BENCHMARK_MAIN();
