// Verbatim text: `\verb`, the scanners the checks share, and verbatim
// environments and commands declared by the document's own definitions,
// including arguments long enough to leave the local scans.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "parser/lexer.h"
#include "parser/lexer_support.h"

namespace quorlix::parser {
namespace {

using signature::ArgSpec;
using test_support::lex_text;
using test_support::LexCase;
using test_support::Options;

// Checks how the lexer turns TeX source into tokens around verbatim text. A table pairs a source
// text with its expected rendering, written as `Kind"text"` entries joined by single spaces, and
// `lex_text` makes the actual rendering to compare with it. The first half runs mostly with the
// names that `definitions()` declares, the second with the lexer's built-in names and small tables
// made on the spot. `scan_verb_argument`, `scan_balanced` and `lex_fragment` are also called
// directly, and inputs of thousands of bytes are compared with generated renderings or with
// `scan_balanced` itself.
constexpr ArgSpec kOpt{false, true};
constexpr ArgSpec kReq{true, false};

// An entry maps a name to the arguments that come before the verbatim part: for an environment
// they stand between `\begin{name}` and the body, for a command before the braced group that is
// kept whole. `\myverb[a]{b}{c%d}` therefore lexes `[a]` and `{b}` as ordinary tokens and makes
// `{c%d}` one InlineVerbatim.
VerbatimDefinitions definitions() {
  VerbatimDefinitions d;
  d.environments.emplace("myenv", VerbatimDefinitions::ArgList{kOpt});
  d.environments.emplace("two", VerbatimDefinitions::ArgList{kOpt, kReq});
  // The empty string is a usable key: `\begin{}x` finds this entry and takes `x` as its body.
  d.environments.emplace("", VerbatimDefinitions::ArgList{});
  d.commands.emplace("myverb", VerbatimDefinitions::ArgList{kOpt, kReq});
  d.commands.emplace("mypath", VerbatimDefinitions::ArgList{});
  // Matches when `@` counts as a letter. In plain mode the name ends early, as `\my`, and no entry
  // is found.
  d.commands.emplace("my@verb", VerbatimDefinitions::ArgList{});
  d.commands.emplace("my_verb:n", VerbatimDefinitions::ArgList{});
  // Must have no effect on `\verb`: `\verb{x}` has no second `{` to close it, so it stays ordinary
  // tokens although this entry would permit a braced group.
  d.commands.emplace("verb", VerbatimDefinitions::ArgList{});
  d.commands.emplace("both", VerbatimDefinitions::ArgList{});
  // The name stands in both tables on purpose, so that `\both{%}` shows which one is decisive.
  d.overridden_commands.emplace("both");
  return d;
}

// One `options` value holds for the whole list, so cases for another mode need a call of their
// own. The check is an `EXPECT`, so a mismatch prints the escaped source and the loop goes on to
// the next case.
void expect_cases(std::initializer_list<LexCase> cases, Options options = {}) {
  const VerbatimDefinitions d = definitions();
  for (const LexCase& c : cases) {
    EXPECT_EQ(lex_text(c.text, options, d), c.tokens) << test::escape_token_text(c.text);
  }
}

// The delimiter is the first character after `\verb` or `\verb*`, and the text ends at its next
// occurrence on the same line. In `\verb**a*` the first star belongs to the command and the second
// delimits. A backslash escapes nothing here, so `\verb+%\+ +` stops at the second plus. When no
// closing delimiter is found, the command name becomes a ControlWord and what follows, star
// included, is lexed as ordinary text.
TEST(LexerVerbatim, VerbTakesItsDelimitedArgument) {
  expect_cases({
      {"\\verb|a}b|", R"(InlineVerbatim"\verb|a}b|")"},
      {"\\verb*|a b|x", R"(InlineVerbatim"\verb*|a b|" Word"x")"},
      {"\\verb+%\\+ +", R"(InlineVerbatim"\verb+%\+" Whitespace" " Word"+")"},
      {"\\verb|a\nb|", R"(ControlWord"\verb" Word"|a" Newline"\n" Word"b|")"},
      {"\\verb|a\r|", R"(ControlWord"\verb" Word"|a" Newline"\r" Word"|")"},
      {"\\verb x ", R"(ControlWord"\verb" Whitespace" " Word"x" Whitespace" ")"},
      {"\\verb", R"(ControlWord"\verb")"},
      {"\\verb*", R"(ControlWord"\verb" Word"*")"},
      {"\\verb*|a", R"(ControlWord"\verb" Word"*|a")"},
      {"\\verb**a*", R"(InlineVerbatim"\verb**a*")"},
      {"\\verb{x{", R"(InlineVerbatim"\verb{x{")"},
      {"\\verbatim|x|", R"(ControlWord"\verbatim" Word"|x|")"},
      {"\\verb\\x\\", R"(InlineVerbatim"\verb\x\")"},
      // Characters of any width delimit; white space of any kind does not.
      {"\\verb\xC3\xA9x\xC3\xA9", "InlineVerbatim\"\\verb\xC3\xA9x\xC3\xA9\""},
      {"\\verb\xF0\x9F\x98\x80{\xF0\x9F\x98\x80}", "InlineVerbatim\"\\verb\xF0\x9F\x98\x80{\xF0\x9F\x98\x80\" RBrace\"}\""},
      {"\\verb\xC2\xA0x\xC2\xA0", "ControlWord\"\\verb\" Word\"\xC2\xA0x\xC2\xA0\""},
      {"\\verb\xE3\x80\x80x\xE3\x80\x80", "ControlWord\"\\verb\" Word\"\xE3\x80\x80x\xE3\x80\x80\""},
      {"\\verb\fx\f", "ControlWord\"\\verb\" Word\"\fx\f\""},
  });
  // The letters of the mode decide where the name ends.
  expect_cases({{"\\verb@x@", R"(ControlWord"\verb@x@")"}}, Options{.at_letter = true});
  // Here the mode changes inside the text, without an option: after `\ExplSyntaxOn` the colon is a
  // letter, so `\verb:x:` is one control word and no character is left to act as delimiter.
  expect_cases({{"\\ExplSyntaxOn\\verb:x:", R"(ControlWord"\ExplSyntaxOn" ControlWord"\verb:x:")"}});
}

// The scanner gets the text from the opening delimiter on, without the command name, and reports
// whether the same character closes it before a line end. White space as delimiter is refused even
// when it occurs twice.
TEST(LexerVerbatim, ScanVerbArgument) {
  struct Case {
    std::string_view text;
    bool found;
    // Counts bytes, not characters, and includes both delimiters: two-byte é around `a` gives 2 +
    // 1 + 2 = 5. Unused where `found` is false.
    std::uint32_t length;
  };
  // Literals are split where the next letter could be read as part of the hex escape: `\xA9`
  // followed directly by `a` would be one longer escape.
  const Case cases[] = {
      {"|a|", true, 3},
      {"||", true, 2},
      {"|a|b|", true, 3},
      {"\\x\\", true, 3},
      {"\xC3\xA9" "a\xC3\xA9", true, 5},
      {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", true, 9},
      {"", false, 0},
      {"|", false, 0},
      {"|a", false, 0},
      {"|a\n|", false, 0},
      {"|a\r|", false, 0},
      {" a ", false, 0},
      {"\ta\t", false, 0},
      {"\va\v", false, 0},
      {"\xC2\x85x\xC2\x85", false, 0},          // U+0085
      {"\xE1\x9A\x80x\xE1\x9A\x80", false, 0},  // U+1680
      {"\xE2\x80\x8A" "x\xE2\x80\x8A", false, 0},  // U+200A
      {"\xE2\x80\xA9x\xE2\x80\xA9", false, 0},  // U+2029
      {"\xE2\x80\xAF" "x\xE2\x80\xAF", false, 0},  // U+202F
      {"\xE2\x81\x9Fx\xE2\x81\x9F", false, 0},  // U+205F
      {"\xE2\x80\x8B" "x\xE2\x80\x8B", true, 7},  // U+200B is no white space
  };
  for (const Case& c : cases) {
    ScanResult r = scan_verb_argument(c.text);
    EXPECT_EQ(r.found, c.found) << test::escape_token_text(c.text);
    // The length is compared for successful scans alone; what a failed scan leaves in it is not
    // pinned down by this test.
    if (c.found) {
      EXPECT_EQ(r.length, c.length) << test::escape_token_text(c.text);
    }
  }
}

// Balancing looks at braces, brackets and backslash escapes together. In `[a{]}]` the first `]`
// lies inside braces and is passed over, so the length is 6; in `{[}]}` the first `}` lies inside
// brackets, so it is 5. `{\}` fails because its brace is escaped, while in `{\\}` the two
// backslashes pair up and the brace closes at 4. A group still open at the end of the text is not
// found.
TEST(LexerVerbatim, ScanBalanced) {
  struct Case {
    std::string_view text;
    // The character that has to end the argument. The opener is the first byte of `text` and
    // counts towards the length.
    char closer;
    bool found;
    std::uint32_t length;
  };
  const Case cases[] = {
      {"[a{]}]", ']', true, 6},
      {"{a\\}b}", '}', true, 6},
      {"{}", '}', true, 2},
      {"{a}b}", '}', true, 3},
      {"{\n\r}", '}', true, 4},
      {"[}]", ']', true, 3},
      {"{[}]}", '}', true, 5},
      {"{\\\\}", '}', true, 4},
      {"{", '}', false, 0},
      {"", '}', false, 0},
      {"{a", '}', false, 0},
      {"{[}", '}', false, 0},
      {"{\\}", '}', false, 0},
      {"{\\", '}', false, 0},
  };
  for (const Case& c : cases) {
    ScanResult r = scan_balanced(c.text, c.closer);
    EXPECT_EQ(r.found, c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(r.length, c.length) << c.text;
    }
  }
}

TEST(LexerVerbatim, LexFragmentAppendsPlainDocumentTokens) {
  // Leaves one token in the list, so that the rendering below shows fragments being added after
  // existing tokens, not replacing them.
  base::Vec<Token> tokens = lex("x", VerbatimDefinitions{}, false, false);
  // Plain mode whatever the caller's modes: `@`, `_` and `:` are no letters,
  // and `\verb` stops at the end of the slice.
  lex_fragment("[\\@x_y:z] \\verb|a", tokens);
  EXPECT_EQ(test_support::render_tokens(tokens),
            R"(Word"x" LBracket"[" ControlSymbol"\@" Word"x" Underscore"_" Word"y:z" RBracket"]" )"
            R"(Whitespace" " ControlWord"\verb" Word"|a")");
  lex_fragment("", tokens);
  // One token from `lex` and nine from the first fragment; the empty slice added none.
  EXPECT_EQ(tokens.size(), 10u);
}

// After `\begin{name}` the declared arguments are taken in order, and the rest up to `\end{name}`
// becomes one VerbatimBody. An empty body gives no token, and a body without an end runs to the
// end of the text. The argument list is used up once: after `\begin{two}[a]{b}` a further `[c]` is
// already body. An argument's end is found before its contents are lexed, which is why
// `[\verb|]|]` ends at the first `]`.
TEST(LexerVerbatim, EnvironmentsOfTheDocument) {
  expect_cases({
      {"\\begin{myenv}x}\\end{myenv}",
       R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" VerbatimBody"x}" )"
       R"(ControlWord"\end" LBrace"{" Word"myenv" RBrace"}")"},
      {"\\begin{myenv}\\end{myenv}",
       R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" ControlWord"\end" LBrace"{" Word"myenv" RBrace"}")"},
      {"\\begin{myenv}abc", R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" VerbatimBody"abc")"},
      {"\\begin{myenv}[a]\n x\n\\end{myenv}",
       R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" LBracket"[" Word"a" RBracket"]" )"
       R"(VerbatimBody"\n x\n" ControlWord"\end" LBrace"{" Word"myenv" RBrace"}")"},
      // Blanks before an argument belong to it; an argument that does not
      // close is not one.
      {"\\begin{myenv} [a]x",
       R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" Whitespace" " LBracket"[" Word"a" RBracket"]" VerbatimBody"x")"},
      {"\\begin{myenv}[a x", R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" VerbatimBody"[a x")"},
      // The body ends at the first exact `\end{name}`.
      {"\\begin{myenv}a\\end{myenv*}b\\end {myenv}c\\end{myenv}",
       R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" VerbatimBody"a\end{myenv*}b\end {myenv}c" )"
       R"(ControlWord"\end" LBrace"{" Word"myenv" RBrace"}")"},
      // A missing optional argument is skipped; the required one is lexed.
      {"\\begin{two}{tex}x\\end{two}",
       R"(ControlWord"\begin" LBrace"{" Word"two" RBrace"}" LBrace"{" Word"tex" RBrace"}" VerbatimBody"x" )"
       R"(ControlWord"\end" LBrace"{" Word"two" RBrace"}")"},
      {"\\begin{two}[a]{b}[c]",
       R"(ControlWord"\begin" LBrace"{" Word"two" RBrace"}" LBracket"[" Word"a" RBracket"]" LBrace"{" Word"b" RBrace"}" VerbatimBody"[c]")"},
      // Arguments are lexed within their own bounds, in plain document mode.
      {"\\begin{myenv}[\\verb|]|]",
       R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" LBracket"[" ControlWord"\verb" Word"|" RBracket"]" VerbatimBody"|]")"},
      // The name is taken as written; an empty name gives no Word.
      {"\\begin{}x", R"(ControlWord"\begin" LBrace"{" RBrace"}" VerbatimBody"x")"},
      {"\\begin{ myenv}x", R"(ControlWord"\begin" LBrace"{" Whitespace" " Word"myenv" RBrace"}" Word"x")"},
      {"\\begin{myenv", R"(ControlWord"\begin" LBrace"{" Word"myenv")"},
  });
  // `@` is a letter for the document here, yet the argument still gives `\@` and `x` as two
  // tokens, because arguments are lexed in plain mode. The body after it is not split at all.
  expect_cases({{"\\begin{myenv}[\\@x]\\@y",
                 R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" LBracket"[" ControlSymbol"\@" Word"x" RBracket"]" VerbatimBody"\@y")"}},
               Options{.at_letter = true});
}

// Spaces and tabs may stand before an argument, but a line end stops the search, so `\mypath`
// followed by a newline leaves its group ordinary. The verbatim group itself may span lines. If
// the declared arguments use up the groups, as in `\myverb{b}`, there is nothing left to take
// verbatim. A definition command protects the name after it across blanks and a line end, but an
// `x` in between ends that protection.
TEST(LexerVerbatim, CommandsOfTheDocument) {
  expect_cases({
      {"\\myverb[a]{b}{c%d}x",
       R"(ControlWord"\myverb" LBracket"[" Word"a" RBracket"]" LBrace"{" Word"b" RBrace"}" InlineVerbatim"{c%d}" Word"x")"},
      {"\\myverb{b} \t{x}", R"(ControlWord"\myverb" LBrace"{" Word"b" RBrace"}" Whitespace" \t" InlineVerbatim"{x}")"},
      // The document's commands take no delimited form.
      {"\\mypath|x|", R"(ControlWord"\mypath" Word"|x|")"},
      {"\\myverb{b}", R"(ControlWord"\myverb" LBrace"{" Word"b" RBrace"}")"},
      {"\\mypath{a\n{b}%\n}x", R"(ControlWord"\mypath" InlineVerbatim"{a\n{b}%\n}" Word"x")"},
      {"\\mypath{a", R"(ControlWord"\mypath" LBrace"{" Word"a")"},
      {"\\mypath\n{a}", R"(ControlWord"\mypath" Newline"\n" LBrace"{" Word"a" RBrace"}")"},
      // The document's own definition comes before its override list.
      {"\\both{%}", R"(ControlWord"\both" InlineVerbatim"{%}")"},
      // `\verb` keeps its own rule.
      {"\\verb{x}", R"(ControlWord"\verb" LBrace"{" Word"x" RBrace"}")"},
      // A definition names the command instead of opening verbatim text.
      {"\\newcommand{\\mypath}{x}\\mypath{%}",
       R"(ControlWord"\newcommand" LBrace"{" ControlWord"\mypath" RBrace"}" LBrace"{" Word"x" RBrace"}" )"
       R"(ControlWord"\mypath" InlineVerbatim"{%}")"},
      {"\\def \\mypath{%}", R"(ControlWord"\def" Whitespace" " ControlWord"\mypath" LBrace"{" Comment"%}")"},
      {"\\def\n\\mypath{%}", R"(ControlWord"\def" Newline"\n" ControlWord"\mypath" LBrace"{" Comment"%}")"},
      {"\\def x\\mypath{%}", R"(ControlWord"\def" Whitespace" " Word"x" ControlWord"\mypath" InlineVerbatim"{%}")"},
      // Names end where the mode's letters end.
      {"\\my@verb{%}", R"(ControlWord"\my" Word"@verb" LBrace"{" Comment"%}")"},
      {"\\ExplSyntaxOn\\my_verb:n{%}", R"(ControlWord"\ExplSyntaxOn" ControlWord"\my_verb:n" InlineVerbatim"{%}")"},
  });
  // The text that failed to match in the plain-mode table above now reads as one name and finds
  // its entry.
  expect_cases({{"\\my@verb{%}", R"(ControlWord"\my@verb" InlineVerbatim"{%}")"}}, Options{.at_letter = true});
}

// The closing `\@x` is the real probe: it comes out as one ControlWord, so `@` is still a letter
// and the code block is still open after the environment.
TEST(LexerVerbatim, VerbatimEnvironmentInsideACodeBlock) {
  // Verbatim bodies are found in every mode, so this one swallows the line
  // that would have closed the code block.
  expect_cases({{"%    \\begin{macrocode}\n\\begin{myenv}\n%    \\end{macrocode}\n\\end{myenv}\n\\@x",
                 R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Newline"\n" )"
                 R"(ControlWord"\begin" LBrace"{" Word"myenv" RBrace"}" VerbatimBody"\n%    \end{macrocode}\n" )"
                 R"(ControlWord"\end" LBrace"{" Word"myenv" RBrace"}" Newline"\n" ControlWord"\@x")"}},
               Options{.dtx = true});
}

// Arguments far longer than a local scan looks: the answers come from the
// match tables and must be those of the plain scanners.
TEST(LexerVerbatim, LongArgumentsAgreeWithTheScanners) {
  // Eight bytes per round, 24002 in all. Every round holds an inner group, an escaped brace and a
  // bracket pair, none of which may end the outer group early.
  std::string group = "{";
  for (int i = 0; i < 3000; ++i) group += "a{b}\\}[]";
  group += "}";
  EXPECT_EQ(lex_text("\\mypath" + group + "x", {}, definitions()),
            "ControlWord\"\\mypath\" InlineVerbatim\"" + group + "\" Word\"x\"");

  // Every `\mypath{` but the last stays open to the end of the text.
  const int n = 20000;
  // The text is 160001 bytes long. Scanning ahead from every opener would read about 20000 times
  // 80000 bytes on average, so this input also keeps the lookup from costing a full scan per
  // command.
  std::string text;
  std::string expected;
  for (int i = 0; i < n; ++i) {
    text += "\\mypath{";
    // The single `}` at the end pairs with the innermost, last opener. The other entries end in a
    // space, which joins them to the next one; the last has none.
    expected += i + 1 < n ? "ControlWord\"\\mypath\" LBrace\"{\" " : "ControlWord\"\\mypath\" InlineVerbatim\"{}\"";
  }
  text += "}";
  EXPECT_EQ(lex_text(text, {}, definitions()), expected);

  // Random brackets, braces and backslashes: every `\mypath` argument the
  // lexer takes is the one `scan_balanced` finds, and it takes every one
  // that `scan_balanced` finds.
  std::mt19937 rng(11);
  const VerbatimDefinitions d = definitions();
  constexpr std::string_view kBytes = "{{}}[]\\a\n";
  // The bounds are inclusive, hence the `- 1`. Braces are listed twice and make up four of the
  // nine choices, so groups open and close often. The engine's sequence is fixed by its seed, but
  // how the distribution maps it may differ between standard libraries.
  std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
  for (int round = 0; round < 20; ++round) {
    std::string random;
    for (int i = 0; i < 40000; ++i) {
      // Inserts 413 commands per round, at 0, 97, 194 and so on; the other steps add a single
      // byte.
      random += (i % 97 == 0) ? "\\mypath{" : std::string(1, kBytes[pick(rng)]);
    }
    base::Vec<Token> tokens = lex(random, d, false, false);
    std::size_t offset = 0;
    // `offset` is the byte position of token `i` in `random`. That works because the tokens cover
    // the text without gaps, and because the step adds the size of the current token before `i`
    // moves on; `continue` runs the step as well.
    for (std::size_t i = 0; i < tokens.size(); offset += tokens[i].text().size(), ++i) {
      // The checks below read token `i + 1`, so a command that ends the list has to be passed
      // over.
      if (tokens[i].text() != "\\mypath" || i + 1 == tokens.size()) continue;
      // 7 is the length of `\mypath`, so `rest` starts right behind the command.
      const std::string_view rest = std::string_view(random).substr(offset + 7);
      if (rest.empty() || rest[0] != '{') continue;
      ScanResult r = scan_balanced(rest, '}');
      // Both directions matter: a group the scanner closes must be one verbatim token of the same
      // length, and a group it cannot close must not be taken.
      if (r.found) {
        ASSERT_EQ(tokens[i + 1].kind, SyntaxKind::InlineVerbatim) << round << " at " << offset;
        ASSERT_EQ(tokens[i + 1].text().size(), r.length) << round << " at " << offset;
      } else {
        // For an unclosed group the brace stands alone as an ordinary token, and lexing goes on
        // inside it.
        ASSERT_EQ(tokens[i + 1].kind, SyntaxKind::LBrace) << round << " at " << offset;
      }
    }
  }
}

TEST(LexerVerbatim, LongLinesOfWideDelimiters) {
  // A wide delimiter that closes far along the line.
  const std::string filler(5000, 'a');
  // The closing delimiter lies 5000 bytes behind the opening one. The `!` after it shows that the
  // match covers all three bytes of the character and nothing more.
  EXPECT_EQ(lex_text("\\verb\xE4\xB8\xAD" + filler + "\xE4\xB8\xAD!"),
            "InlineVerbatim\"\\verb\xE4\xB8\xAD" + filler + "\xE4\xB8\xAD\" Word\"!\"");
  // Thousands of distinct wide delimiters on one line, none closing, then
  // one that closes behind a line end only.
  std::string text;
  std::string expected;
  // Covers 0x4E00 to 0x5D9F, a range in which every character takes three bytes in UTF-8.
  for (char32_t c = 0x4E00; c < 0x4E00 + 4000; ++c) {
    // Encodes `c` by hand as UTF-8, with 4, 6 and 6 bits in the three bytes: 0x4E00 gives E4 B8
    // 80. This form holds for values from 0x800 to 0xFFFF outside the surrogates.
    std::string ch = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F))};
    // The character occurs once in the whole text, so it can open but has no partner, and the
    // command falls back to ordinary tokens.
    text += "\\verb" + ch + "x ";
    expected += "ControlWord\"\\verb\" Word\"" + ch + "x\" Whitespace\" \" ";
  }
  text += "\\verb\xC3\xA9z\n\xC3\xA9";
  expected += "ControlWord\"\\verb\" Word\"\xC3\xA9z\" Newline\"\\n\" Word\"\xC3\xA9\"";
  EXPECT_EQ(lex_text(text), expected);
  // Delimiters that do close, after the index for the line exists.
  EXPECT_EQ(lex_text("\\verb\xE4\xB8\xAD" + filler + " \\verb\xC3\xA9" "b\xC3\xA9 \\verb\xE6\x96\x87" "c\xE6\x96\x87"),
            "ControlWord\"\\verb\" Word\"\xE4\xB8\xAD" + filler + "\" Whitespace\" \" InlineVerbatim\"\\verb\xC3\xA9" "b\xC3\xA9\" "
            "Whitespace\" \" InlineVerbatim\"\\verb\xE6\x96\x87" "c\xE6\x96\x87\"");
}

}  // namespace
}  // namespace quorlix::parser

namespace quorlix::parser {
namespace {

using test_support::lex_text;
using test_support::LexCase;
using test_support::Options;

// With the default `d` no names are declared, so the results rest on the lexer's own tables. The
// default argument is a temporary that lives until the call is over, which is long enough for the
// reference.
void expect_builtin(std::initializer_list<LexCase> cases, Options options = {},
                    const VerbatimDefinitions& d = {}) {
  for (const LexCase& c : cases) {
    EXPECT_EQ(lex_text(c.text, options, d), c.tokens) << test::escape_token_text(c.text);
  }
}

// Has no trailing space. Tests that add tokens start their part with one, and the case that is
// just `\begin{macro}` compares with this text as it stands.
constexpr std::string_view kMacroName = R"(ControlWord"\begin" LBrace"{" Word"macro" RBrace"}")";

// The end has to carry the same name as the beginning, so the body of `verbatim*` keeps
// `\end{verbatim}` as text. `VERBATIM` matches no entry, and its `%` therefore starts a comment.
TEST(LexerBuiltinVerbatim, Environments) {
  expect_builtin({
      {"\\begin{verbatim}x}\\end{verbatim}",
       R"(ControlWord"\begin" LBrace"{" Word"verbatim" RBrace"}" VerbatimBody"x}" )"
       R"(ControlWord"\end" LBrace"{" Word"verbatim" RBrace"}")"},
      {"\\begin{verbatim}\\end{verbatim}",
       R"(ControlWord"\begin" LBrace"{" Word"verbatim" RBrace"}" ControlWord"\end" LBrace"{" Word"verbatim" RBrace"}")"},
      {"\\begin{verbatim}abc", R"(ControlWord"\begin" LBrace"{" Word"verbatim" RBrace"}" VerbatimBody"abc")"},
      {"\\begin{verbatim*}%\\end{verbatim}\\end{verbatim*}",
       R"(ControlWord"\begin" LBrace"{" Word"verbatim*" RBrace"}" VerbatimBody"%\end{verbatim}" )"
       R"(ControlWord"\end" LBrace"{" Word"verbatim*" RBrace"}")"},
      {"\\begin{lstlisting}[language=C]\nint x;\n\\end{lstlisting}",
       R"(ControlWord"\begin" LBrace"{" Word"lstlisting" RBrace"}" LBracket"[" Word"language=C" RBracket"]" )"
       R"(VerbatimBody"\nint x;\n" ControlWord"\end" LBrace"{" Word"lstlisting" RBrace"}")"},
      {"\\begin{minted}{tex}\n\\x\n\\end{minted}",
       R"(ControlWord"\begin" LBrace"{" Word"minted" RBrace"}" LBrace"{" Word"tex" RBrace"}" )"
       R"(VerbatimBody"\n\x\n" ControlWord"\end" LBrace"{" Word"minted" RBrace"}")"},
      // Names compare exactly.
      {"\\begin{Verbatim}[a]%\\end{Verbatim}",
       R"(ControlWord"\begin" LBrace"{" Word"Verbatim" RBrace"}" LBracket"[" Word"a" RBracket"]" VerbatimBody"%" )"
       R"(ControlWord"\end" LBrace"{" Word"Verbatim" RBrace"}")"},
      {"\\begin{VERBATIM}%", R"(ControlWord"\begin" LBrace"{" Word"VERBATIM" RBrace"}" Comment"%")"},
  });
}

TEST(LexerBuiltinVerbatim, Commands) {
  VerbatimDefinitions overriding;
  overriding.overridden_commands.emplace("path");
  VerbatimDefinitions own_url;
  // Replaces the built-in rule for `url`, which does take a delimiter.
  own_url.commands.emplace("url", VerbatimDefinitions::ArgList{});
  expect_builtin({
      {"\\lstinline|x{|", R"(ControlWord"\lstinline" InlineVerbatim"|x{|")"},
      {"\\lstinline[style=a]{x}",
       R"(ControlWord"\lstinline" LBracket"[" Word"style=a" RBracket"]" InlineVerbatim"{x}")"},
      {"\\lstinline [a] !%!",
       R"(ControlWord"\lstinline" Whitespace" " LBracket"[" Word"a" RBracket"]" Whitespace" " InlineVerbatim"!%!")"},
      {"\\mintinline{c}|x|", R"(ControlWord"\mintinline" LBrace"{" Word"c" RBrace"}" InlineVerbatim"|x|")"},
      {"\\url|a%b|", R"(ControlWord"\url" InlineVerbatim"|a%b|")"},
      {"\\path{a%b}", R"(ControlWord"\path" InlineVerbatim"{a%b}")"},
      {"\\code{#1}", R"(ControlWord"\code" InlineVerbatim"{#1}")"},
      // `path` and `code` take no delimited form.
      {"\\path|x|", R"(ControlWord"\path" Word"|x|")"},
      {"\\url|x", R"(ControlWord"\url" Word"|x")"},
      {"\\urls{%}", R"(ControlWord"\urls" LBrace"{" Comment"%}")"},
  });
  // With `path` overridden, `%` opens a comment that swallows the closing brace. `url` is not in
  // the list and stays verbatim, so an override acts on the named command alone.
  expect_builtin({{"\\path{a%b}", R"(ControlWord"\path" LBrace"{" Word"a" Comment"%b}")"},
                  {"\\url{%}", R"(ControlWord"\url" InlineVerbatim"{%}")"}},
                 {}, overriding);
  // The document's own definition wins and allows no delimited form.
  expect_builtin({{"\\url|x|", R"(ControlWord"\url" Word"|x|")"}, {"\\url{%}", R"(ControlWord"\url" InlineVerbatim"{%}")"}},
                 {}, own_url);
  // After a definition command the name is being defined.
  expect_builtin({{"\\newcommand{\\path}{%}",
                   R"(ControlWord"\newcommand" LBrace"{" ControlWord"\path" RBrace"}" LBrace"{" Comment"%}")"},
                  {"\\def\\verbatimcmd{%}", R"(ControlWord"\def" ControlWord"\verbatimcmd" LBrace"{" Comment"%}")"}});
}

// Here the argument is verbatim and the text after it is lexed as usual. In the braced form the
// braces stay separate tokens around the InlineVerbatim; in the delimited form the delimiters are
// part of it. The argument has to follow without blanks and close on its own line. An empty `{}`
// gives just the two braces.
TEST(LexerBuiltinVerbatim, EnvironmentsWithAVerbatimArgument) {
  const std::string m(kMacroName);
  expect_builtin({
      {"\\begin{macro}{\\foo}", m + R"( LBrace"{" InlineVerbatim"\foo" RBrace"}")"},
      {"\\begin{macro}|\\foo|", m + R"( InlineVerbatim"|\foo|")"},
      {"\\begin{macro}!\\foo", m + R"( Word"!" ControlWord"\foo")"},
      {"\\begin{function}[a]{\\f:n}",
       R"(ControlWord"\begin" LBrace"{" Word"function" RBrace"}" LBracket"[" Word"a" RBracket"]" )"
       R"(LBrace"{" InlineVerbatim"\f:n" RBrace"}")"},
      {"\\begin{variable}{a{b}\\}c}x",
       R"(ControlWord"\begin" LBrace"{" Word"variable" RBrace"}" LBrace"{" InlineVerbatim"a{b}\}c" RBrace"}" Word"x")"},
      // Incomplete forms are ordinary text.
      {"\\begin{macro}[a\n]{\\foo}",
       m + R"( LBracket"[" Word"a" Newline"\n" RBracket"]" LBrace"{" ControlWord"\foo" RBrace"}")"},
      {"\\begin{macro}[a]", m + R"( LBracket"[" Word"a" RBracket"]")"},
      {"\\begin{macro} {\\foo}", m + R"( Whitespace" " LBrace"{" ControlWord"\foo" RBrace"}")"},
      {"\\begin{macro}{}", m + R"( LBrace"{" RBrace"}")"},
      {"\\begin{macro}{a\n}", m + R"( LBrace"{" Word"a" Newline"\n" RBrace"}")"},
      {"\\begin{macro}{a\\", m + R"( LBrace"{" Word"a" ControlSymbol"\")"},
      {"\\begin{macro}$x$", m + R"( Dollar"$" Word"x" Dollar"$")"},
      {"\\begin{macro}", m},
  });
  // Only outside code blocks; on documentation lines as anywhere else.
  expect_builtin({{"%    \\begin{macrocode}\n\\begin{macro}{\\@x}",
                   R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Newline"\n" )" +
                       m + R"( LBrace"{" ControlWord"\@x" RBrace"}")"},
                  {"% \\begin{macro}{\\@x}", R"(DtxPercent"%" Whitespace" " )" + m +
                                                 R"( LBrace"{" InlineVerbatim"\@x" RBrace"}")"}},
                 Options{.dtx = true});
  // The document's own environments are verbatim bodies, not arguments.
  VerbatimDefinitions own;
  // The empty argument list means that no braces belong to the environment's head, so `{\foo}` is
  // already body text.
  own.environments.emplace("macro", VerbatimDefinitions::ArgList{});
  expect_builtin({{"\\begin{macro}{\\foo}", m + R"( VerbatimBody"{\foo}")"}}, {}, own);
}

TEST(LexerBuiltinVerbatim, LongLinesOfBracedArguments) {
  const std::string m(kMacroName);
  std::string inner;
  // Every round opens a group that its escaped brace does not close, so the depth grows to 3001
  // with the outer one.
  for (int i = 0; i < 3000; ++i) inner += "{a\\}";
  // Closes those 3000 groups again; the outer one is closed by the brace added in the call below.
  for (int i = 0; i < 3000; ++i) inner += "}";
  EXPECT_EQ(lex_text("\\begin{macro}{" + inner + "}x"),
            m + " LBrace\"{\" InlineVerbatim\"" + inner + "\" RBrace\"}\" Word\"x\"");
  // Every argument but the last stays open to the end of the line.
  std::string text;
  std::string expected;
  // 5000 openers stand on one line, and the one `}` added after the loop can close only the last.
  for (int i = 0; i < 5000; ++i) {
    text += "\\begin{macro}{";
    expected += m + " LBrace\"{\" ";
  }
  text += "x}";
  // Cuts off the last brace entry with its trailing space, so that the final argument can be
  // written out in full.
  expected.resize(expected.size() - std::string(" LBrace\"{\" ").size());
  expected += R"( LBrace"{" InlineVerbatim"x" RBrace"}")";
  EXPECT_EQ(lex_text(text), expected);
}

}  // namespace
}  // namespace quorlix::parser
