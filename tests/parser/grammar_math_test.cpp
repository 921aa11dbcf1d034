// Math: openers and closers, word pieces, scripts, `\left`...`\right`.
#include <gtest/gtest.h>

#include "parser/grammar_cases.h"

namespace quorlix::test {
namespace {

// Fixes the exact tree and errors the grammar gives for math input. Each case pairs a source text
// with its expected tree in notation form, then lists the errors it expects, if it expects some,
// as a message with a half-open range of byte offsets. Two decisions run through the cases: a
// look-ahead settles whether an opener starts math at all, and the body parse then settles where
// that math ends. An opener that is turned down stays in the tree as a bare token.
TEST(GrammarMath, Openers) {
  // A failed opener is silent, but a stray `\]` is not: in `\[x` plus a blank line plus `\]`, the
  // `\[` becomes a plain token and only the closer at bytes 5..7 is reported. In `$a$$b$` the
  // middle `$$` is a closer followed by an opener, while in `$$a$b$$` the single `$` is body text.
  // The raw strings need the `~` delimiter because the notation itself contains `)"`, as in
  // `ControlSymbol"\)"`, which would end a plain raw string early.
  check_cases({
      {"$x$", R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"x") Dollar"$")))~"},
      {"$x\n\ny", R"~(Paragraph(Dollar"$" Word"x") Newline"\n" Newline"\n" Paragraph(Word"y"))~"},
      {"$$x$$",
       R"~(Paragraph(DisplayMath(Dollar"$" Dollar"$" MathBody(Word"x") Dollar"$" Dollar"$")))~"},
      {"$$a$b$$",
       R"~(Paragraph(DisplayMath(Dollar"$" Dollar"$" MathBody(Word"a" Dollar"$" Word"b") Dollar"$" Dollar"$")))~"},
      {"$a$$b$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"a") Dollar"$") InlineMath(Dollar"$" MathBody(Word"b") Dollar"$")))~"},
      // A `$` inside braces is no closer.
      {"${$}", R"~(Paragraph(Dollar"$" BraceGroup(LBrace"{" Dollar"$" RBrace"}")))~"},
      {"\\[x\\]",
       R"~(Paragraph(DisplayMath(ControlSymbol"\[" MathBody(Word"x") ControlSymbol"\]")))~"},
      {"\\(x\\)",
       R"~(Paragraph(InlineMath(ControlSymbol"\(" MathBody(Word"x") ControlSymbol"\)")))~"},
      {"\\[x\n\n\\]",
       R"~(Paragraph(ControlSymbol"\[" Word"x") Newline"\n" Newline"\n" Paragraph(ControlSymbol"\]"))~",
       {{"unmatched `\\]`", 5, 7}}},
      // Inside an environment the blank line does not end the look-ahead.
      {"\\[\\begin{a}\n\n\\end{a}\\]",
       R"~(Paragraph(DisplayMath(ControlSymbol"\[" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Newline"\n" Newline"\n" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))) ControlSymbol"\]")))~"},
  });
}

// The dollar look-ahead counts braces, environments and line ends: a closer
// or a blank line counts only at the brace level where the search started.
TEST(GrammarMath, DollarLookAheadLevels) {
  // None of these cases expects an error, as an unpaired `$` is legal output. Trace for `$a{$}b$`:
  // the `{` raises the level to 1, so the `$` at byte 3 is passed over, the `}` brings it back to
  // 0, and the `$` at byte 6 closes. In `{$a}$` the search meets the `}` first, so both dollars
  // stay plain.
  check_cases({
      // Blanks between two line ends still make a blank line.
      {"$x\n \ny$",
       R"~(Paragraph(Dollar"$" Word"x") Newline"\n" Whitespace" " Newline"\n" Paragraph(Word"y" Dollar"$"))~"},
      // A comment line between them does not.
      {"$x\n%c\ny$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"x" Newline"\n" Comment"%c" Newline"\n" Word"y") Dollar"$")))~"},
      // Inside a group neither the blank line nor a `$` ends the search.
      {"${a\n\nb}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(BraceGroup(LBrace"{" Word"a" Newline"\n" Newline"\n" Word"b" RBrace"}")) Dollar"$")))~"},
      {"$a{$}b$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"a" BraceGroup(LBrace"{" Dollar"$" RBrace"}") Word"b") Dollar"$")))~"},
      // A `}` that closes the level of the opener ends the search.
      {"{$a}$",
       R"~(Paragraph(BraceGroup(LBrace"{" Dollar"$" Word"a" RBrace"}") Dollar"$"))~"},
  });
}

// The look-ahead only promises that math may start. When the body then finds no closer, the math
// node stays in the tree without its closing token and the error points at the opener.
TEST(GrammarMath, LookAheadAndBodyDisagree) {
  // In `$\begin{a}$ x` the `$` at byte 10 lets math start but ends up inside the environment, so
  // both constructs stay open; the inner one is listed first, at 1..10, then the opener at 0..1. A
  // kept `$` is silent, whereas a kept `\)` is reported, here at 11..13. In the last case
  // `\end{b}` at byte 11 closes neither `a` nor the `$$`, so it lands after the DisplayMath node,
  // and the final two dollars are plain tokens.
  check_cases({
      // The look-ahead takes the inner `$` for the closer; the environment
      // keeps it as a plain token, and the last `$` closes.
      {"$\\begin{a}$\\end{a}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(Dollar"$") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))) Dollar"$")))~"},
      {"$\\begin{a}$ x",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(Dollar"$" Whitespace" " Word"x"))))))~",
       {{"unclosed environment `a`", 1, 10}, {"unclosed `$`", 0, 1}}},
      {"$\\begin{a}$\\end{a}\n\nx$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(Dollar"$") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))))) Newline"\n" Newline"\n" Paragraph(Word"x" Dollar"$"))~",
       {{"unclosed `$` (a blank line ends math)", 0, 1}}},
      {"\\(\\begin{a}\\)\\end{a}\\)",
       R"~(Paragraph(InlineMath(ControlSymbol"\(" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(ControlSymbol"\)") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))) ControlSymbol"\)")))~",
       {{"unmatched `\\)`", 11, 13}}},
      // The look-ahead skips the environment; its `\end` stops the math.
      {"$$\\begin{a}\\end{b}$$",
       R"~(Paragraph(DisplayMath(Dollar"$" Dollar"$" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}"))))) End(ControlWord"\end" EnvironmentName(LBrace"{" Word"b" RBrace"}")) Dollar"$" Dollar"$"))~",
       {{"unclosed environment `a` (found `\\end{b}`)", 2, 11},
        {"unclosed `$$`", 0, 2},
        {"`\\end` without matching `\\begin`", 11, 15}}},
  });
}

// Inside math a word is cut into pieces, so that a script binds to the piece just before it and
// not to the whole word.
TEST(GrammarMath, WordPiecesAndScripts) {
  check_cases({
      {"$a+b$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"a" Word"+" Word"b") Dollar"$")))~"},
      {"$a<=b$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"a" Word"<=" Word"b") Dollar"$")))~"},
      {"$+-$", R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"+" Word"-") Dollar"$")))~"},
      {"$x\u00e9=1$",
       "Paragraph(InlineMath(Dollar\"$\" MathBody(Word\"x\u00e9\" Word\"=\" Word\"1\") Dollar\"$\"))"},
      {"$x^2$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Scripted(Word"x" Superscript(Caret"^" Word"2"))) Dollar"$")))~"},
      {"$a+b^2$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Word"a" Word"+" Scripted(Word"b" Superscript(Caret"^" Word"2"))) Dollar"$")))~"},
      {"$x^a _b^{cd}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Scripted(Word"x" Superscript(Caret"^" Word"a") Whitespace" " Subscript(Underscore"_" Word"b") Superscript(Caret"^" BraceGroup(LBrace"{" Word"cd" RBrace"}")))) Dollar"$")))~"},
      // The operand is one atom: a word of several letters, never split.
      {"$x^ab+c$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Scripted(Word"x" Superscript(Caret"^" Word"ab+c"))) Dollar"$")))~"},
      {"${x}^2$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Scripted(BraceGroup(LBrace"{" Word"x" RBrace"}") Superscript(Caret"^" Word"2"))) Dollar"$")))~"},
      {"$x^$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Scripted(Word"x" Superscript(Caret"^"))) Dollar"$")))~",
       {{"missing argument after `^`/`_`", 3, 4}}},
      {"\\[x^\n\n\\]",
       R"~(Paragraph(ControlSymbol"\[" Word"x" Caret"^") Newline"\n" Newline"\n" Paragraph(ControlSymbol"\]"))~",
       {{"unmatched `\\]`", 6, 8}}},
      {"\\[x^\n\ny\\]",
       R"~(Paragraph(ControlSymbol"\[" Word"x" Caret"^") Newline"\n" Newline"\n" Paragraph(Word"y" ControlSymbol"\]"))~",
       {{"unmatched `\\]`", 7, 9}}},
      // A blank line inside the operand's trivia: within an environment the
      // look-ahead allows it.
      {"\\begin{equation}x^\n\ny\\end{equation}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"equation" RBrace"}")) MathBody(Scripted(Word"x" Superscript(Caret"^")) Newline"\n" Newline"\n" Word"y") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"equation" RBrace"}"))))~",
       {{"missing argument after `^`/`_`", 18, 19}}},
  });
}

// `\left` without a `\right` falls back to an ordinary command with no error, but a `\right`
// without a `\left` is reported.
TEST(GrammarMath, LeftRight) {
  // The two delimiters need not match, as `\left.x\right)` shows. A missing delimiter is reported
  // on the token found in its place, and that token keeps its own role: in `$\left\right)$` the
  // `\right` at 6..12 still closes the pair, and in `$\left(x\right$` the `$` at 14..15 still
  // closes the math. A script after `\right)` takes the whole pair as its base.
  check_cases({
      {"$\\left(x\\right)$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(LeftRight(ControlWord"\left" Word"(" MathBody(Word"x") ControlWord"\right" Word")")) Dollar"$")))~"},
      {"$\\left(x$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\left") Word"(" Word"x") Dollar"$")))~"},
      {"$\\right)$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(ControlWord"\right" Word")") Dollar"$")))~",
       {{"`\\right` without matching `\\left`", 1, 7}}},
      {"$\\left.x\\right)$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(LeftRight(ControlWord"\left" Word"." MathBody(Word"x") ControlWord"\right" Word")")) Dollar"$")))~"},
      {"$\\left\\right)$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(LeftRight(ControlWord"\left" MathBody() ControlWord"\right" Word")")) Dollar"$")))~",
       {{"missing delimiter after `\\left`", 6, 12}}},
      {"$\\left(\\left[x\\right]\\right)^2$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Scripted(LeftRight(ControlWord"\left" Word"(" MathBody(LeftRight(ControlWord"\left" LBracket"[" MathBody(Word"x") ControlWord"\right" RBracket"]")) ControlWord"\right" Word")") Superscript(Caret"^" Word"2"))) Dollar"$")))~"},
      {"$\\left(x\\right$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(LeftRight(ControlWord"\left" Word"(" MathBody(Word"x") ControlWord"\right")) Dollar"$")))~",
       {{"missing delimiter after `\\right`", 14, 15}}},
  });
}

// The environment's name decides its body: `equation` and `matrix` get a MathBody, where `a` in
// the tests above gets a Paragraph.
TEST(GrammarMath, EnvironmentsInMath) {
  // In the first case the stray `\end` at 18..22 becomes an End node within the brace group, and
  // neither the group nor the equation is cut short by it. `equation` needs no dollars and no
  // Paragraph around it. When `{x}` is taken as an argument, the MathBody is still there but
  // empty.
  check_cases({
      // Inside math, braces do not protect an `\end`.
      {"\\begin{equation}x{\\end{x}}\\end{equation}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"equation" RBrace"}")) MathBody(Word"x" BraceGroup(LBrace"{" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"x" RBrace"}")) RBrace"}")) End(ControlWord"\end" EnvironmentName(LBrace"{" Word"equation" RBrace"}"))))~",
       {{"`\\end` without matching `\\begin`", 18, 22}}},
      // A group directly after the name is an argument of the `\begin`.
      {"\\begin{equation}{x}\\end{equation}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"equation" RBrace"}") BraceGroup(LBrace"{" Word"x" RBrace"}")) MathBody() End(ControlWord"\end" EnvironmentName(LBrace"{" Word"equation" RBrace"}"))))~"},
      {"$\\begin{matrix}a&b\\\\c\\end{matrix}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"matrix" RBrace"}")) MathBody(Word"a" Ampersand"&" Word"b" LineBreak(ControlSymbol"\\") Word"c") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"matrix" RBrace"}")))) Dollar"$")))~"},
      // A math group is not ended by a blank line.
      {"${a\n\nb}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(BraceGroup(LBrace"{" Word"a" Newline"\n" Newline"\n" Word"b" RBrace"}")) Dollar"$")))~"},
  });
}

}  // namespace
}  // namespace quorlix::test
