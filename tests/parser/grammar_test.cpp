// Content, paragraphs, leading comments and the item dispatch.
#include <gtest/gtest.h>

#include "parser/grammar_cases.h"
#include "parser/grammar_internal.h"

namespace quorlix::test {
namespace {

TEST(GrammarContent, BlankLinesSplitParagraphs) {
  check_cases({
      {"a\n\nb", R"~(Paragraph(Word"a") Newline"\n" Newline"\n" Paragraph(Word"b"))~"},
      {"a\n%c\nb", R"~(Paragraph(Word"a" Newline"\n" Comment"%c" Newline"\n" Word"b"))~"},
      {"a\n  \nb",
       R"~(Paragraph(Word"a") Newline"\n" Whitespace"  " Newline"\n" Paragraph(Word"b"))~"},
      // A line holding only its dtx `%` is blank.
      {"%a\n%\n%b",
       R"~(Paragraph(DtxPercent"%" Word"a") Newline"\n" DtxPercent"%" Newline"\n" DtxPercent"%" Paragraph(Word"b"))~",
       {}, dtx()},
      {"a \n\n", R"~(Paragraph(Word"a") Whitespace" " Newline"\n" Newline"\n")~"},
      {"  a", R"~(Paragraph(Whitespace"  " Word"a"))~"},
      {"\n\na", R"~(Newline"\n" Newline"\n" Paragraph(Word"a"))~"},
      {"", ""},
  });
}

TEST(GrammarContent, LeadingComments) {
  check_cases({
      {"a\n%c\n\\section{x}",
       R"~(Paragraph(Word"a" Newline"\n" Command(LeadingComments(Comment"%c" Newline"\n") ControlWord"\section" BraceGroup(LBrace"{" Word"x" RBrace"}"))))~"},
      // Not a whole-line comment.
      {"a %c\n\\section{x}",
       R"~(Paragraph(Word"a" Whitespace" " Comment"%c" Newline"\n" Command(ControlWord"\section" BraceGroup(LBrace"{" Word"x" RBrace"}"))))~"},
      // After a blank line the comments go with the block environment, which
      // alone in its paragraph gets no Paragraph node.
      {"a\n\n%x\n%y\n\\begin{figure}b\\end{figure}\n\nc",
       R"~(Paragraph(Word"a") Newline"\n" Newline"\n" Environment(LeadingComments(Comment"%x" Newline"\n" Comment"%y" Newline"\n") Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"figure" RBrace"}")) Paragraph(Word"b") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"figure" RBrace"}"))) Newline"\n" Newline"\n" Paragraph(Word"c"))~"},
      // Only the comments after the last blank line lead.
      {"%x\n\n%y\n\\foo",
       R"~(Comment"%x" Newline"\n" Newline"\n" Paragraph(Command(LeadingComments(Comment"%y" Newline"\n") ControlWord"\foo")))~"},
      // Before the closing `\end` a comment is plain trivia outside paragraphs.
      {"\\begin{itemize}\n\\item a\n%c\n\\end{itemize}",
       R"~(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"itemize" RBrace"}")) Paragraph(Newline"\n" Command(ControlWord"\item") Whitespace" " Word"a") Newline"\n" Comment"%c" Newline"\n" End(ControlWord"\end" EnvironmentName(LBrace"{" Word"itemize" RBrace"}"))))~"},
      // A comment run before a word is plain.
      {"%c\nx", R"~(Paragraph(Comment"%c" Newline"\n" Word"x"))~"},
  });
}

TEST(GrammarContent, BlockEnvironmentsAndParagraphs) {
  check_cases({
      {"\\begin{center}x\\end{center} y",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"center" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"center" RBrace"}"))) Whitespace" " Word"y"))~"},
      {"y \\begin{center}x\\end{center}",
       R"~(Paragraph(Word"y" Whitespace" " Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"center" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"center" RBrace"}")))))~"},
      // Not in the built-in table: a paragraph of its own.
      {"\\begin{foo}x\\end{foo}",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"foo" RBrace"}")) Paragraph(Word"x") End(ControlWord"\end" EnvironmentName(LBrace"{" Word"foo" RBrace"}")))))~"},
  });
}

TEST(GrammarContent, StrayClosers) {
  check_cases({
      {"}", R"~(Paragraph(RBrace"}"))~", {{"unmatched `}`", 0, 1}}},
      {"a\\)", R"~(Paragraph(Word"a" ControlSymbol"\)"))~", {{"unmatched `\\)`", 1, 3}}},
      {"\\]", R"~(Paragraph(ControlSymbol"\]"))~", {{"unmatched `\\]`", 0, 2}}},
      // In code the closers are no error.
      {"\\newcommand{\\x}{\\)}",
       R"~(Paragraph(Command(ControlWord"\newcommand" BraceGroup(LBrace"{" Command(ControlWord"\x") RBrace"}") BraceGroup(LBrace"{" ControlSymbol"\)" RBrace"}"))))~"},
      {"\\ExplSyntaxOn \\) \\ExplSyntaxOff \\)",
       R"~(Paragraph(Command(ControlWord"\ExplSyntaxOn") Whitespace" " ControlSymbol"\)" Whitespace" " Command(ControlWord"\ExplSyntaxOff") Whitespace" " ControlSymbol"\)"))~",
       {{"unmatched `\\)`", 32, 34}}},
  });
}

TEST(GrammarContent, BeginWithoutLiteralNameGroup) {
  check_cases({
      {"\\begin x", R"~(Paragraph(Command(ControlWord"\begin") Whitespace" " Word"x"))~"},
      {"\\begin\n\n{x}",
       R"~(Paragraph(Command(ControlWord"\begin")) Newline"\n" Newline"\n" Paragraph(BraceGroup(LBrace"{" Word"x" RBrace"}")))~"},
      // A control sequence in the group: no name group, so the group is an
      // argument.
      {"\\begin{\\x}",
       R"~(Paragraph(Command(ControlWord"\begin" BraceGroup(LBrace"{" Command(ControlWord"\x") RBrace"}"))))~"},
      // A name group left open at the line end still counts.
      {"\\end{a\nb",
       R"~(Paragraph(End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" Newline"\n" Word"b"))))~",
       {{"`\\end` without matching `\\begin`", 0, 4}, {"unclosed environment name", 8, 8}}},
      // On an expl3 code line `\begin` is an ordinary command.
      {"\\ExplSyntaxOn\\begin{a}",
       R"~(Paragraph(Command(ControlWord"\ExplSyntaxOn") Command(ControlWord"\begin" BraceGroup(LBrace"{" Word"a" RBrace"}"))))~"},
  });
}

TEST(GrammarContent, SplitEnvironments) {
  check_cases({
      {"\\begin{a} x{\\begin{b}y}\\end{b}\\end{a}",
       R"~(Paragraph(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) Paragraph(Whitespace" " Word"x" BraceGroup(LBrace"{" Command(ControlWord"\begin" BraceGroup(LBrace"{" Word"b" RBrace"}")) Word"y" RBrace"}") Command(ControlWord"\end" BraceGroup(LBrace"{" Word"b" RBrace"}"))) End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))))~"},
      {"{\\begin{center}x}\\end{center}",
       R"~(Paragraph(BraceGroup(LBrace"{" Command(ControlWord"\begin" BraceGroup(LBrace"{" Word"center" RBrace"}")) Word"x" RBrace"}") Command(ControlWord"\end" BraceGroup(LBrace"{" Word"center" RBrace"}"))))~"},
      // Once an environment of that name is open, its `\end` closes it.
      {"{\\begin{a}}\\begin{a}\\end{a}",
       R"~(Paragraph(BraceGroup(LBrace"{" Command(ControlWord"\begin" BraceGroup(LBrace"{" Word"a" RBrace"}")) RBrace"}") Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"a" RBrace"}")) End(ControlWord"\end" EnvironmentName(LBrace"{" Word"a" RBrace"}")))))~"},
  });
}

}  // namespace
}  // namespace quorlix::test

namespace quorlix::test {
namespace {

TEST(GrammarContent, CodePositions) {
  check_cases({
      // The last switch before the token decides; documentation lines are
      // never code.
      {"\\ExplSyntaxOn\\)\\ExplSyntaxOff\\)\\ExplSyntaxOn\\)",
       R"~(Paragraph(Command(ControlWord"\ExplSyntaxOn") ControlSymbol"\)" Command(ControlWord"\ExplSyntaxOff") ControlSymbol"\)" Command(ControlWord"\ExplSyntaxOn") ControlSymbol"\)"))~",
       {{"unmatched `\\)`", 29, 31}}},
      {"\\ExplSyntaxOn\n%\\)\n\\)",
       R"~(Paragraph(Command(ControlWord"\ExplSyntaxOn") Newline"\n" DtxPercent"%" ControlSymbol"\)" Newline"\n" ControlSymbol"\)"))~",
       {{"unmatched `\\)`", 15, 17}}, dtx()},
  });
}

TEST(GrammarPeekGuardDeathTest, NonAdvancingLoopStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string_view text = "x";
  std::vector<Token> tokens{{text, SyntaxKind::Word}};
  parser::VerbatimDefinitions definitions;
  parser::ParserState state(tokens, definitions);
  state.pos = 0;
  EXPECT_DEATH(
      {
        for (;;) parser::peek(state);
      },
      "parser exceeded 15000000 peeks without consuming a token at position 0 \u2014 "
      "non-advancing loop");
}

}  // namespace
}  // namespace quorlix::test
