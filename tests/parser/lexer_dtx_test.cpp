// Documented sources: macrocode marker lines, guards, documentation lines,
// `^^A` comments, the at-letter switch of code blocks and the preset `|`.
#include <gtest/gtest.h>

#include "parser/lexer.h"
#include "parser/lexer_support.h"

namespace quorlix::parser {
namespace {

using test_support::lex_text;
using test_support::LexCase;
using test_support::Options;

constexpr Options kDtx{.at_letter = false, .dtx = true};

void expect_dtx(std::initializer_list<LexCase> cases, Options options = kDtx) {
  for (const LexCase& c : cases) {
    EXPECT_EQ(lex_text(c.text, options), c.tokens) << test::escape_token_text(c.text);
  }
}

constexpr std::string_view kBegin =
    R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Newline"\n")";

TEST(LexerDtx, MacrocodeMarkerLines) {
  expect_dtx({
      {"%    \\begin{macrocode}\n", kBegin},
      {"  %\\begin{macrocode*}\r\n",
       R"(Whitespace"  " DtxPercent"%" ControlWord"\begin" LBrace"{" Word"macrocode*" RBrace"}" Newline"\r\n")"},
      {"%\t\\begin{macrocode}  ", R"(DtxPercent"%" Whitespace"\t" ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Whitespace"  ")"},
      // Inside a block: the closing line may carry a comment after blanks.
      {"%    \\begin{macrocode}\n%    \\end{macrocode} %x\n",
       std::string(kBegin) +
           R"( DtxPercent"%" Whitespace"    " ControlWord"\end" LBrace"{" Word"macrocode" RBrace"}" Whitespace" " Comment"%x" Newline"\n")"},
      {"%    \\begin{macrocode}\n%\\end{macrocode}%x",
       std::string(kBegin) + R"( DtxPercent"%" ControlWord"\end" LBrace"{" Word"macrocode" RBrace"}" Comment"%x")"},
      // ...but not with its `%` after a blank: the block goes on.
      {"%    \\begin{macrocode}\n %    \\end{macrocode}\n\\@x",
       std::string(kBegin) + R"( Whitespace" " Comment"%    \end{macrocode}" Newline"\n" ControlWord"\@x")"},
      // Text after the name: no marker; outside a block it is documentation.
      {"%    \\begin{macrocode} x\n",
       R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Whitespace" " Word"x" Newline"\n")"},
      {"%    \\begin{macrocode}%\n",
       R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Comment"%" Newline"\n")"},
      {"%    \\begin{macrocode}\n%    \\end{macrocode}x\n",
       std::string(kBegin) + R"( Comment"%    \end{macrocode}x" Newline"\n")"},
      // Another name is no marker.
      {"% \\begin{macrocodes}\n",
       R"(DtxPercent"%" Whitespace" " ControlWord"\begin" LBrace"{" Word"macrocodes" RBrace"}" Newline"\n")"},
      // A marker in the middle of a line is not one.
      {"x%    \\begin{macrocode}\n\\@x", R"(Word"x" Comment"%    \begin{macrocode}" Newline"\n" ControlSymbol"\@" Word"x")"},
  });
}

TEST(LexerDtx, CodeBlocksMakeAtALetterAndRestoreIt) {
  const std::string_view text =
      "\\@a\n%    \\begin{macrocode}\n\\@b\n%    \\end{macrocode}\n\\@c";
  const std::string markers_and_b =
      R"( Newline"\n" )" + std::string(kBegin) +
      R"( ControlWord"\@b" Newline"\n" DtxPercent"%" Whitespace"    " ControlWord"\end" LBrace"{" Word"macrocode" RBrace"}" Newline"\n" )";
  EXPECT_EQ(lex_text(text, kDtx),
            R"(ControlSymbol"\@" Word"a")" + markers_and_b + R"(ControlSymbol"\@" Word"c")");
  EXPECT_EQ(lex_text(text, Options{.at_letter = true, .dtx = true}),
            R"(ControlWord"\@a")" + markers_and_b + R"(ControlWord"\@c")");

  // `\makeatother` inside a block still counts until the block ends, which
  // restores the value from before the block.
  EXPECT_EQ(lex_text("\\makeatletter\n%    \\begin{macrocode}\n\\makeatother\\@x\n"
                     "%    \\end{macrocode}\n\\@y",
                     kDtx),
            R"(ControlWord"\makeatletter" Newline"\n" )" + std::string(kBegin) +
                R"( ControlWord"\makeatother" ControlSymbol"\@" Word"x" Newline"\n" )"
                R"(DtxPercent"%" Whitespace"    " ControlWord"\end" LBrace"{" Word"macrocode" RBrace"}" Newline"\n" )"
                R"(ControlWord"\@y")");

  // The star is not matched, and an `\end` line outside a block is just
  // documentation that changes nothing.
  expect_dtx({
      {"%    \\begin{macrocode*}\n\\@a\n%    \\end{macrocode}\n\\@b",
       R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode*" RBrace"}" Newline"\n" )"
       R"(ControlWord"\@a" Newline"\n" )"
       R"(DtxPercent"%" Whitespace"    " ControlWord"\end" LBrace"{" Word"macrocode" RBrace"}" Newline"\n" )"
       R"(ControlSymbol"\@" Word"b")"},
      {"%    \\end{macrocode*}\n\\@a",
       R"(DtxPercent"%" Whitespace"    " ControlWord"\end" LBrace"{" Word"macrocode*" RBrace"}" Newline"\n" ControlSymbol"\@" Word"a")"},
      // A second `\begin` inside a block is a comment; the block stays open.
      {"%    \\begin{macrocode}\n%    \\begin{macrocode}\n\\@a",
       std::string(kBegin) + R"( Comment"%    \begin{macrocode}" Newline"\n" ControlWord"\@a")"},
  });
}

TEST(LexerDtx, GuardsDocumentationLinesAndComments) {
  expect_dtx({
      {"%<*driver>\n", R"(DtxGuard"%<*driver>" Newline"\n")"},
      {"%<*driver\n", R"(Comment"%<*driver" Newline"\n")"},
      {"%<*driver", R"(Comment"%<*driver")"},
      {"%<x>\\foo", R"(DtxGuard"%<x>" ControlWord"\foo")"},
      {"%<a\nb>", R"(Comment"%<a" Newline"\n" Word"b>")"},
      {"%<>%<b>", R"(DtxGuard"%<>" Comment"%<b>")"},
      // A guard only at the first byte of a line.
      {" %<x>", R"(Whitespace" " Comment"%<x>")"},
      {"%", R"(DtxPercent"%")"},
      {"%%x", R"(DtxPercent"%" Comment"%x")"},
      {"% \\foo\n\\bar", R"(DtxPercent"%" Whitespace" " ControlWord"\foo" Newline"\n" ControlWord"\bar")"},
      {"  % x", R"(Whitespace"  " Comment"% x")"},
      // A ControlSymbol of a backslash and a line end also ends the line.
      {"\\\n%x", R"(ControlSymbol"\\n" DtxPercent"%" Word"x")"},
  });
}

TEST(LexerDtx, CaretCaretAComments) {
  expect_dtx({
      {"% text ^^A note", R"(DtxPercent"%" Whitespace" " Word"text" Whitespace" " Comment"^^A note")"},
      {"% a^^A b\nc", R"(DtxPercent"%" Whitespace" " Word"a" Comment"^^A b" Newline"\n" Word"c")"},
      // The line stays a documentation line after the comment.
      {"%^^Ax\r^^A", R"(DtxPercent"%" Comment"^^Ax" Newline"\r" Caret"^" Caret"^" Word"A")"},
      {"% ^^", R"(DtxPercent"%" Whitespace" " Caret"^" Caret"^")"},
      // Only on documentation lines.
      {"x ^^A", R"(Word"x" Whitespace" " Caret"^" Caret"^" Word"A")"},
      {"% a\\\n^^A", R"(DtxPercent"%" Whitespace" " Word"a" ControlSymbol"\\n" Caret"^" Caret"^" Word"A")"},
      {"%    \\begin{macrocode}\n% text ^^A note", std::string(kBegin) + R"( Comment"% text ^^A note")"},
  });
}

TEST(LexerDtx, VerticalBarIsPresetAsShortVerbatim) {
  expect_dtx({
      {"% |\\foo|", R"(DtxPercent"%" Whitespace" " InlineVerbatim"|\foo|")"},
      {"a|b|c", R"(Word"a" InlineVerbatim"|b|" Word"c")"},
      {"|a\n|", R"(Word"|" Word"a" Newline"\n" Word"|")"},
      // Off in code blocks: each bar is a word of its own.
      {"%    \\begin{macrocode}\n|\\foo|", std::string(kBegin) + R"( Word"|" ControlWord"\foo" Word"|")"},
  });
  EXPECT_EQ(lex_text("|x|"), R"(Word"|x|")");
}

TEST(LexerDtx, WithoutTheOptionPercentIsAComment) {
  EXPECT_EQ(lex_text("%    \\begin{macrocode}\n%<*x>\n% a ^^A b\n\\@x"),
            R"(Comment"%    \begin{macrocode}" Newline"\n" Comment"%<*x>" Newline"\n" )"
            R"(Comment"% a ^^A b" Newline"\n" ControlSymbol"\@" Word"x")");
}

TEST(LexerDtx, ModesCombine) {
  // `\verb` works inside a code block; the bar does not.
  expect_dtx({
      {"%    \\begin{macrocode}\n\\verb|a%b| |x|\n",
       std::string(kBegin) + R"( InlineVerbatim"\verb|a%b|" Whitespace" " Word"|" Word"x" Word"|" Newline"\n")"},
      // A guard line inside a code block.
      {"%    \\begin{macrocode}\n%<*pkg>\\@x\n%</pkg>\n",
       std::string(kBegin) + R"( DtxGuard"%<*pkg>" ControlWord"\@x" Newline"\n" DtxGuard"%</pkg>" Newline"\n")"},
  });
  // CR LF line ends throughout.
  EXPECT_EQ(lex_text("% doc |x|\r\n%    \\begin{macrocode}\r\n%<*a>\\@x\r\n"
                     "%    \\end{macrocode}\r\n% ^^A c\r\n\\@y",
                     kDtx),
            R"(DtxPercent"%" Whitespace" " Word"doc" Whitespace" " InlineVerbatim"|x|" Newline"\r\n" )"
            R"(DtxPercent"%" Whitespace"    " ControlWord"\begin" LBrace"{" Word"macrocode" RBrace"}" Newline"\r\n" )"
            R"(DtxGuard"%<*a>" ControlWord"\@x" Newline"\r\n" )"
            R"(DtxPercent"%" Whitespace"    " ControlWord"\end" LBrace"{" Word"macrocode" RBrace"}" Newline"\r\n" )"
            R"(DtxPercent"%" Whitespace" " Comment"^^A c" Newline"\r\n" ControlSymbol"\@" Word"y")");
}

}  // namespace
}  // namespace quorlix::parser
