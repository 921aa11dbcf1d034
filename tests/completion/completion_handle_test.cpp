// Completion through the C interface: UTF-16 text and cursor in, candidate
// records out; cursors on, inside and between tokens, past the end and
// between the two units of a surrogate pair; a handle that outlives its tree;
// and calls from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "signature/name_tables.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

struct Candidate {
  std::string label;
  std::uint16_t kind;
  std::string insert_text;
  bool has_insert_text;
  std::uint8_t is_snippet;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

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

std::vector<Candidate> read(const QuorlixCompletion* completion) {
  std::uint32_t count = 0;
  const QuorlixCandidate* records = quorlix_completion_candidates(completion, &count);
  EXPECT_NE(records, nullptr);
  std::vector<Candidate> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const QuorlixCandidate& r = records[i];
    Candidate c{std::string(reinterpret_cast<const char*>(r.label), r.label_len), r.kind, {},
                r.insert_text != nullptr, r.is_snippet};
    if (r.insert_text) c.insert_text.assign(reinterpret_cast<const char*>(r.insert_text), r.insert_text_len);
    EXPECT_TRUE(r.insert_text != nullptr || r.insert_text_len == 0);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Candidate> complete(const QuorlixTree* tree, std::uint32_t offset16) {
  QuorlixCompletion* completion = nullptr;
  EXPECT_EQ(quorlix_tree_complete(tree, offset16, &completion), QUORLIX_OK);
  std::vector<Candidate> out = read(completion);
  quorlix_completion_free(completion);
  return out;
}

std::vector<std::string> labels(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const Candidate& c : candidates) out.push_back(c.label);
  return out;
}

bool all_of_kind(const std::vector<Candidate>& candidates, std::uint16_t kind) {
  return std::all_of(candidates.begin(), candidates.end(), [kind](const Candidate& c) {
    return c.kind == kind && !c.has_insert_text && c.is_snippet == 0;
  });
}

using Labels = std::vector<std::string>;

TEST(CompletionHandle, CursorPlacesInUtf16) {
  // U+1D11E is two UTF-16 units and four UTF-8 bytes.
  const std::string clef = "\xF0\x9D\x84\x9E";
  const std::string labels_text = "\\label{c}\\label{" + clef + "a}\\label{" + clef + "b}";
  struct Case {
    std::string text;
    std::uint32_t offset16;
    Labels want;
  };
  // Unit offsets: `\label{c}` is 9 units; `\label{` + clef + `a}` is 11.
  const std::uint32_t refs = 9 + 11 + 11;
  const Case cases[] = {
      {labels_text + "\\ref{", refs + 5, {"c", clef + "a", clef + "b"}},
      // Between the two units of the pair: the cursor stands before it.
      {labels_text + "\\ref{" + clef, refs + 6, {"c", clef + "a", clef + "b"}},
      {labels_text + "\\ref{" + clef, refs + 7, {clef + "a", clef + "b"}},
      {labels_text + "\\ref{" + clef + "a}", refs + 8, {clef + "a"}},
      // Past the end of the text means the end.
      {labels_text + "\\ref{" + clef, 1000, {clef + "a", clef + "b"}},
      {labels_text + "\\ref{" + clef, std::numeric_limits<std::uint32_t>::max(),
       {clef + "a", clef + "b"}},
      // At the start of the text; and between the closing brace of
      // `\label`'s argument, which takes no completion, and `\ref`.
      {labels_text + "\\ref{c}", 0, {}},
      {labels_text + "\\ref{c}", refs, {}},
      // Between `]` and `{` only the right token is in an argument.
      {labels_text + "\\ref[x]{c}", refs + 7, {"c", clef + "a", clef + "b"}},
      // Just after the closing brace the left token still is.
      {labels_text + "\\ref{c}", refs + 7, {"c"}},
  };
  for (const Case& c : cases) {
    Tree tree(c.text);
    std::vector<Candidate> got = complete(tree.handle, c.offset16);
    EXPECT_EQ(labels(got), c.want) << c.text << " at " << c.offset16;
    EXPECT_TRUE(all_of_kind(got, QUORLIX_CANDIDATE_LABEL));
  }
}

TEST(CompletionHandle, CursorConversionOverLongMixedRuns) {
  // ASCII runs of every length around eight, between characters of two,
  // three and four bytes; the cursor at every unit and past the end.
  const std::string wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  std::string text;
  for (int run = 0; run < 20; ++run) {
    text += std::string(static_cast<std::size_t>(run), static_cast<char>('a' + run));
    text += wide[run % 3];
  }
  text += std::string(17, 'z');
  // Where each unit offset lands, character by character.
  std::vector<std::uint32_t> want;
  for (std::size_t at = 0; at < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    want.push_back(static_cast<std::uint32_t>(at));
    if (n == 4) want.push_back(static_cast<std::uint32_t>(at));  // between the two units
    at += n;
  }
  for (std::uint32_t offset16 = 0; offset16 < want.size() + 20; ++offset16) {
    std::uint32_t expected =
        offset16 < want.size() ? want[offset16] : static_cast<std::uint32_t>(text.size());
    ASSERT_EQ(ffi::utf16_to_byte_offset(text, offset16), expected) << offset16;
  }
}

TEST(CompletionHandle, CursorsDeepInATextOfWideCharacters) {
  // The labels are the prefixes of a word of one- to four-byte characters.
  // References to the word follow runs of such characters of every length,
  // far into the text, so that a cursor at each unit of each reference
  // stands at another place among the text's sixteen-byte blocks. There the
  // labels offered are the ones that begin with the part typed, shortest
  // first; between the two units of a pair the cursor stands before it.
  const std::string chars[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  const std::vector<std::string> word = {chars[3], chars[0], chars[1], chars[2],
                                         chars[3], "b",      chars[2], chars[1]};
  std::string text;
  Labels prefixes;
  std::string prefix;
  for (const std::string& c : word) {
    prefix += c;
    prefixes.push_back(prefix);
    text += "\\label{" + prefix + "}\n";
  }
  for (int i = 0; i < 600; ++i) text += chars[i % 4];
  struct Probe {
    std::uint32_t offset16;
    std::size_t typed;  // characters of the word before the cursor
  };
  std::vector<Probe> probes;
  for (int run = 0; run < 24; ++run) {
    for (int i = 0; i < run; ++i) text += chars[(run + i) % 4];
    text += "\\ref{";
    auto at = static_cast<std::uint32_t>(test::to_utf16(text).size());
    for (std::size_t typed = 0; typed < word.size(); ++typed) {
      probes.push_back({at, typed});
      if (word[typed].size() == 4) probes.push_back({at + 1, typed});
      at += word[typed].size() == 4 ? 2 : 1;
    }
    probes.push_back({at, word.size()});
    for (const std::string& c : word) text += c;
    text += "}\n";
  }
  Tree tree(text);
  for (const Probe& probe : probes) {
    const Labels want(prefixes.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(probe.typed, 1) - 1),
                      prefixes.end());
    EXPECT_EQ(labels(complete(tree.handle, probe.offset16)), want)
        << probe.offset16 << ", " << probe.typed << " typed";
  }
}

TEST(CompletionHandle, CommandNamesAtTheStartInsideAndEndOfAControlWord) {
  Tree tree("\\section");
  EXPECT_TRUE(complete(tree.handle, 0).empty());
  std::vector<Candidate> all = complete(tree.handle, 1);  // just after the backslash
  std::vector<Candidate> sec = complete(tree.handle, 4);
  std::vector<Candidate> section = complete(tree.handle, 8);
  EXPECT_EQ(complete(tree.handle, 1000), section);
  EXPECT_GT(all.size(), 10000u);
  for (const auto* list : {&all, &sec, &section}) {
    Labels l = labels(*list);
    EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
    EXPECT_EQ(std::adjacent_find(l.begin(), l.end()), l.end());
    EXPECT_TRUE(all_of_kind(*list, QUORLIX_CANDIDATE_COMMAND));
  }
  Labels want_sec;
  for (const std::string& name : labels(all)) {
    if (name.rfind("sec", 0) == 0) want_sec.push_back(name);
  }
  EXPECT_EQ(labels(sec), want_sec);
  EXPECT_NE(std::find(want_sec.begin(), want_sec.end(), "section"), want_sec.end());
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(section.front().label, "section");

  // The example of the four-unit text, at its end and clamped.
  Tree four("\\sec");
  EXPECT_EQ(labels(complete(four.handle, 4)), want_sec);
  EXPECT_EQ(labels(complete(four.handle, 1000)), want_sec);

  // A lone backslash at the end.
  Tree lone("x \\");
  EXPECT_EQ(complete(lone.handle, 3), all);
}

TEST(CompletionHandle, EnvironmentSnippetsAfterBeginOnly) {
  Tree begin("\\begin{itemi");
  std::vector<Candidate> got = complete(begin.handle, 12);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().label, "itemize");
  for (const Candidate& c : got) {
    EXPECT_EQ(c.kind, QUORLIX_CANDIDATE_ENVIRONMENT);
    ASSERT_TRUE(c.has_insert_text);
    EXPECT_EQ(c.insert_text, c.label + "}\n\t$0\n\\end{" + c.label + "}");
    EXPECT_EQ(c.is_snippet, 1);
  }
  Tree end("\\begin{itemize}\\end{itemi");
  std::vector<Candidate> ends = complete(end.handle, 25);
  EXPECT_EQ(labels(ends), labels(got));
  EXPECT_TRUE(all_of_kind(ends, QUORLIX_CANDIDATE_ENVIRONMENT));
}

TEST(CompletionHandle, TheDocumentsOwnCommandsAndEnvironments) {
  const std::string defs =
      "\\newcommand{\\secx}{x}\\def\\sectionzz{y}\\newenvironment{itemizz}{}{}"
      "\\NewDocumentEnvironment{itemiy}{m}{}{}";
  Tree plain("\\sec");
  Tree defined(defs + "\\sec");
  Labels builtin = labels(complete(plain.handle, 4));
  Labels want = builtin;
  for (std::string name : {"secx", "sectionzz"}) {
    ASSERT_EQ(std::find(want.begin(), want.end(), name), want.end());
    want.insert(std::upper_bound(want.begin(), want.end(), name), name);
  }
  EXPECT_EQ(labels(complete(defined.handle, 1000)), want);

  Tree plain_env("\\begin{itemi");
  Tree defined_env(defs + "\\begin{itemi");
  Labels envs = labels(complete(plain_env.handle, 1000));
  for (std::string name : {"itemiy", "itemizz"}) {
    envs.insert(std::upper_bound(envs.begin(), envs.end(), name), name);
  }
  std::vector<Candidate> got = complete(defined_env.handle, 1000);
  EXPECT_EQ(labels(got), envs);
  for (const Candidate& c : got) EXPECT_EQ(c.is_snippet, 1) << c.label;
}

TEST(CompletionHandle, OtherListsThroughTheRecords) {
  struct Case {
    std::string_view text;
    std::uint16_t kind;
    Labels want;
  };
  const Case cases[] = {
      {"\\color{Red", QUORLIX_CANDIDATE_COLOR, {"Red", "RedOrange", "RedViolet"}},
      {"\\colorlet{Redd}{red}\\textcolor{Red", QUORLIX_CANDIDATE_COLOR,
       {"Red", "RedOrange", "RedViolet", "Redd"}},
      {"\\definecolor{x}{H", QUORLIX_CANDIDATE_COLOR_MODEL, {"Hsb", "HSB", "HTML"}},
      {"\\usetikzlibrary{calc, arrows", QUORLIX_CANDIDATE_TIKZ_LIBRARY, {"arrows", "arrows.meta"}},
      {"\\usepgflibrary{sn", QUORLIX_CANDIDATE_TIKZ_LIBRARY, {"snakes"}},
      {"\\pagenumbering{r", QUORLIX_CANDIDATE_ARGUMENT_VALUE, {"roman"}},
      {"\\pagenumbering{R", QUORLIX_CANDIDATE_ARGUMENT_VALUE, {"Roman"}},
      {"\\pagestyle{my", QUORLIX_CANDIDATE_ARGUMENT_VALUE, {"myheadings"}},
      {"\\documentclass{amsa", QUORLIX_CANDIDATE_PACKAGE, {"amsart"}},
      {"\\usepackage{amsmat", QUORLIX_CANDIDATE_PACKAGE, {"amsmath", "amsmath-2018-12-01"}},
      {"\\cite{a", QUORLIX_CANDIDATE_LABEL, {}},
      {"\\gls{a", QUORLIX_CANDIDATE_LABEL, {}},
      {"\\input{a", QUORLIX_CANDIDATE_LABEL, {}},
      {"plain", QUORLIX_CANDIDATE_LABEL, {}},
  };
  for (const Case& c : cases) {
    Tree tree(c.text);
    std::vector<Candidate> got = complete(tree.handle, static_cast<std::uint32_t>(c.text.size()));
    EXPECT_EQ(labels(got), c.want) << c.text;
    EXPECT_TRUE(all_of_kind(got, c.kind)) << c.text;
  }
}

TEST(CompletionHandle, OutlivesItsTree) {
  // Every string the records point to, the document's own labels included,
  // belongs to the completion handle.
  std::string long_label(200, 'k');
  std::string long_command = "zzq" + std::string(100, 'c');
  QuorlixCompletion* labels_completion = nullptr;
  QuorlixCompletion* environments = nullptr;
  QuorlixCompletion* commands = nullptr;
  {
    std::string text = "\\newcommand{\\" + long_command + "}{}\\label{" + long_label +
                       "}\\label{kb}\\begin{ite}\\zzq \\ref{k";
    Tree tree(text);
    const auto after_ite = static_cast<std::uint32_t>(text.find("ite}") + 3);
    const auto after_zzq = static_cast<std::uint32_t>(text.find("zzq ") + 3);
    ASSERT_EQ(quorlix_tree_complete(tree.handle, 1000, &labels_completion), QUORLIX_OK);
    ASSERT_EQ(quorlix_tree_complete(tree.handle, after_ite, &environments), QUORLIX_OK);
    ASSERT_EQ(quorlix_tree_complete(tree.handle, after_zzq, &commands), QUORLIX_OK);
  }
  EXPECT_EQ(labels(read(labels_completion)), (Labels{"kb", long_label}));
  std::vector<Candidate> envs = read(environments);
  ASSERT_FALSE(envs.empty());
  EXPECT_EQ(envs.front().insert_text, "itemize}\n\t$0\n\\end{itemize}");
  Labels zzq = labels(read(commands));
  EXPECT_NE(std::find(zzq.begin(), zzq.end(), long_command), zzq.end());
  quorlix_completion_free(labels_completion);
  quorlix_completion_free(environments);
  quorlix_completion_free(commands);
}

TEST(CompletionHandle, DeeplyNestedGroups) {
  // 100,000 open groups: the walks of a completion call must not recurse.
  // (How deep the grammar still makes commands with arguments is its own
  // choice; a control word being typed is a command at any depth.)
  const std::string deep(100000, '{');
  Tree inside(deep + "\\label{a}\\ref{");
  std::vector<Candidate> refs = complete(inside.handle, 1000000);
  EXPECT_TRUE(refs.empty() || labels(refs) == Labels{"a"});
  Tree around("\\cite{" + deep + "x");
  EXPECT_TRUE(complete(around.handle, 1000000).empty());
  Tree command(deep + "\\sectio");
  std::vector<Candidate> sectio = complete(command.handle, 1000000);
  ASSERT_FALSE(sectio.empty());
  EXPECT_EQ(sectio.front().label, "section");
}

TEST(CompletionHandle, ManyThreadsOnOneTreeAndOnTheirOwn) {
  std::string text = test::LatexGenerator(7).document(20000);
  // Cursors: a command prefix, an empty environment name, a label argument.
  text += "\\se \\begin{} \\ref{sec:";
  const std::uint32_t end16 = static_cast<std::uint32_t>(test::to_utf16(text).size());
  const std::uint32_t cursors[] = {end16 - 19, end16 - 11, end16, end16 - 2};

  Tree shared(text);
  std::vector<std::vector<Candidate>> want;
  for (std::uint32_t cursor : cursors) want.push_back(complete(shared.handle, cursor));
  ASSERT_FALSE(want[0].empty());
  ASSERT_FALSE(want[1].empty());
  ASSERT_FALSE(want[2].empty());

  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every other thread also parses and completes on its own handle.
      Tree own(t % 2 ? text : std::string_view("\\label{mine}\\ref{m"));
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < std::size(cursors); ++i) {
          std::size_t which = (i + static_cast<std::size_t>(t)) % std::size(cursors);
          if (complete(shared.handle, cursors[which]) != want[which]) ++mismatches[t];
        }
        std::vector<Candidate> mine = complete(own.handle, t % 2 ? cursors[0] : 1000);
        if (t % 2 ? mine != want[0] : labels(mine) != Labels{"mine"}) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quorlix
