// Math-dense texts: the library's road against the reference road, and the
// look-ahead modes and retroactive starts against one another. The pieces
// put commands before everything that may or may not be an argument, atoms
// before scripts and scripts before every kind of operand.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "parser/grammar_test_support.h"
#include "support/road_compare.h"
#include "support/utf16.h"

namespace quorlix::test {
namespace {

const std::vector<std::string_view> kMathPieces = {
    "x", "ab", "a+b", "k=1", "<=", "2", "(", ")", " ", "  ", "\n", "\n\n", "%c\n", "{", "}",
    "[", "]", "^", "_", "^{", "_{", "^ ", "_\n", "&", "#", "~", "\\\\", "\\,", "\\{",
    "\\alpha", "\\frac", "\\sqrt", "\\sqrt[3]", "\\sum", "\\big", "\\bigl", "\\def", "\\x",
    "\\newcommand", "\\left", "\\right", "\\left(", "\\right)", "\\left.", "\\right.",
    "\\begin{pmatrix}", "\\end{pmatrix}", "\\begin{equation}", "\\end{equation}", "\\end",
    "\\begin{a}", "\\end{a}", "$", "$$", "\\(", "\\)", "\\[", "\\]", "\\verb|v|",
    "\\ExplSyntaxOn", "\\ExplSyntaxOff", "\\mathrm{d}", "e^{x}", "b_{ij}", "x^2_3"};

const std::vector<std::string_view> kOpeners = {"$", "$$", "\\(", "\\[", "\\begin{equation}",
                                                "\\begin{align}", "{"};
const std::vector<std::string_view> kClosers = {"$", "$$", "\\)", "\\]", "\\end{equation}",
                                                "\\end{align}", "}"};

std::string math_text(std::mt19937& rng, std::size_t spans, std::size_t max_pieces) {
  std::string out;
  for (std::size_t i = 0; i < spans; ++i) {
    const std::size_t shape = rng() % kOpeners.size();
    out += kOpeners[shape];
    for (std::size_t n = rng() % (max_pieces + 1); n > 0; --n) out += kMathPieces[rng() % kMathPieces.size()];
    // Mostly the matching closer, sometimes another or none.
    const std::size_t close = rng() % 8 == 0 ? rng() % kClosers.size() : shape;
    if (rng() % 16 != 0) out += kClosers[close];
    out += rng() % 4 == 0 ? "\n\n" : " t ";
  }
  return out;
}

TEST(GrammarMathRoad, MathDenseTextsMatchTheReference) {
  std::mt19937 rng(20261228);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = math_text(rng, 1 + rng() % 6, i < 1800 ? 30 : 300);
    SCOPED_TRACE(text);
    const bool dtx = i % 5 == 4;
    ASSERT_EQ(compare_parses(text, false, dtx), "");
    const LexOptions options{false, dtx};
    GrammarRun plain = run_grammar(text, options, false, false, parser::LookaheadMode::Plain);
    GrammarRun tables = run_grammar(text, options, false, false, parser::LookaheadMode::Tables);
    ASSERT_TRUE(same_events(plain.events, tables.events));
    ASSERT_EQ(plain.errors, tables.errors);
    GrammarRun literal = run_grammar(text, options, /*literal_insertion=*/true, false);
    ASSERT_TRUE(same_events(plain.events, literal.events));
    ASSERT_EQ(plain.errors, literal.errors);
  }
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The closer scans learn where `\begin` and `\end` stand a stretch of about
// a thousand tokens at a time: such words, and look-alikes, at every place
// around the end of the first stretch, in formulas that do and do not close.
TEST(GrammarMathRoad, EnvironmentWordsAroundAScanStretchMatchTheReference) {
  const std::vector<std::string_view> words = {"\\end{a}", "\\begin{a}x\\end{a}", "\\endgroup",
                                               "\\beta", "%\\end\n", "\\begin{a}"};
  for (std::string_view word : words) {
    for (int k = 1010; k < 1030; ++k) {
      const std::string text = "a $" + repeat("x ", k / 2) + (k % 2 == 0 ? "" : "{") + std::string(word) +
                               (k % 2 == 0 ? "" : "}") + " y$ b $z$\n";
      SCOPED_TRACE(text.substr(text.size() - 40));
      ASSERT_EQ(compare_parses(text, false, false), "");
      GrammarRun plain = run_grammar(text, LexOptions{false, false}, false, false, parser::LookaheadMode::Plain);
      GrammarRun tables = run_grammar(text, LexOptions{false, false}, false, false, parser::LookaheadMode::Tables);
      ASSERT_TRUE(same_events(plain.events, tables.events));
      ASSERT_EQ(plain.errors, tables.errors);
    }
  }
}

// Tokens that do not lie in one text, each in a string of its own, are
// parsed as the same tokens in one text are.
TEST(GrammarMathRoad, TokensApartFromOneAnotherParseAsInOneText) {
  for (std::string_view text : {"$a \\end{x} b$ c", "$a {\\begin{x}} b$", "$a \\begin{x} b\\end{x}$ $y$",
                                "$$ \\endgroup \\beta $$"}) {
    SCOPED_TRACE(text);
    const std::vector<Token> tokens = test_lex(text);
    std::vector<std::string> texts;
    texts.reserve(tokens.size());
    std::vector<Token> apart;
    for (const Token& t : tokens) {
      texts.emplace_back(t.text());
      apart.emplace_back(texts.back(), t.kind);
    }
    const parser::VerbatimDefinitions none;
    const GrammarRun one = run_grammar_on(text, tokens, none, false, false, parser::LookaheadMode::Plain);
    const GrammarRun two = run_grammar_on(text, apart, none, false, false, parser::LookaheadMode::Plain);
    ASSERT_TRUE(same_events(one.events, two.events));
    ASSERT_EQ(one.errors, two.errors);
  }
}

// Past the nesting limit math groups and `\left` bodies are flat: the same
// pieces nested deeper than that.
TEST(GrammarMathRoad, FlatMathMatchesTheReference) {
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    const std::string inner = math_text(rng, 1 + rng() % 3, 30);
    const int depth = 250 + static_cast<int>(rng() % 12);
    const std::string text = i % 2 == 0
                                 ? "$" + repeat("{", depth) + inner + repeat("}", depth) + "$"
                                 : "$" + repeat("\\left(", depth) + inner + repeat("\\right)", depth) + "$";
    SCOPED_TRACE(text);
    ASSERT_EQ(compare_parses(text, false, i % 3 == 0), "");
  }
}

// Text groups and argument groups nested to about the limit, past which
// plain commands are plain tokens.
TEST(GrammarMathRoad, FlatTextGroupsMatchTheReference) {
  std::mt19937 rng(12);
  for (int i = 0; i < 300; ++i) {
    const std::string inner = math_text(rng, 1 + rng() % 3, 30);
    const int depth = 240 + i % 40;
    const std::string text =
        repeat((i / 40) % 2 == 0 ? "{" : "\\a{", depth) + "\\x \\, y" + inner + repeat("}", depth);
    SCOPED_TRACE(text);
    ASSERT_EQ(compare_parses(text, false, i % 3 == 0), "");
    const std::vector<std::uint16_t> units = to_utf16(text);
    ASSERT_EQ(compare_utf16(units.data(), units.size()), "");
  }
}

// One long document of such spans, large enough for the handle's own walk.
TEST(GrammarMathRoad, LongMathDocumentMatchesTheReference) {
  std::mt19937 rng(7);
  std::string text = "\\documentclass{article}\n\\begin{document}\n";
  while (text.size() < 400'000) text += math_text(rng, 8, 40);
  text += "\\end{document}\n";
  ASSERT_EQ(compare_parses(text, false, false), "");
  const std::vector<std::uint16_t> units = to_utf16(text);
  ASSERT_EQ(compare_utf16(units.data(), units.size()), "");
}

}  // namespace
}  // namespace quorlix::test
