// Completion reads only what the cursor's context needs, once per tree. The
// reference here is the plain road: the document's whole signature database
// and semantic model, then the candidates from them. Both must give the same
// candidates (labels, kinds, insert texts, order) at every cursor of hand-made
// traps, generated documents, hostile texts and a sample of real files; and
// threads that complete on one fresh handle at once must all see them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "completion/candidates.h"
#include "completion/context.h"
#include "completion/document_cache.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "semantic/define/document_signatures.h"
#include "semantic/model.h"
#include "support/command_dense.h"
#include "support/hostile_inputs.h"
#include "support/texlive_cache.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

namespace fs = std::filesystem;
using completion::CompletionCandidate;

struct Tree {
  QuorlixTree* handle = nullptr;
  explicit Tree(std::string_view utf8) {
    std::vector<std::uint16_t> units = test::to_utf16(utf8);
    EXPECT_EQ(quorlix_parse_utf16(units.data(), units.size(), &handle), QUORLIX_OK);
  }
  ~Tree() { quorlix_tree_free(handle); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
};

// The plain road: every call reads the whole document. Both results depend
// on the tree alone, so one copy serves every cursor of a text.
struct Reference {
  signature::SignatureDb signatures;
  semantic::SemanticModel model;
  explicit Reference(base::SyntaxNode root)
      : signatures(semantic::define::document_signatures(root)),
        model(semantic::semantic_model(root)) {}
};

base::Vec<CompletionCandidate> complete_reference(base::SyntaxNode root, std::uint32_t offset,
                                                  const Reference& reference) {
  return completion::completion_candidates(completion::completion_context(root, offset),
                                           reference.signatures, reference.model);
}

base::Vec<CompletionCandidate> complete_cached(base::SyntaxNode root, std::uint32_t offset,
                                               completion::DocumentCache& cache) {
  return completion::document_candidates(completion::completion_context(root, offset), root, cache);
}

// The records of a C call, as candidates.
base::Vec<CompletionCandidate> complete_c(const QuorlixTree* tree, std::uint32_t offset16) {
  QuorlixCompletion* completion = nullptr;
  EXPECT_EQ(quorlix_tree_complete(tree, offset16, &completion), QUORLIX_OK);
  std::uint32_t count = 0;
  const QuorlixCandidate* records = quorlix_completion_candidates(completion, &count);
  base::Vec<CompletionCandidate> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const QuorlixCandidate& r = records[i];
    CompletionCandidate c;
    c.label =
        base::SmallString(std::string_view(reinterpret_cast<const char*>(r.label), r.label_len));
    if (r.insert_text != nullptr) {
      c.insert_text = base::to_string(
          std::string_view(reinterpret_cast<const char*>(r.insert_text), r.insert_text_len));
    }
    c.kind = static_cast<completion::CandidateKind>(r.kind);
    c.is_snippet = r.is_snippet != 0;
    out.push_back(std::move(c));
  }
  quorlix_completion_free(completion);
  return out;
}

// Where two lists first differ, for the failure message.
std::string first_difference(const base::Vec<CompletionCandidate>& want,
                             const base::Vec<CompletionCandidate>& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto show = [](const base::Vec<CompletionCandidate>& list, std::size_t at) {
    return at < list.size() ? "\"" + std::string(list[at].label.view()) + "\"" : "(end)";
  };
  return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size()) +
         ", first difference at " + std::to_string(i) + ": want " + show(want, i) + ", got " +
         show(got, i);
}

// Every character boundary of a short text; in a longer one the places where
// typing completes (after a backslash and the letters after it, after `{`,
// `,`, `$` and blanks) and a stride through the rest, at most `cap`, spread
// evenly.
std::vector<std::uint32_t> cursors_of(std::string_view text, std::size_t every_below,
                                      std::size_t cap) {
  std::vector<std::uint32_t> all;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && !base::is_utf8_boundary(text, at)) continue;
    bool wanted = text.size() < every_below || at == 0 || at == text.size() || at % 97 == 0;
    if (!wanted && at > 0) {
      const char before = text[at - 1];
      wanted = before == '{' || before == '\\' || before == ',' || before == '$' || before == ' ' ||
               (at > 1 && text[at - 2] == '\\');
    }
    if (wanted) all.push_back(static_cast<std::uint32_t>(at));
  }
  if (all.size() <= cap) return all;
  std::vector<std::uint32_t> some;
  for (std::size_t i = 0; i < cap; ++i) some.push_back(all[i * all.size() / cap]);
  some.push_back(all.back());
  return some;
}

// Compares both roads at the cursors: the cached road once with a cache
// shared by all cursors (as a handle keeps it), once with a fresh cache at
// every seventh cursor (a first call), and through the C interface at every
// fifth. Returns the number of mismatches, reporting the first few.
int compare_roads(const std::string& name, const std::string& text, std::size_t every_below,
                  std::size_t cap) {
  Tree tree(text);
  if (tree.handle == nullptr) return 1;
  base::TreeView view(ffi::tree_root(*tree.handle));
  base::SyntaxNode root = view.root();
  const Reference reference(root);
  completion::DocumentCache shared;
  int mismatches = 0;
  std::size_t n = 0;
  for (std::uint32_t offset : cursors_of(text, every_below, cap)) {
    const base::Vec<CompletionCandidate> want = complete_reference(root, offset, reference);
    auto check = [&](const char* road, const base::Vec<CompletionCandidate>& got) {
      if (got == want) return;
      if (++mismatches <= 5) {
        ADD_FAILURE() << name << ", byte " << offset << ", " << road << ": "
                      << first_difference(want, got);
      }
    };
    check("shared cache", complete_cached(root, offset, shared));
    if (n % 7 == 0) {
      completion::DocumentCache fresh;
      check("fresh cache", complete_cached(root, offset, fresh));
    }
    if (n % 5 == 0) {
      const auto offset16 =
          static_cast<std::uint32_t>(base::utf16_length(std::string_view(text).substr(0, offset)));
      check("C interface", complete_c(tree.handle, offset16));
    }
    ++n;
  }
  return mismatches;
}

// Texts that a scan of the bytes could read differently from the tree: names
// in comments, verbatim text and longer words; arguments with nodes, blanks
// or nothing; commands named with two backslashes; at-letter and expl3
// names; every kind of definition, broken ones included.
const char* const kTraps[] = {
    "\\label{a} %\\label{b}\n\\verb|\\label{c}| \\labelx{d} \\label{ e } \\label{} \\ref{",
    "\\label{a{b}} \\label{\\x} \\label {sp} \\label[o]{opt} \\label{a,b} \\\\label{z} \\ref{",
    "\\begin{verbatim}\n\\label{v}\\newcommand{\\vv}{}\n\\end{verbatim}\n\\label{w}\\cref{",
    "\\makeatletter\\label@x{a}\\label{b}\\makeatother \\ExplSyntaxOn \\label_x:n{c} "
    "\\ExplSyntaxOff "
    "\\label{d}\\ref{",
    "\\label{caf\xC3\xA9} \\label{\xF0\x9D\x84\x9E} \\label{caf\xC3\xA9}\\ref{caf",
    "\\newcommand{\\alpha}{} \\newcommand\\foo[1]{#1} \\renewcommand{\\section}{\\@startsection} "
    "\\providecommand{\\bar}{} \\DeclareRobustCommand\\baz{} \\newcommand{}{} \\newcommand{x}{} "
    "\\",
    "\\def\\qux#1#2{} \\edef\\a{} \\gdef{\\b} \\xdef \\def\\ \\def\\verb{} \\def\\label{x} \\",
    "\\newenvironment{ env }{}{} \\renewenvironment{}{}{} \\newenvironment{itemize}{}{} "
    "\\NewDocumentEnvironment{docenv}{m}{}{} \\NewDocumentEnvironment{nospec} "
    "\\ProvideDocumentEnvironment{pde}{o}{}{}\\begin{",
    "\\NewDocumentCommand{\\dc}{m}{} \\NewDocumentCommand\\dd{o m}{} \\RenewDocumentCommand{\\de} "
    "\\DeclareDocumentCommand{\\df}{v}{} \\newcommand{\\vb}[1]{\\verb|#1|} \\end{",
    "\\newcommand{\\outer}{\\newcommand{\\inner}{}} {\\def\\grouped{}} \\newcommand\\x{\\def\\y{}} "
    "\\newcommand%\n{\\afternote}{} \\",
    "\\definecolor{mine}{rgb}{1,0,0} \\colorlet{ soft }{mine} \\providecolor{red}{gray}{0} "
    "\\definecolor{}{rgb}{0} \\colorlet{a{b}}{c} %\\definecolor{hidden}{rgb}{0}\n\\color{",
    "\\definecolor{mine}{rgb}{1,0,0}\\textcolor{m}{x} \\colorbox{ } \\fcolorbox{red}{b",
    "\\usepackage{amsmath, ams} \\documentclass{art} \\usetikzlibrary{arrows, ca} "
    "\\definecolor{x}{rg} \\pagestyle{pl} \\input{chap/} \\cite{ke} \\gls{ac",
    "\\section{One}\\label{sec:one}\n\\begin{equation}\\label{eq:1} x \\end{equation}\n"
    "\\newcommand{\\mylabel}[1]{\\label{#1}} \\mylabel{via} \\eqref{eq:} \\autoref{",
    "\\",
    "",
    "\\label{only}",
    "{\\label{a}}{{\\label{b}}}$\\label{m}$\\[\\label{n}\\]\\ref{}",
};

TEST(CompletionRoads, AgreeOnTraps) {
  int mismatches = 0;
  for (std::size_t i = 0; i < std::size(kTraps); ++i) {
    mismatches += compare_roads("trap " + std::to_string(i), kTraps[i], 1 << 20, 1 << 20);
  }
  EXPECT_EQ(mismatches, 0);
}

// Labels enough to be sorted by the bytes of their keys: many alike in their
// first eight bytes or longer, some of exactly eight, repeated, with blanks
// around them and with characters of several bytes.
std::string many_labels() {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string((i * 7919) % 211);
    text += "\\label{fig:results-" + n + "} \\label{ sec:" + n + " } \\label{ln:" +
            std::to_string(10000 + (i * 31) % 97) + "}";
    if (i % 3 == 0) text += "\\label{caf\xC3\xA9-" + n + "}\\label{\xC3\xA9t\xC3\xA9" + n + "}";
    text += "\n";
  }
  return text;
}

TEST(CompletionRoads, AgreeOnGeneratedDocuments) {
  int mismatches = 0;
  for (const char* prefix : {"", "fig:results-1", "fig:results-20", "ln:1000", " sec:", "caf",
                             "caf\xC3\xA9-1", "\xC3\xA9t", "zz"}) {
    mismatches += compare_roads(std::string("many labels, prefix ") + prefix,
                                many_labels() + "\\ref{" + prefix, 0, 40);
  }
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    mismatches += compare_roads("generated " + std::to_string(seed),
                                test::LatexGenerator(seed).document(12000), 0, 500);
  }
  mismatches += compare_roads("command-dense", test::command_dense_document(20000), 0, 500);
  EXPECT_EQ(mismatches, 0);
}

TEST(CompletionRoads, AgreeOnHostileTexts) {
  int mismatches = 0;
  for (const test::Hostile& hostile : test::kHostileInputs) {
    mismatches += compare_roads(hostile.name, hostile.make(700), 800, 300);
  }
  EXPECT_EQ(mismatches, 0);
}

// The real texts of the TeX Live cache, when it is there.
fs::path texlive_root() { return test::texlive_root(); }

std::optional<std::string> read_text(const fs::path& path) {
  std::string out;
  if (!test::read_source_file(path.string(), out)) return std::nullopt;
  if (base::find_invalid_utf8(out) != std::string_view::npos) return std::nullopt;
  return out;
}

TEST(CompletionRoads, AgreeOnRealFiles) {
  const fs::path root = texlive_root();
  std::error_code error;
  if (root.empty() || !fs::is_directory(root, error)) GTEST_SKIP() << "no TeX Live cache";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    if (entry.is_regular_file(error) && entry.path().extension() == ".tex" &&
        entry.file_size(error) < 300 * 1000) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());  // the same sample in every run
  std::vector<fs::path> sample;
  constexpr std::size_t kSample = 40;
  for (std::size_t i = 0; i < kSample && !files.empty(); ++i) {
    sample.push_back(files[i * files.size() / kSample]);
  }
  // The two largest manuals, where labels, definitions and commands abound.
  for (const char* manual : {"texlive-latex-extra-doc/usr/share/doc/texlive-doc/latex/glossaries/"
                             "glossaries-user.tex.gz",
                             "texlive-latex-recommended-doc/usr/share/doc/texlive-doc/latex/"
                             "memoir/memman.tex.gz"}) {
    if (fs::exists(root / manual, error)) sample.push_back(root / manual);
  }
  int mismatches = 0;
  int compared = 0;
  for (const fs::path& file : sample) {
    std::optional<std::string> text = read_text(file);
    if (!text) continue;
    mismatches += compare_roads(file.string(), *text, 0, 250);
    ++compared;
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(mismatches, 0);
}

// Threads that start at once on a fresh handle race to read each part of the
// document; every one of them must see the whole part.
TEST(CompletionRoads, ThreadsOnAFreshHandle) {
  std::string text = test::command_dense_document(30000);
  const std::size_t end = text.rfind("\\end{document}");
  const std::string probes =
      "\\definecolor{mine}{rgb}{0,0,0}\\te \\begin{re} \\color{m} \\ref{ln:1";
  text.insert(end, probes);
  const std::uint32_t at = static_cast<std::uint32_t>(end);
  // Bytes and UTF-16 units agree: the text is ASCII.
  const std::uint32_t cursors[] = {at + 33, at + 43, at + 53, at + 62};

  Tree reference_tree(text);
  base::TreeView view(ffi::tree_root(*reference_tree.handle));
  const Reference reference(view.root());
  std::vector<base::Vec<CompletionCandidate>> want;
  for (std::uint32_t cursor : cursors) {
    want.push_back(complete_reference(view.root(), cursor, reference));
    ASSERT_FALSE(want.back().empty()) << cursor;
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  int mismatches = 0;
  for (int round = 0; round < kRounds; ++round) {
    Tree fresh(text);
    std::atomic<int> waiting{kThreads};
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (std::size_t i = 0; i < std::size(cursors); ++i) {
          const std::size_t which = (i + static_cast<std::size_t>(t)) % std::size(cursors);
          if (complete_c(fresh.handle, cursors[which]) != want[which]) ++wrong[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int w : wrong) mismatches += w;
  }
  EXPECT_EQ(mismatches, 0);
}

// The names themselves, by the rules: a label is the trimmed text of the
// first brace argument of a command named `label`, when that argument holds
// only text; a comment, verbatim text or a longer command name is no label.
TEST(DocumentNames, LabelsColoursAndDefinitions) {
  struct Case {
    const char* text;
    std::vector<std::string> labels;
    std::vector<std::string> colors;
    std::vector<std::string> commands;
    std::vector<std::string> environments;
  };
  const Case cases[] = {
      {"\\label{a} %\\label{b}\n\\verb|\\label{c}| \\labelx{d} \\label{ e } \\label{} "
       "\\label{f{g}}",
       {"a", "e"},
       {},
       {},
       {}},
      {"\\label {sp}\\label[o]{opt}\\label{a,b}", {"sp", "opt", "a,b"}, {}, {}, {}},
      {"\\definecolor{mine}{rgb}{1,0,0} \\colorlet{ soft }{mine} \\providecolor{x}{gray}{0} "
       "\\definecolour{no}",
       {},
       {"mine", "soft", "x"},
       {},
       {}},
      {"\\newcommand{\\a}{} \\newcommand\\b{} \\def\\c#1{} \\NewDocumentCommand{\\d}{m}{} "
       "\\NewDocumentCommand{\\e} \\newenvironment{ f }{}{} \\NewDocumentEnvironment{g}{m}{}{} "
       "\\NewDocumentEnvironment{h} \\newcommandx{\\i}{}",
       {},
       {},
       {"a", "b", "c", "d"},
       {"f", "g"}},
  };
  for (const Case& c : cases) {
    Tree tree(c.text);
    base::TreeView view(ffi::tree_root(*tree.handle));
    auto strings = [](const base::Vec<base::SmallString>& names) {
      std::vector<std::string> out;
      for (const base::SmallString& name : names) out.emplace_back(name.view());
      return out;
    };
    EXPECT_EQ(strings(completion::document_label_names(view.root())), c.labels) << c.text;
    EXPECT_EQ(strings(completion::document_color_names(view.root())), c.colors) << c.text;
    base::Vec<base::SmallString> commands;
    base::Vec<base::SmallString> environments;
    completion::document_definition_names(view.root(), commands, environments);
    EXPECT_EQ(strings(commands), c.commands) << c.text;
    EXPECT_EQ(strings(environments), c.environments) << c.text;
  }
}

}  // namespace
}  // namespace quorlix
