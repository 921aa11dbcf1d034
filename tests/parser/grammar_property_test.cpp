// Rules that hold for every text: the tree's text is the input, the parse
// never stops, retroactive starts land where literal insertion puts them,
// and deep nesting fits an ordinary thread stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parser/grammar_test_support.h"

namespace quorlix::test {
namespace {

// Pieces that reach every rule of the grammar when strung together.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p{
      "x", "ab", "a+b", "<=", " ", "  ", "\n", "\n", "\n\n", "%c\n", "% c", "{", "}", "[", "]",
      "$", "$$", "\\(", "\\)", "\\[", "\\]", "^", "_", "&", "#", "~", "*", "\\\\", "\\\\*",
      "\\foo", "\\item", "\\section", "\\begin{a}", "\\end{a}", "\\begin{b}", "\\end{b}",
      "\\begin{equation}", "\\end{equation}", "\\begin{center}", "\\end{center}",
      "\\begin{itemize}", "\\end{itemize}", "\\begin{verbatim}", "\\end{verbatim}",
      "\\begin", "\\end", "{a}", "\\left(", "\\right)", "\\left", "\\right", "\\big",
      "\\newcommand", "\\def", "\\x", "\\;", "\\ExplSyntaxOn", "\\ExplSyntaxOff",
      "\\verb|v|", "%\\begin{macrocode}\n", "%    \\end{macrocode}\n", "%", "%<g>", "\u00e9",
      "\\sqrt", "\\cite[", "\r\n"};
  return p;
}

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) out += pieces()[pick(rng)];
  return out;
}

std::string tree_text(const GrammarRun& run) {
  base::TreeView view(run.root);
  return std::string(view.root().text());
}

TEST(GrammarProperty, RandomTextsRoundTripAndMatchLiteralInsertion) {
  std::mt19937 rng(20240607);
  for (int i = 0; i < 3000; ++i) {
    std::string text = random_text(rng, 40);
    LexOptions options{(i & 1) != 0, (i & 2) != 0};
    SCOPED_TRACE(text);
    GrammarRun fast = run_grammar(text, options);
    ASSERT_EQ(tree_text(fast), text);
    GrammarRun literal = run_grammar(text, options, /*literal_insertion=*/true);
    ASSERT_TRUE(same_events(fast.events, literal.events));
    ASSERT_EQ(fast.errors, literal.errors);
  }
}

// Pieces that make the look-aheads run far: openers without closers, groups,
// environments, blank lines and comment lines, expl3 and dtx lines.
const std::vector<std::string>& hostile_pieces() {
  static const std::vector<std::string> p{
      "\\foo[", "\\foo[", "[", "]", "]", "{", "{", "}", "}", "\\(", "\\)", "\\[", "\\]",
      "$", "$", "$$", "\\left(", "\\left(", "\\right)", "\\left", "\\right",
      "\\begin{a}", "\\end{a}", "\\begin{center}", "\\end{center}", "\\begin{equation}",
      "\\end{equation}", "\\begin{", "\\end", "\\begin {a}", "\\end\n{a}", "\n", "\n",
      "\n\n", " \n", " ", "%c\n", "%c\n", "%", "x", "a b", "\\x", "\\x[", "\\\\",
      "\\\\[", "\\newcommand", "\\def", "\\;", "\\ExplSyntaxOn", "\\ExplSyntaxOff",
      "\\big[", "^", "_", "\\sqrt[", "&", "#", "%<g>", "%\\begin{macrocode}\n",
      "%    \\end{macrocode}\n", "\\verb|v|", "\\item[", "\r\n"};
  return p;
}

std::string hostile_text(std::mt19937& rng, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, hostile_pieces().size() - 1);
  std::uniform_int_distribution<int> repeat(1, 12);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) {
    // Runs of one piece are what makes a look-ahead run far.
    const std::string& piece = hostile_pieces()[pick(rng)];
    for (int r = (n % 5 == 0) ? repeat(rng) : 1; r > 0; --r) out += piece;
  }
  return out;
}

// The look-ahead tables must answer exactly as the plain scans: the same
// events and errors from every text, whether the tables are used from the
// start, never, or from the point where the scans have cost enough.
TEST(GrammarProperty, LookaheadTablesMatchThePlainScans) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 6000; ++i) {
    std::string text = i % 3 == 0 ? random_text(rng, 80) : hostile_text(rng, 120);
    LexOptions options{(i & 1) != 0, (i & 2) != 0};
    if (i % 4 == 3) {
      // A code block of a documented source, with braces it leaves open.
      text = "%    \\begin{macrocode}\n" + text + "\n%    \\end{macrocode}\n" + text;
      options.dtx = true;
    }
    SCOPED_TRACE(text);
    GrammarRun plain = run_grammar(text, options, false, false, parser::LookaheadMode::Plain);
    GrammarRun tables = run_grammar(text, options, false, false, parser::LookaheadMode::Tables);
    ASSERT_TRUE(same_events(plain.events, tables.events));
    ASSERT_EQ(plain.errors, tables.errors);
    GrammarRun adaptive = run_grammar(text, options, false, false);
    ASSERT_TRUE(same_events(plain.events, adaptive.events));
    ASSERT_EQ(plain.errors, adaptive.errors);
  }
}

// Each look-ahead kind switches to its tables on its own: a text where the
// split-environment scans run long (environments in a group that never
// closes) switches that kind alone, while brackets, math and `\left` go on
// with their plain scans; the answers stay those of the plain scans, both
// before and after the switch.
TEST(GrammarProperty, OneLookaheadKindSwitchesAlone) {
  std::string text = "{";
  const std::string mixed = "\\foo[x] $a^2$ \\(b\\) \\[c\\] \\left( d \\right) \\sqrt[3]{e}\n";
  for (int i = 0; i < 400; ++i) {
    text += "\\begin{a}" + mixed;
    if (i % 7 == 0) text += "\\end{a}\n";
    if (i % 50 == 0) text += "\\foo[ \\left( $ \\( {\n\n";
  }
  for (bool dtx : {false, true}) {
    std::string input = text;
    if (dtx) input = "%    \\begin{macrocode}\n" + text + "\n%    \\end{macrocode}\n" + text;
    SCOPED_TRACE(dtx);
    LexOptions options{false, dtx};
    GrammarRun plain = run_grammar(input, options, false, false, parser::LookaheadMode::Plain);
    GrammarRun adaptive = run_grammar(input, options, false, false);
    ASSERT_TRUE(same_events(plain.events, adaptive.events));
    ASSERT_EQ(plain.errors, adaptive.errors);
  }
}

TEST(GrammarProperty, EveryTokenOnceInOrder) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    std::string text = random_text(rng, 60);
    std::vector<Token> tokens = test_lex(text);
    parser::VerbatimDefinitions definitions;
    GrammarRun run = run_grammar_on(text, tokens, definitions);
    // Token events name every token once, in order; pieces cover their word.
    std::uint32_t next = 0;
    std::uint32_t covered = 0;
    int depth = 0;
    for (const ParseEvent& e : run.events) {
      switch (e.tag) {
        case parser::EventTag::Start: ++depth; break;
        case parser::EventTag::Finish: --depth; ASSERT_GE(depth, 0); break;
        case parser::EventTag::Token:
          ASSERT_EQ(covered, 0u);
          ASSERT_EQ(e.token, next);
          ++next;
          break;
        case parser::EventTag::TokenPart:
          ASSERT_EQ(e.token, next);
          ASSERT_EQ(e.start, covered);
          covered = e.end;
          if (covered == tokens[next].text().size()) {
            covered = 0;
            ++next;
          }
          break;
        case parser::EventTag::Tombstone: FAIL();
      }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(next, tokens.size()) << text;
  }
}

// Runs `body` on a thread with an 8 MiB stack, as a host's thread would have.
void on_8mib_stack(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct DeepCase {
  const char* name;
  std::string text;
};

TEST(GrammarProperty, DeepNestingFitsAnOrdinaryStack) {
  constexpr std::size_t kDepth = 100'000;
  std::vector<DeepCase> cases{
      {"brace groups", repeat("{", kDepth) + "x" + repeat("}", kDepth)},
      {"bracket groups", repeat("\\a[", kDepth) + "x" + repeat("]", kDepth)},
      {"environments", repeat("\\begin{a}", kDepth) + "x" + repeat("\\end{a}", kDepth)},
      {"math groups", "$" + repeat("{", kDepth) + "x" + repeat("}", kDepth) + "$"},
      {"left right", "$" + repeat("\\left(", kDepth) + "x" + repeat("\\right)", kDepth) + "$"},
      {"unclosed", repeat("{\\begin{a}[$\\left(", kDepth / 4)},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    on_8mib_stack([&] {
      GrammarRun run = run_grammar(c.text, {}, false, /*render_tree=*/false);
      EXPECT_EQ(tree_text(run), c.text);
      if (std::strcmp(c.name, "unclosed") != 0) {
        EXPECT_TRUE(run.errors.empty()) << run.errors.size() << " errors, first "
                                        << run.errors.front();
      }
    });
  }
}

// Past the nesting limit the constructs still close where their closers are.
TEST(GrammarProperty, PastTheLimitClosersMatch) {
  const std::string deep = repeat("{", 300) + "\\begin{a}$x^2$\\end{a}" + repeat("}", 300) + "}";
  GrammarRun run = run_grammar(deep);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0], (ErrorView{"unmatched `}`", static_cast<std::uint32_t>(deep.size() - 1),
                                      static_cast<std::uint32_t>(deep.size())}));
}

}  // namespace
}  // namespace quorlix::test
