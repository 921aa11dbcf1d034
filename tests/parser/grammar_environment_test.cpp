// Environments: names, bodies, ends, stray ends and code blocks.
#include <gtest/gtest.h>

#include "parser/grammar_cases.h"

namespace quorlix::test {
namespace {

// An `\end` whose name belongs to an outer environment closes the inner ones too. In the first row
// `\end{a}` arrives while `b` is open: `b` gets no End node and is reported, then `a` takes the
// `\end` as its own. Trimming affects only the name comparison; the blanks stay as tokens in the
// tree, so no input text is lost.
TEST(GrammarEnvironment, EndsAndErrors) {
  // Error ranges are half-open offsets into the input. An unclosed environment is marked over its
  // `\begin` and name: `\begin{a}` fills 0 to 9, so `\begin{b}` is 9 to 18. A stray `\end` is
  // marked over the control word alone, 0 to 4. A row that lists no errors asserts that there are
  // none, because check_cases compares the lists either way.
  check_cases({
      {"\\begin{a}\\begin{b}x\\end{a}",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"b" RBrace"}")) Paragraph(Word"x"))) End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))))~",
       {{"unclosed environment `b` (found `\\end{a}`)", 9, 18}}},
      {"\\begin{a}x",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(Word"x"))))~",
       {{"unclosed environment `a`", 0, 9}}},
      {"\\end{a}",
       R"~(Paragraph(End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}"))))~",
       {{"`\\end` without matching `\\begin`", 0, 4}}},
      // Names are trimmed before they are compared.
      {"\\begin{ a }x\\end{a}",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Whitespace" " Word"a" Whitespace" " RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))))~"},
      // A name group may run across a line end.
      {"\\begin{a\nb}x\\end{a\nb}",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" Newline"\n" Word"b" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" Newline"\n" Word"b" RBrace"}")))))~"},
      {"\\begin {a}\n[o]{p}x\\end{a}",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" Whitespace" " EnvironmentName(LBrace"{" Word"a" RBrace"}") Newline"\n" BracketGroup(LBracket"[" Word"o" RBracket"]") BraceGroup(LBrace"{" Word"p" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))))~"},
  });
}

// Inside a brace group a complete `\begin`...`\end` pair still forms an Environment. An `\end`
// with nothing open in the group is instead an ordinary Command that takes `{a}` as its argument,
// and it is not an error.
TEST(GrammarEnvironment, InsideBraceGroups) {
  // Only the last row is read as documentation text. There `{` is at 0, the line end at 1 and `%`
  // at 2, so the reported `\end` covers 3 to 7.
  check_cases({
      {"{\\begin{center}x\\end{center}}",
       R"~(Paragraph(BraceGroup(LBrace"{" Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"center" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"center" RBrace"}"))) RBrace"}")))~"},
      {"{\\end{a}}",
       R"~(Paragraph(BraceGroup(LBrace"{" Command(ControlWord"\end" BraceGroup(LBrace"{" Word"a" RBrace"}")) RBrace"}")))~"},
      // On a documentation line inside a group opened on a code line an
      // `\end` is stray.
      {"{\n%\\end{a}}",
       R"~(Paragraph(BraceGroup(LBrace"{" Newline"\n" DtxPercent"%" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")) RBrace"}")))~",
       {{"`\\end` without matching `\\begin`", 3, 7}}, dtx()},
  });
}

// A math environment takes `[x]` as an argument of Begin only when it follows the name directly;
// after a line end the bracket belongs to MathBody. This differs from `\begin {a}\n[o]{p}` above,
// where arguments are found across the line end. Blank lines and a lone `$` stay inside the math
// body without ending it or raising an error.
TEST(GrammarEnvironment, Bodies) {
  check_cases({
      {"\\begin{equation}[x]y\\end{equation}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"equation" RBrace"}") BracketGroup(LBracket"[" Word"x" RBracket"]")) MathBody(Word"y") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"equation" RBrace"}"))))~"},
      {"\\begin{equation}\n[x]\n\n$\\end{equation}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"equation" RBrace"}")) MathBody(Newline"\n" LBracket"[" Word"x" RBracket"]" Newline"\n" Newline"\n" Dollar"$") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"equation" RBrace"}"))))~"},
      // Without a dtx `%` before it, `macrocode` is an ordinary block.
      {"\\begin{macrocode}x\\end{macrocode}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}"))))~"},
  });
}

// The body of a verbatim environment comes from the lexer as one token; the
// grammar stops it only at an `\end` of the same name.
TEST(GrammarEnvironment, BuiltinVerbatimEnvironment) {
  // Offsets for the cuts below: the opening `\begin{verbatim}` fills 0 to 16, `a` is at 16,
  // `\end{x}` fills 17 to 24 and the closing `\end{verbatim}` 24 to 38.
  std::string_view text = "\\begin{verbatim}a\\end{x}\\end{verbatim}";
  // The tokens are cut by hand so that the body is five ordinary tokens, including an `\end` of
  // another name. That puts the name check of the grammar itself to work, which a body in a single
  // token would not do. Together the tokens cover the text without gaps.
  std::vector<Token> tokens{{text.substr(0, 6), SyntaxKind::ControlWord},
                            {text.substr(6, 1), SyntaxKind::LBrace},
                            {text.substr(7, 8), SyntaxKind::Word},
                            {text.substr(15, 1), SyntaxKind::RBrace},
                            {text.substr(16, 1), SyntaxKind::Word},
                            {text.substr(17, 4), SyntaxKind::ControlWord},
                            {text.substr(21, 1), SyntaxKind::LBrace},
                            {text.substr(22, 1), SyntaxKind::Word},
                            {text.substr(23, 1), SyntaxKind::RBrace},
                            {text.substr(24, 4), SyntaxKind::ControlWord},
                            {text.substr(28, 1), SyntaxKind::LBrace},
                            {text.substr(29, 8), SyntaxKind::Word},
                            {text.substr(37, 1), SyntaxKind::RBrace}};
  // Left empty on purpose: `verbatim` has to be recognised without an entry here, unlike `code` in
  // the next test.
  parser::VerbatimDefinitions definitions;
  GrammarRun run = run_grammar_on(text, tokens, definitions);
  // The tokens of `\end{x}` lie flat in the Environment, with no Command, End or BraceGroup around
  // them and no Paragraph around the body.
  EXPECT_EQ(run.tree,
            R"~(Root(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"verbatim" RBrace"}")) Word"a" ControlWord"\end" LBrace"{" Word"x" RBrace"}" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"verbatim" RBrace"}")))))~");
  // `\end{x}` is body text, so it must cause neither a stray `\end` nor an unclosed environment
  // report.
  EXPECT_TRUE(run.errors.empty());
}

TEST(GrammarEnvironment, DocumentVerbatimEnvironment) {
  // The body `[x]{ ` holds what would otherwise be an optional argument and an unclosed group. It
  // fills 12 to 17, between `\begin{code}` and `\end{code}`.
  std::string_view text = "\\begin{code}[x]{ \\end{code}";
  // Here the body is already one VerbatimBody token, as opposed to the loose tokens of the test
  // above.
  std::vector<Token> tokens{{text.substr(0, 6), SyntaxKind::ControlWord},
                            {text.substr(6, 1), SyntaxKind::LBrace},
                            {text.substr(7, 4), SyntaxKind::Word},
                            {text.substr(11, 1), SyntaxKind::RBrace},
                            {text.substr(12, 5), SyntaxKind::VerbatimBody},
                            {text.substr(17, 4), SyntaxKind::ControlWord},
                            {text.substr(21, 1), SyntaxKind::LBrace},
                            {text.substr(22, 4), SyntaxKind::Word},
                            {text.substr(26, 1), SyntaxKind::RBrace}};
  parser::VerbatimDefinitions definitions;
  // Registers `code` as a verbatim environment with an empty argument list. The lexer does not run
  // in this test, so the entry can only affect the grammar, not how the text was cut.
  definitions.environments.emplace(base::SmallString("code"), parser::VerbatimDefinitions::ArgList{});
  GrammarRun run = run_grammar_on(text, tokens, definitions);
  // `[x]` stays in the body token instead of becoming a BracketGroup of Begin. The Environment
  // sits in a Paragraph, while the built-in `verbatim` above stands directly under Root.
  EXPECT_EQ(run.tree,
            R"~(Root(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"code" RBrace"}")) VerbatimBody"[x]{ " End(ControlWord"\end" EnvironmentName(LBrace"{" Word"code" RBrace"}"))))))~");
  EXPECT_TRUE(run.errors.empty());
}

// Code in a `macrocode` block may be unbalanced, since a group can open in one block and close in
// another. Unpaired braces, a `\begin` without `\end` and a lone `\)` therefore give no errors.
// The line end, `%` and blanks before the closing `\end` belong to the Environment but not to the
// Paragraph of code inside it.
TEST(GrammarEnvironment, CodeBlocks) {
  // The empty error list is written out in each row because `options` comes after `errors` in
  // GrammarCase. The `~` in the raw string delimiters is needed: the token `\)` prints as `"\)"`,
  // whose `)"` would end a plain raw string early. In the last row a `]` does follow the block, so
  // a look-ahead that ran past the `\end` would wrongly find a partner for `\x[`.
  check_cases({
      // An open brace in a code block is plain; `\begin` there is a command.
      {"% \\begin{macrocode}\n\\foo{\n\\begin{x}\n%    \\end{macrocode}\n",
       R"~(DtxPercent"%" Whitespace" " Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}")) Paragraph(Newline"\n" Command(ControlWord"\foo") LBrace"{" Newline"\n" Command(ControlWord"\begin" BraceGroup(LBrace"{" Word"x" RBrace"}"))) Newline"\n" DtxPercent"%" Whitespace"    " End(ControlWord"\end" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}"))) Newline"\n")~",
       {}, dtx()},
      // A group closed in a later block: its `}` is plain there too. The
      // documentation line after the block continues the paragraph.
      {"%\\begin{macrocode}\n}\\)\n%\\end{macrocode}\n% x\n",
       R"~(Paragraph(DtxPercent"%" Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}")) Paragraph(Newline"\n" RBrace"}" ControlSymbol"\)") Newline"\n" DtxPercent"%" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}"))) Newline"\n" DtxPercent"%" Whitespace" " Word"x") Newline"\n")~",
       {}, dtx()},
      // The bracket look-ahead stops at the block's end.
      {"%\\begin{macrocode}\n\\x[a\n%\\end{macrocode}\n]",
       R"~(Paragraph(DtxPercent"%" Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}")) Paragraph(Newline"\n" Command(ControlWord"\x") LBracket"[" Word"a") Newline"\n" DtxPercent"%" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"macrocode" RBrace"}"))) Newline"\n" RBracket"]"))~",
       {}, dtx()},
  });
}

}  // namespace
}  // namespace quorlix::test
