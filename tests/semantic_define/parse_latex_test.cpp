// The two-pass driver on texts: when a second pass runs, and what the
// document's own verbatim definitions change in it.
#include "semantic/parse_latex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tree_notation.h"
#include "syntax/kind.h"

namespace quorlix::semantic {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The tokens of a tree in text order, as `Kind"text"`.
std::string tokens_of(const base::GreenRoot& root) {
  base::TreeView view(root);
  std::string out;
  base::PreorderWithTokens walk(view.root());
  while (auto step = walk.next()) {
    if (step->event != base::WalkEvent::Enter || !step->element.is_token()) continue;
    if (!out.empty()) out += ' ';
    out += test::render(step->element);
  }
  return out;
}

std::vector<std::string> messages(const ParsedDocument& document) {
  std::vector<std::string> out;
  for (const ParseError& e : document.errors) out.emplace_back(e.message);
  return out;
}

TEST(ParseLatex, ASecondPassRunsOnlyWhenTheLexingWouldDiffer) {
  const std::pair<const char*, int> cases[] = {
      {"", 1},
      {"ab cd\n\nef", 1},
      {"\\verb|x| \\path{a%b} \\begin{verbatim}}\\end{verbatim}", 1},
      {"\\newcommand{\\foo}{bar}", 1},
      {"\\newcommand{\\foo}[2]{#1 and #2}\\def\\bar#1{#1}", 1},
      // Verbatim-like, but without arguments: never verbatim.
      {"\\newcommand{\\v}{\\dospecials}", 1},
      // Keeps the built-in signature: recorded nowhere.
      {"\\renewcommand{\\section}{\\@startsection{section}{1}{0pt}{1ex}{1ex}{\\bf}}", 1},
      {"\\newcommand{\\path}[1]{#1}", 2},
      {"\\def\\url#1{#1}", 2},
      {"\\newcommand{\\v}[1]{\\dospecials}", 2},
      {"\\newenvironment{code}{\\dospecials}{}", 2},
      {"\\NewDocumentEnvironment{code}{}{\\catcode`\\%=12}{}", 2},
  };
  for (const auto& [text, passes] : cases) {
    EXPECT_EQ(parse_latex_traced(text, false, false).passes, passes) << text;
  }
}

TEST(ParseLatex, ARedefinedBuiltinVerbatimCommandIsLexedAsAnOrdinaryOne) {
  TracedParse builtin = parse_latex_traced("\\path{a%b}", false, false);
  EXPECT_EQ(builtin.passes, 1);
  EXPECT_EQ(test::render(builtin.document.root),
            R"(Root(Paragraph(Command(ControlWord"\path" InlineVerbatim"{a%b}"))))");

  TracedParse redefined = parse_latex_traced("\\newcommand{\\path}[1]{#1}\n\\path{a%b}", false, false);
  EXPECT_EQ(redefined.passes, 2);
  EXPECT_EQ(test::render(redefined.document.root),
            R"(Root(Paragraph(Command(ControlWord"\newcommand" BraceGroup(LBrace"{" )"
            R"(Command(ControlWord"\path") RBrace"}") BracketGroup(LBracket"[" Word"1" RBracket"]") )"
            R"(BraceGroup(LBrace"{" Hash"#" Word"1" RBrace"}")) Newline"\n" )"
            R"(Command(ControlWord"\path" BraceGroup(LBrace"{" Word"a" Comment"%b}")))))");
  EXPECT_THAT(messages(redefined.document), ElementsAre("unclosed `{`"));
}

TEST(ParseLatex, ThereIsNeverAThirdPass) {
  // Only the second tree shows the definition of \x, inside what the first
  // pass read as the verbatim argument of the built-in \path.
  const char* text =
      "\\newcommand{\\path}[1]{#1}\n"
      "\\path{\\newcommand{\\x}[1]{\\dospecials}}\n"
      "\\x{y}{a%b}\n";
  TracedParse traced = parse_latex_traced(text, false, false);
  EXPECT_EQ(traced.passes, 2);
  std::string tokens = tokens_of(traced.document.root);
  EXPECT_THAT(tokens, HasSubstr(R"(ControlWord"\x" LBrace"{" Word"y" RBrace"}" LBrace"{" Word"a" Comment"%b}")"));
  EXPECT_THAT(tokens, Not(HasSubstr("InlineVerbatim")));
}

TEST(ParseLatex, ADocumentVerbatimEnvironmentHasOneBodyToken) {
  // The first pass reads the body as text and reports the stray brace; that
  // error goes with the first tree.
  TracedParse traced =
      parse_latex_traced("\\newenvironment{code}{\\dospecials}{}\n\\begin{code} }% \\end{code}", false, false);
  EXPECT_EQ(traced.passes, 2);
  EXPECT_EQ(test::render(traced.document.root),
            R"(Root(Paragraph(Command(ControlWord"\newenvironment" BraceGroup(LBrace"{" Word"code" RBrace"}") )"
            R"(BraceGroup(LBrace"{" Command(ControlWord"\dospecials") RBrace"}") BraceGroup(LBrace"{" RBrace"}")) )"
            R"(Newline"\n" Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"code" RBrace"}")) )"
            R"(VerbatimBody" }% " End(ControlWord"\end" EnvironmentName(LBrace"{" Word"code" RBrace"}"))))))");
  EXPECT_THAT(traced.document.errors, IsEmpty());

  // Declared arguments come before the body: \begin{listing}[opt]{name}.
  TracedParse with_args = parse_latex_traced(
      "\\newenvironment{listing}[2][x]{\\@makeother\\%}{}\n\\begin{listing}[a]{b}%}\n\\end{listing}",
      false, false);
  EXPECT_THAT(tokens_of(with_args.document.root),
              HasSubstr(R"(ControlWord"\begin" LBrace"{" Word"listing" RBrace"}" LBracket"[" Word"a" )"
                        R"(RBracket"]" LBrace"{" Word"b" RBrace"}" VerbatimBody"%}\n" ControlWord"\end")"));
}

TEST(ParseLatex, ADeclaredArgumentComesBeforeTheVerbatimArgument) {
  const char* definition = "\\newcommand{\\name}[1]{\\begingroup\\catcode`\\%=12 \\relax}\n";
  TracedParse both = parse_latex_traced(std::string(definition) + "\\name{x}{y%}\n", false, false);
  EXPECT_EQ(both.passes, 2);
  EXPECT_THAT(tokens_of(both.document.root),
              HasSubstr(R"(Newline"\n" ControlWord"\name" LBrace"{" Word"x" RBrace"}" InlineVerbatim"{y%}" Newline"\n")"));
  EXPECT_THAT(test::render(both.document.root),
              HasSubstr(R"(Command(ControlWord"\name" BraceGroup(LBrace"{" Word"x" RBrace"}") InlineVerbatim"{y%}"))"));

  // With nothing after the declared argument on its line, the text is
  // ordinary.
  TracedParse short_line = parse_latex_traced(std::string(definition) + "\\name{x}\n{y}", false, false);
  EXPECT_THAT(tokens_of(short_line.document.root),
              HasSubstr(R"(ControlWord"\name" LBrace"{" Word"x" RBrace"}" Newline"\n" LBrace"{" Word"y" RBrace"}")"));
}

TEST(ParseLatex, DefinitionsThatChainThroughThreeCommands) {
  // \a takes an argument, then a verbatim one: it reaches the character code
  // change through \b and \c, in any order of definition.
  const char* text =
      "\\newcommand{\\c}{\\let\\do\\@makeother\\dospecials}\n"
      "\\newcommand{\\a}[1]{\\b{#1}}\n"
      "\\def\\b{\\c}\n"
      "\\a{x}{50%}\n";
  TracedParse traced = parse_latex_traced(text, false, false);
  EXPECT_EQ(traced.passes, 2);
  EXPECT_THAT(tokens_of(traced.document.root), HasSubstr(R"(ControlWord"\a" LBrace"{" Word"x" RBrace"}" InlineVerbatim"{50%}")"));

  // Broken at the last link, nothing is verbatim.
  TracedParse broken = parse_latex_traced(
      "\\newcommand{\\c}{\\relax}\n\\newcommand{\\a}[1]{\\b{#1}}\n\\def\\b{\\c}\n\\a{x}{50%}\n", false, false);
  EXPECT_EQ(broken.passes, 1);
  EXPECT_THAT(tokens_of(broken.document.root), HasSubstr(R"(Word"50" Comment"%}")"));
}

TEST(ParseLatex, DefinitionsNestedInOtherDefinitionsCount) {
  const char* text =
      "\\newcommand{\\setup}{\\newcommand{\\inner}[1]{\\dospecials}"
      "\\newenvironment{box}{\\inner}{}}\n"
      "\\inner{x}{a%b}\n\\begin{box}%}\\end{box}";
  TracedParse traced = parse_latex_traced(text, false, false);
  EXPECT_EQ(traced.passes, 2);
  std::string tokens = tokens_of(traced.document.root);
  EXPECT_THAT(tokens, HasSubstr(R"(ControlWord"\inner" LBrace"{" Word"x" RBrace"}" InlineVerbatim"{a%b}")"));
  EXPECT_THAT(tokens, HasSubstr(R"(Word"box" RBrace"}" VerbatimBody"%}" ControlWord"\end")"));
}

TEST(ParseLatex, BothPassesUseTheLexerOptions) {
  // With `@` a letter, \my@v is one control word in both passes.
  const char* text = "\\newcommand{\\my@v}[1]{\\dospecials}\n\\my@v{x}{a%b}";
  TracedParse package = parse_latex_traced(text, true, false);
  EXPECT_EQ(package.passes, 2);
  EXPECT_THAT(tokens_of(package.document.root), HasSubstr(R"(ControlWord"\my@v" LBrace"{" Word"x" RBrace"}" InlineVerbatim"{a%b}")"));

  // As a document, the definition is one of \my, which \my@v does not use.
  TracedParse document = parse_latex_traced(text, false, false);
  EXPECT_EQ(document.passes, 2);
  EXPECT_THAT(tokens_of(document.document.root), Not(HasSubstr("InlineVerbatim")));

  // In a documented source the code lines read `@` as a letter.
  const char* dtx =
      "%    \\begin{macrocode}\n\\newcommand{\\my@v}[1]{\\dospecials}\n\\my@v{x}{a%b}\n"
      "%    \\end{macrocode}\n";
  TracedParse documented = parse_latex_traced(dtx, false, true);
  EXPECT_EQ(documented.passes, 2);
  EXPECT_THAT(tokens_of(documented.document.root), HasSubstr(R"(ControlWord"\my@v" LBrace"{" Word"x" RBrace"}" InlineVerbatim"{a%b}")"));
  EXPECT_THAT(tokens_of(parse_latex(dtx).root), Not(HasSubstr("InlineVerbatim")));
}

TEST(ParseLatex, TheDocumentDriverIsTheDriverWithBothOptionsOff) {
  const char* texts[] = {
      "",
      "plain text with a stray }",
      "\\newcommand{\\path}[1]{#1}\n\\path{a%b}",
      "\\newenvironment{code}{\\dospecials}{}\n\\begin{code}}\\end{code}",
      "\\makeatletter\\newcommand{\\a@b}[1]{\\@sanitize}\\a@b{%}",
  };
  for (const char* text : texts) {
    ParsedDocument a = parse_latex(text);
    ParsedDocument b = parse_latex_with_options(text, false, false);
    TracedParse c = parse_latex_traced(text, false, false);
    EXPECT_EQ(test::render(a.root), test::render(b.root)) << text;
    EXPECT_EQ(test::render(a.root), test::render(c.document.root)) << text;
    EXPECT_EQ(messages(a), messages(b)) << text;
    EXPECT_EQ(a.root.text(), text);
  }
}

}  // namespace
}  // namespace quorlix::semantic
