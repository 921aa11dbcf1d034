// Commands, arguments, brace and bracket groups, line breaks.
#include <gtest/gtest.h>

#include "parser/grammar_cases.h"

namespace quorlix::test {
namespace {

TEST(GrammarCommand, ArgumentsByShape) {
  check_cases({
      {"\\foo {a}\n[b]{c}",
       R"~(Paragraph(Command(ControlWord"\foo" Whitespace" " BraceGroup(LBrace"{" Word"a" RBrace"}") Newline"\n" BracketGroup(LBracket"[" Word"b" RBracket"]") BraceGroup(LBrace"{" Word"c" RBrace"}"))))~"},
      {"\\foo\n\n{a}",
       R"~(Paragraph(Command(ControlWord"\foo")) Newline"\n" Newline"\n" Paragraph(BraceGroup(LBrace"{" Word"a" RBrace"}")))~"},
      // No `]` before the blank line: the bracket is text.
      {"\\item[a\n\nb]",
       R"~(Paragraph(Command(ControlWord"\item") LBracket"[" Word"a") Newline"\n" Newline"\n" Paragraph(Word"b" RBracket"]"))~"},
      // The look-ahead gives up at a `}` at depth 0 and at a real `\begin`.
      {"{\\foo[a}]",
       R"~(Paragraph(BraceGroup(LBrace"{" Command(ControlWord"\foo") LBracket"[" Word"a" RBrace"}") RBracket"]"))~"},
      {"\\foo[a\\begin{x}]",
       R"~(Paragraph(Command(ControlWord"\foo") LBracket"[" Word"a" Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"x" RBrace"}")) Paragraph(RBracket"]"))))~",
       {{"unclosed environment `x`", 6, 15}}},
      // A `[` after a control sequence nests; one after a blank does not.
      {"\\foo[a \\cite[b] c]",
       R"~(Paragraph(Command(ControlWord"\foo" BracketGroup(LBracket"[" Word"a" Whitespace" " Command(ControlWord"\cite" BracketGroup(LBracket"[" Word"b" RBracket"]")) Whitespace" " Word"c" RBracket"]"))))~"},
      {"\\foo[a [b] c]",
       R"~(Paragraph(Command(ControlWord"\foo" BracketGroup(LBracket"[" Word"a" Whitespace" " LBracket"[" Word"b" RBracket"]")) Whitespace" " Word"c" RBracket"]"))~"},
      // A verbatim argument that the lexer cut is taken; `\verb` is not.
      {"\\foo\\verb|x|",
       R"~(Paragraph(Command(ControlWord"\foo") InlineVerbatim"\verb|x|"))~"},
  });
}

TEST(GrammarCommand, VerbatimArgumentToken) {
  // A verbatim argument the lexer cut for a verbatim command directly after it.
  std::string_view text = "\\url|x|";
  std::vector<Token> tokens{{text.substr(0, 4), SyntaxKind::ControlWord},
                            {text.substr(4), SyntaxKind::InlineVerbatim}};
  parser::VerbatimDefinitions definitions;
  GrammarRun run = run_grammar_on(text, tokens, definitions);
  EXPECT_EQ(run.tree, R"~(Root(Paragraph(Command(ControlWord"\url" InlineVerbatim"|x|"))))~");
}

TEST(GrammarCommand, SizeCommandsTakeNoOptional) {
  check_cases({
      {"$\\big[x$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\big") LBracket"[" Word"x") Dollar"$")))~"},
      {"$\\Biggr[x]$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\Biggr") LBracket"[" Word"x" RBracket"]") Dollar"$")))~"},
      {"$\\bigm{x}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\bigm" BraceGroup(LBrace"{" Word"x" RBrace"}"))) Dollar"$")))~"},
      // Not a size command.
      {"$\\bigx[x]$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\bigx" BracketGroup(LBracket"[" Word"x" RBracket"]"))) Dollar"$")))~"},
  });
}

TEST(GrammarCommand, BracketsInMath) {
  check_cases({
      {"$\\sqrt [2]{x}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\sqrt") Whitespace" " LBracket"[" Word"2" RBracket"]" BraceGroup(LBrace"{" Word"x" RBrace"}")) Dollar"$")))~"},
      {"$\\sqrt[2]{x}$",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\sqrt" BracketGroup(LBracket"[" Word"2" RBracket"]") BraceGroup(LBrace"{" Word"x" RBrace"}"))) Dollar"$")))~"},
      // The math look-ahead gives up at a `$`.
      {"$\\sqrt[2$]",
       R"~(Paragraph(InlineMath(Dollar"$" MathBody(Command(ControlWord"\sqrt") LBracket"[" Word"2") Dollar"$") RBracket"]"))~"},
  });
}

TEST(GrammarCommand, CodeArguments) {
  check_cases({
      {"\\newcommand{\\x}{\\begin{itemize}}",
       R"~(Paragraph(Command(ControlWord"\newcommand" BraceGroup(LBrace"{" Command(ControlWord"\x") RBrace"}") BraceGroup(LBrace"{" Command(ControlWord"\begin" BraceGroup(LBrace"{" Word"itemize" RBrace"}")) RBrace"}"))))~"},
      {"\\def\\x#1{y}",
       R"~(Paragraph(Command(ControlWord"\def") Command(ControlWord"\x") Hash"#" Word"1" BraceGroup(LBrace"{" Word"y" RBrace"}")))~"},
      {"\\def\\x{\\)}",
       R"~(Paragraph(Command(ControlWord"\def") Command(ControlWord"\x" BraceGroup(LBrace"{" ControlSymbol"\)" RBrace"}"))))~",
       {{"unmatched `\\)`", 7, 9}}},
      {"\\def \\;{\\)}",
       R"~(Paragraph(Command(ControlWord"\def" Whitespace" " ControlSymbol"\;" BraceGroup(LBrace"{" ControlSymbol"\)" RBrace"}"))))~"},
      // `in_code` ends with the command.
      {"\\AtEndDocument{\\)}\\)",
       R"~(Paragraph(Command(ControlWord"\AtEndDocument" BraceGroup(LBrace"{" ControlSymbol"\)" RBrace"}")) ControlSymbol"\)"))~",
       {{"unmatched `\\)`", 18, 20}}},
  });
}

TEST(GrammarCommand, GroupsAndLineBreaks) {
  check_cases({
      {"\\\\*[a]",
       R"~(Paragraph(LineBreak(ControlSymbol"\\" Word"*" BracketGroup(LBracket"[" Word"a" RBracket"]"))))~"},
      {"\\\\ [a]",
       R"~(Paragraph(LineBreak(ControlSymbol"\\") Whitespace" " LBracket"[" Word"a" RBracket"]"))~"},
      {"{", R"~(Paragraph(BraceGroup(LBrace"{")))~", {{"unclosed `{`", 0, 1}}},
      {"{\\\\[a}",
       R"~(Paragraph(BraceGroup(LBrace"{" LineBreak(ControlSymbol"\\" BracketGroup(LBracket"[" Word"a")) RBrace"}")))~",
       {{"unclosed `[`", 3, 4}}},
      // A brace group is not ended by a blank line.
      {"{a\n\nb}",
       R"~(Paragraph(BraceGroup(LBrace"{" Word"a" Newline"\n" Newline"\n" Word"b" RBrace"}")))~"},
      // In documentation text a guard line breaks a blank line in a bracket
      // group; a line with only its `%` does not.
      {"%\\\\[a\n%<x>\nb]",
       R"~(Paragraph(DtxPercent"%" LineBreak(ControlSymbol"\\" BracketGroup(LBracket"[" Word"a" Newline"\n" DtxGuard"%<x>" Newline"\n" Word"b" RBracket"]"))))~",
       {}, dtx()},
      {"%\\\\[a\n%\nb]",
       R"~(Paragraph(DtxPercent"%" LineBreak(ControlSymbol"\\" BracketGroup(LBracket"[" Word"a"))) Newline"\n" DtxPercent"%" Newline"\n" Paragraph(Word"b" RBracket"]"))~",
       {{"unclosed `[`", 3, 4}}, dtx()},
  });
}

}  // namespace
}  // namespace quorlix::test
