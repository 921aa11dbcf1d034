// The second pass is spared when the document's verbatim definitions act
// nowhere in the text: the result must be exactly that of two full passes
// (the reference road), whether the pass ran or not.
#include "semantic/define/verbatim_use.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "parser/lexer.h"
#include "semantic/parse_latex.h"
#include "syntax/kind.h"
#include "support/road_compare.h"
#include "support/utf16.h"

namespace quorlix::semantic {
namespace {

// The driver on every road against two full passes.
void expect_as_two_passes(const std::string& text, bool at_letter, bool dtx) {
  ASSERT_EQ(test::compare_parses(text, at_letter, dtx), "");
  if (!at_letter && !dtx) {
    const std::vector<std::uint16_t> units = test::to_utf16(text);
    ASSERT_EQ(test::compare_utf16(units.data(), units.size()), "");
  }
}

struct Case {
  const char* text;
  int passes_run;  // every text here defines something verbatim: passes is 2
  bool at_letter = false;
  bool dtx = false;
};

constexpr std::string_view kCommand = "\\newcommand{\\v}[1]{\\dospecials}";
constexpr std::string_view kEnvironment = "\\newenvironment{code}{\\dospecials}{}";

TEST(VerbatimUse, TheSecondPassRunsWhereADefinitionActs) {
  const Case cases[] = {
      // A command: its verbatim argument follows the declared one; used,
      // unused, used before it is defined, only named in a comment or in
      // verbatim text, or as the start of a longer name.
      {"\\newcommand{\\v}[1]{\\dospecials}\\v{a}{b%c}", 2},
      {"\\newcommand{\\v}[1]{\\dospecials}\\v{a} {b%c}", 2},
      {"\\newcommand{\\v}[1]{\\dospecials} text {\\vspace{1em}}", 1},
      {"\\v{a}{b}\\newcommand{\\v}[1]{\\dospecials}", 2},
      {"% \\v{a}{b}\n\\newcommand{\\v}[1]{\\dospecials}", 1},
      {"\\begin{verbatim}\\v{a}{b}\\end{verbatim}\\newcommand{\\v}[1]{\\dospecials}", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\verb|\\v{a}{b}|", 1},
      // Named, but without a verbatim argument to read: the declared one
      // alone, one across a line end, one that never closes, a delimited
      // one (which a document's command does not take).
      {"\\newcommand{\\v}[1]{\\dospecials}\\v{a%b}", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\v{a}\n{b}", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\v{a}{b", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\v{a}|b|", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\let\\w\\v", 1},
      // Right after a definer the lexer reads no verbatim command, also
      // across blanks, line ends and `{`; after another name it does.
      {"\\newcommand{\\v}[1]{\\dospecials}\\let\n\\v{a}{b}", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\def {\\v{a}{b}}", 1},
      {"\\newcommand{\\v}[1]{\\dospecials}\\let\\w\\v{a}{b}", 2},
      {"\\newcommand{\\v}[1]{\\dospecials}\\def x\\v{a}{b}", 2},
      // The name as the mode reads it: `@` is a letter in a package, `_`
      // and `:` in expl3 code.
      {"\\newcommand{\\v@x}[1]{\\dospecials}\\v@x{a}{b%}", 2, true},
      {"\\newcommand{\\v}[1]{\\dospecials}\\v@x{a}{b%}", 1, true},
      {"\\newcommand{\\v}[1]{\\dospecials}\\ExplSyntaxOn\\v_x:n{a}{b}", 1},
      // An environment, by `\begin{name}`, with blanks, spaced or split.
      {"\\newenvironment{code}{\\dospecials}{}\\begin{code}x%y\\end{code}", 2},
      {"\\newenvironment{code}{\\dospecials}{} \\section{code} \\end{code}", 1},
      {"\\begin{code}x\\end{code}\\newenvironment{code}{\\dospecials}{}", 2},
      {"\\newenvironment{code}{\\dospecials}{}\\begin {code}x\\end{code}", 2},
      {"\\newenvironment{code}{\\dospecials}{}\\begin%\n{code}x\\end{code}", 2},
      {"\\newenvironment{code}{\\dospecials}{}\\begin{ code }x\\end{code}", 2},
      {"\\newenvironment{code}{\\dospecials}{}\\begin{code\n}x\\end{code}", 2},
      {"\\newenvironment{code}{\\dospecials}{}\\begin{co%\nde}x\\end{code}", 1},
      {"\\newenvironment{code}{\\dospecials}{}\\begin{codex}x\\end{codex}", 1},
      {"\\newenvironment{code}{\\dospecials}{}% \\begin{code}\n", 1},
      {"\\newenvironment{code}{\\dospecials}{}\\begin{verbatim}\\begin{code}\\end{verbatim}", 1},
      // A built-in verbatim command redefined as an ordinary one: it acts
      // where the built-in one would have read a verbatim argument.
      {"\\newcommand{\\path}[1]{#1}\\path{a%b}", 2},
      {"\\newcommand{\\path}[1]{#1}\\path|a|", 1},
      {"\\newcommand{\\path}[1]{#1} text", 1},
      {"\\def\\url#1{#1}", 1},
      {"\\renewcommand\\url[1]{#1}\\url{x}", 2},
      {"\\renewcommand\\url[1]{#1}\\url|x|", 2},
      {"\\renewcommand\\url[1]{#1}\\url\n|x|", 1},
      // `\verb` keeps its own rule whatever the document defines.
      {"\\newcommand\\verb [1]{#1}\\verb|a%b|", 1},
      // Documented sources: the definition and its use on documentation lines.
      {"% \\newcommand{\\v}[1]{\\dospecials}\n% \\v{a}{b%c}\n", 2, false, true},
      {"% \\newcommand{\\v}[1]{\\dospecials}\n%<*x>\n\\v{a}{b}\n%</x>\n", 2, false, true},
      {"% \\newcommand{\\v}[1]{\\dospecials}\n%<*x>\n\\v\n%</x>\n", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TracedParse traced = parse_latex_traced(c.text, c.at_letter, c.dtx);
    EXPECT_EQ(traced.passes, 2);
    EXPECT_EQ(traced.passes_run, c.passes_run);
    expect_as_two_passes(c.text, c.at_letter, c.dtx);
    if (!c.at_letter && !c.dtx) {
      const ParsedSteps steps = parse_latex_steps(c.text);
      EXPECT_EQ(steps.passes, 2);
      EXPECT_EQ(steps.passes_run, c.passes_run);
      // The definitions are read without a whole tree, and a small text's
      // handle wants none.
      EXPECT_FALSE(steps.first_tree);
    }
  }
}

// A large text whose second pass is spared: its definitions are read off
// the steps where the runs around the definers are a small part of it, and
// off its whole first tree, kept for the handle, where they are not (a body
// that runs to the end, definers by the thousand).
TEST(VerbatimUse, ALargeTextWithASparedPassKeepsTheFirstTreeItWrote) {
  std::string filler;
  for (int i = 0; i < 40000; ++i) filler += "x {y} ";
  std::string definers;
  for (int i = 0; i < 8000; ++i) definers += "\\def\\a{x}\n";
  const struct {
    std::string text;
    bool whole_tree;
  } cases[] = {
      {"\\newenvironment{code}{\\dospecials}{}\n" + filler, false},
      {"\\newenvironment{code}{\\dospecials}{" + filler + "}", true},
      {"\\newenvironment{code}{\\dospecials}{}\n" + definers + filler, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const ParsedSteps steps = parse_latex_steps(c.text);
    EXPECT_EQ(steps.passes, 2);
    EXPECT_EQ(steps.passes_run, 1);
    ASSERT_EQ(static_cast<bool>(steps.first_tree), c.whole_tree);
    if (c.whole_tree) {
      EXPECT_EQ(test::compare_green(steps.first_tree.node(), parse_latex(c.text).root.node()), "");
    }
  }
}

// Where only environments are defined, the driver reads the tokens at the
// text's `\begin`s alone: a use after many of them, in a comment, in another
// environment's verbatim body, or not at all.
TEST(VerbatimUse, AnEnvironmentUsedAfterManyBegins) {
  std::string filler;
  for (int i = 0; i < 3000; ++i) filler += "x \\begin{box}y \\begingroup\\begin@z\\end{box} % \\begin{code}\n";
  const std::string definition = "\\newenvironment{code}{\\dospecials}{}\n";
  const struct {
    std::string text;
    int passes_run;
  } cases[] = {
      {definition + filler + "\\begin{code}%\n\\end{code}", 2},
      {definition + filler + "\\begin {code}%\n\\end{code}", 2},
      {definition + filler + "\\begin{verbatim}\\begin{code}\\end{verbatim}", 1},
      {definition + filler, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(c.text.size() - 40));
    const ParsedSteps steps = parse_latex_steps(c.text);
    EXPECT_EQ(steps.passes, 2);
    EXPECT_EQ(steps.passes_run, c.passes_run);
    EXPECT_EQ(parse_latex_traced(c.text, false, false).passes_run, c.passes_run);
    expect_as_two_passes(c.text, false, false);
  }
}

TEST(VerbatimUse, NothingDefinedActsNowhere) {
  const parser::VerbatimDefinitions none;
  const std::string text = "\\v{a} \\begin{code}";
  const base::Vec<parser::Token> tokens = parser::lex(text, none, false, false);
  EXPECT_FALSE(define::verbatim_definitions_used(text, tokens, none));
  parser::VerbatimDefinitions only_verb;
  only_verb.overridden_commands.insert(base::SmallString("verb"));
  EXPECT_FALSE(define::verbatim_definitions_used(text, tokens, only_verb));
}

// Each of these is a definer to the lexer: right after it, and after blanks
// and a `{`, a built-in verbatim command is read as an ordinary one.
TEST(VerbatimUse, TheDefinersAreTheLexers) {
  const parser::VerbatimDefinitions none;
  for (const char* definer :
       {"\\def", "\\edef", "\\gdef", "\\xdef", "\\let", "\\newcommand", "\\renewcommand",
        "\\providecommand", "\\DeclareRobustCommand", "\\NewDocumentCommand",
        "\\RenewDocumentCommand", "\\ProvideDocumentCommand", "\\DeclareDocumentCommand"}) {
    SCOPED_TRACE(definer);
    const std::string text = std::string(definer) + " \n{\\url{%}";
    bool verbatim = false;
    for (const parser::Token& t : parser::lex(text, none, false, false)) {
      verbatim = verbatim || t.kind == syntax::SyntaxKind::InlineVerbatim;
    }
    EXPECT_FALSE(verbatim);
    // The same text with the command defined as verbatim-like is spared.
    parser::VerbatimDefinitions defined;
    defined.commands.insert_or_assign(base::SmallString("url"), parser::VerbatimDefinitions::ArgList{});
    EXPECT_FALSE(define::verbatim_definitions_used(text, parser::lex(text, none, false, false), defined));
  }
}

// Texts assembled at random from definitions, their uses and the pieces
// that change how a name is read, in every lexer mode.
TEST(VerbatimUse, AssembledTextsGiveTheResultOfTwoPasses) {
  const std::vector<std::string_view> pieces = {
      kCommand, kEnvironment, "\\newcommand{\\path}[1]{#1}", "\\def\\url#1{#1}",
      "\\def\\w@x#1{\\catcode`\\%=12}", "\\v{a}{b%c}", "\\v", "\\v@x{%}", "\\w@x{a%}", "{a}", "\\path{a%b}",
      "\\url{%}", "\\begin{code}", "\\begin {code}", "\\begin{ code}", "\\end{code}",
      "\\begin{verbatim}", "\\end{verbatim}", "\\verb|", "|", "\\MakeShortVerb{\\|}",
      "\\DeleteShortVerb{\\|}", "\\def", "\\let", "\\newcommand", "\\relax", " ", "\n", "{", "}",
      "[", "]", "%", "% x\n", "@", "_", ":", "\\makeatletter", "\\makeatother", "\\ExplSyntaxOn",
      "\\ExplSyntaxOff", "\\begin{lstlisting}[", "\\end{lstlisting}", "%<*a>", "\n%", "\\\\",
      "\\catcode", "`", "\\string", "$", "\\begin{macro}{", "%    \\begin{macrocode}\n",
      "%    \\end{macrocode}\n"};
  std::mt19937 rng(20261228);
  int spared = 0;
  int ran = 0;
  for (int i = 0; i < 2500; ++i) {
    std::string text;
    for (std::size_t n = 2 + rng() % 24; n > 0; --n) text += pieces[rng() % pieces.size()];
    SCOPED_TRACE(text);
    for (int options = 0; options < 3; ++options) {
      const bool at_letter = options == 1;
      const bool dtx = options == 2;
      const TracedParse traced = parse_latex_traced(text, at_letter, dtx);
      if (traced.passes == 2) (traced.passes_run == 2 ? ran : spared) += 1;
      expect_as_two_passes(text, at_letter, dtx);
    }
  }
  // Both outcomes are common among these texts.
  EXPECT_GT(spared, 300);
  EXPECT_GT(ran, 300);
}

}  // namespace
}  // namespace quorlix::semantic
