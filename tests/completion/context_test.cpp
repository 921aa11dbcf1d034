// The completion context: the command check, the walk up to the nearest
// group, the argument rules in their order, and the three prefix forms.
#include "completion/context.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "semantic/parse_latex.h"

namespace quorlix::completion {
namespace {

using K = ContextKind;

// `|` marks the cursor; it is taken out of the text before parsing.
struct Cursor {
  std::string text;
  std::uint32_t offset;
};

Cursor split_cursor(std::string_view marked) {
  std::size_t at = marked.find('|');
  EXPECT_NE(at, std::string_view::npos) << marked;
  std::string text(marked.substr(0, at));
  text += marked.substr(at + 1);
  return {text, static_cast<std::uint32_t>(at)};
}

CompletionContext context_at(std::string_view text, std::size_t offset) {
  ParsedDocument doc = semantic::parse_latex(text);
  base::TreeView view(doc.root);
  return completion_context(view.root(), offset);
}

CompletionContext context_of(std::string_view marked) {
  Cursor c = split_cursor(marked);
  return context_at(c.text, c.offset);
}

std::string describe(const CompletionContext& c) {
  std::string out = std::to_string(static_cast<int>(c.kind)) + " \"" + std::string(c.prefix) + "\"";
  if (c.is_end) out += " end";
  out += " file " + std::to_string(static_cast<int>(c.file_kind));
  out += " family " + std::to_string(static_cast<int>(c.family));
  for (const auto& v : c.values) out += " " + std::string(v.view());
  return out;
}

CompletionContext expect(K kind, std::string_view prefix) {
  CompletionContext c;
  c.kind = kind;
  c.prefix = base::to_string(prefix);
  return c;
}

CompletionContext expect_file(K kind, std::string_view prefix, FileRefKind file_kind) {
  CompletionContext c = expect(kind, prefix);
  c.file_kind = file_kind;
  return c;
}

struct Case {
  std::string_view marked;
  CompletionContext want;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(describe(context_of(c.marked)), describe(c.want)) << c.marked;
  }
}

TEST(CompletionContext, CommandNames) {
  CompletionContext env_end = expect(K::Environment, "ite");
  env_end.is_end = true;
  run({
      {"\\sec|", expect(K::Command, "sec")},
      {"\\se|c", expect(K::Command, "se")},
      {"\\|sec", expect(K::Command, "")},  // only the backslash typed so far
      {"|\\sec", {}},                        // before the backslash: nothing is typed
      {"\\sec| more", expect(K::Command, "sec")},
      {"\\|", expect(K::Command, "")},        // a lone backslash at the end of the text
      {"a \\|", expect(K::Command, "")},
      {"\\\\|", {}},                          // `\\` is a control symbol, not a backslash
      {"\\,|", {}},
      // A command typed inside an argument is a command, not the argument.
      {"\\textbf{\\ci|", expect(K::Command, "ci")},
      {"\\ref{\\ci|}", expect(K::Command, "ci")},
      // `\begin` itself, before its group.
      {"\\begin|{x}", expect(K::Command, "begin")},
  });
}

TEST(CompletionContext, EnvironmentNames) {
  CompletionContext end_ite = expect(K::Environment, "ite");
  end_ite.is_end = true;
  run({
      {"\\begin{ite|", expect(K::Environment, "ite")},
      {"\\end{ite|", end_ite},
      {"\\begin{itemize} x \\end{ite|", end_ite},
      {"\\begin{|", expect(K::Environment, "")},
      {"\\begin{it|emize}", expect(K::Environment, "it")},
      {"\\begin{itemize}|", expect(K::Environment, "itemize")},  // left token: the `}`
      // The environment prefix is raw: white space after `{` stays.
      {"\\begin{ ite|", expect(K::Environment, " ite")},
      // A group after the environment name is an argument of `\begin`, not a
      // command's.
      {"\\begin{tabular}{l|", {}},
      // Inside the name every token is text, math shifts included.
      {"\\begin{a$x|$", expect(K::Environment, "a$x")},
  });
}

TEST(CompletionContext, KeysAndTheirPrefixForms) {
  run({
      // Every reference command takes a list prefix.
      {"\\ref{a,b|", expect(K::Label, "b")},
      {"\\cref{sec:a, sec:m|", expect(K::Label, "sec:m")},
      {"\\eqref{|", expect(K::Label, "")},
      {"\\ref{ab|}", expect(K::Label, "ab")},
      {"\\ref{a|b}", expect(K::Label, "a")},
      // Comments and line ends are text of the prefix like any other token.
      {"\\ref{a % c\nb|", expect(K::Label, "a % c\nb")},
      // A child node adds nothing and is passed on the way up.
      {"\\ref{a\\\\|b", expect(K::Label, "a")},
      {"\\cite[p. 3]{ke|", expect(K::CitationKey, "ke")},
      {"\\cite[p. |3]{ke", {}},  // bracket groups are not arguments
      {"\\cite{a}|", expect(K::CitationKey, "a")},  // left token: the closing brace
      {"\\cite{a}| b", expect(K::CitationKey, "a")},
      {"\\parencite{x,  y|", expect(K::CitationKey, "y")},
      {"\\Citeauthor{k|", expect(K::CitationKey, "k")},
      {"\\cite{$a|$}", expect(K::CitationKey, "")},
      // The walk stops at the first group.
      {"\\cite{{a|", {}},
      {"\\gls{ac|", expect(K::GlossaryKey, "ac")},
      {"\\acrshort{x|", expect(K::GlossaryKey, "x")},
      // Glossary keys are trimmed, not split.
      {"\\gls{ a,b|", expect(K::GlossaryKey, "a,b")},
      // Only the first argument holds keys.
      {"\\ref{a}{b|", {}},
      {"\\gls{a}{b|", {}},
  });
}

TEST(CompletionContext, PathsPackagesColoursAndLibraries) {
  CompletionContext pgf = expect(K::TikzLibrary, "sha");
  pgf.family = LibraryFamily::Pgf;
  run({
      {"\\input{chap/|", expect_file(K::FilePath, "chap/", FileRefKind::TexSource)},
      {"\\include{ chap|", expect_file(K::FilePath, " chap", FileRefKind::TexSource)},  // raw
      {"\\subfile{a,b|", expect_file(K::FilePath, "a,b", FileRefKind::TexSource)},
      {"\\import{dir/}{fi|", expect_file(K::FilePath, "fi", FileRefKind::TexSource)},
      {"\\subimport{dir/}{fi|", expect_file(K::FilePath, "fi", FileRefKind::TexSource)},
      {"\\import{di|r/}{fi}", {}},
      {"\\bibliography{refs|", expect_file(K::FilePath, "refs", FileRefKind::Bibliography)},
      {"\\addbibresource{a.bib|", expect_file(K::FilePath, "a.bib", FileRefKind::Bibliography)},
      {"\\includegraphics[width=3cm]{fig|",
       expect_file(K::FilePath, "fig", FileRefKind::Graphics)},
      {"\\usepackage[utf8]{amsmath, ams|",
       expect_file(K::PackageName, "ams", FileRefKind::Package)},
      {"\\RequirePackage{x|", expect_file(K::PackageName, "x", FileRefKind::Package)},
      {"\\documentclass{art|", expect_file(K::PackageName, "art", FileRefKind::Class)},
      {"\\LoadClass{b|", expect_file(K::PackageName, "b", FileRefKind::Class)},
      {"\\LoadClassWithOptions{ b|", expect_file(K::PackageName, "b", FileRefKind::Class)},
      {"\\color{re|", expect(K::ColorName, "re")},
      {"\\textcolor{ re|}{text}", expect(K::ColorName, "re")},
      {"\\textcolor{red}{te|", {}},
      {"\\pagecolor{x|", expect(K::ColorName, "x")},
      {"\\colorbox{x|", expect(K::ColorName, "x")},
      {"\\fcolorbox{re|", expect(K::ColorName, "re")},
      {"\\fcolorbox{red}{bl|", expect(K::ColorName, "bl")},
      {"\\fcolorbox{red}{blue}{te|", {}},
      {"\\colorlet{x}{re|", expect(K::ColorName, "re")},
      {"\\colorlet{re|", {}},
      {"\\definecolor{mine}{rg|", expect(K::ColorModel, "rg")},
      {"\\providecolor{mine}{ rg|", expect(K::ColorModel, "rg")},
      {"\\definecolor{mi|", {}},
      {"\\usetikzlibrary{arrows, ca|", expect(K::TikzLibrary, "ca")},
      {"\\usepgflibrary{sha|", pgf},
      {"\\usetikzlibrary{a}{b|", {}},
      // Names compare exactly.
      {"\\Input{chap|", {}},
      {"\\UsePackage{x|", {}},
  });
}

TEST(CompletionContext, AllowedArgumentValues) {
  CompletionContext pagestyle = expect(K::ArgumentValue, "pl");
  for (std::string_view v : {"empty", "plain", "headings", "myheadings"}) {
    pagestyle.values.push_back(v);
  }
  CompletionContext fontseries = expect(K::ArgumentValue, "");
  for (std::string_view v : {"m", "b", "bx", "sb", "c", "l"}) fontseries.values.push_back(v);
  run({
      {"\\pagestyle{pl|", pagestyle},
      {"\\pagestyle{ pl|", pagestyle},  // trimmed
      {"\\fontseries{|", fontseries},
      {"\\pagestyle{plain}{x|", {}},  // no values for argument 1
      {"\\Pagestyle{pl|", {}},
      {"\\section{Intro|", {}},
  });
}

TEST(CompletionContext, PlacesWithoutContext) {
  run({
      {"plain text|", {}},
      {"|plain", {}},
      {"\\section|{Intro}", expect(K::Command, "section")},
      {"\\section{Intro}|", {}},
      {"% \\ref{a|", {}},
      {"\\verb+\\ref{a|+", {}},
      {"$x + \\ref{a|}$", expect(K::Label, "a")},
  });
  // An empty document has no token at all.
  EXPECT_EQ(context_at("", 0).kind, K::NoContext);
}

TEST(CompletionContext, OnlyTheRightTokenGivesAContext) {
  // Between `]` (in a bracket group of the command) and `{`: the left token
  // gives nothing, the right one opens the key argument.
  run({
      {"\\cite[x]|{k}", expect(K::CitationKey, "")},
      {"\\ref[x]|{k}", expect(K::Label, "")},
      {"x |\\ref", {}},
  });
}

TEST(CompletionContext, OffsetsInsideCharactersKeepTheWholeToken) {
  // "é" is two bytes; an offset between them keeps the whole word.
  const std::string text = "\\ref{\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(describe(context_at(text, 6)), describe(expect(K::Label, "\xC3\xA9t\xC3\xA9")));
  EXPECT_EQ(describe(context_at(text, 7)), describe(expect(K::Label, "\xC3\xA9")));
  EXPECT_EQ(describe(context_at(text, text.size())), describe(expect(K::Label, text.substr(5))));
}

TEST(GroupTextBefore, TokensBeforeTheOffset) {
  ParsedDocument doc = semantic::parse_latex("\\cite{ab {c} d}");
  base::TreeView view(doc.root);
  base::SyntaxNode group = view.root().first_child().first_child().last_child();
  struct Case {
    std::uint32_t offset;
    std::string_view text;
  };
  const Case cases[] = {
      {5, ""},       // before the `{`
      {6, ""},       // after it: braces add nothing
      {7, "a"},      // inside `ab`
      {8, "ab"},
      {12, "ab "},   // the nested group adds nothing
      {14, "ab  d"},
      {15, "ab  d"},  // the closing brace adds nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(group_text_before(group, c.offset)), c.text) << c.offset;
  }
}

TEST(Prefixes, ThreeForms) {
  struct Case {
    std::string_view raw, trimmed, list;
  };
  const Case cases[] = {
      {"", "", ""},
      {"  ab", "ab", "ab"},
      {"a, b", "a, b", "b"},
      {"a,b,", "a,b,", ""},
      {"\xE2\x80\x83x", "x", "x"},  // an em space is white space too
      {"a,\n\tb c", "a,\n\tb c", "b c"},
      {"x ", "x ", "x "},  // only leading white space goes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_prefix(c.raw), c.raw);
    EXPECT_EQ(trimmed_prefix(c.raw), c.trimmed) << c.raw;
    EXPECT_EQ(list_prefix(c.raw), c.list) << c.raw;
  }
}

TEST(Classifiers, ColourModelsAndLibraries) {
  EXPECT_TRUE(is_color_model_argument("definecolor", 1));
  EXPECT_TRUE(is_color_model_argument("providecolor", 1));
  EXPECT_FALSE(is_color_model_argument("definecolor", 0));
  EXPECT_FALSE(is_color_model_argument("definecolor", 2));
  EXPECT_FALSE(is_color_model_argument("colorlet", 1));
  EXPECT_FALSE(is_color_model_argument("DefineColor", 1));
  EXPECT_EQ(tikz_library_command("usetikzlibrary"), LibraryFamily::Tikz);
  EXPECT_EQ(tikz_library_command("usepgflibrary"), LibraryFamily::Pgf);
  EXPECT_EQ(tikz_library_command("usetikzlibraries"), std::nullopt);
  EXPECT_EQ(tikz_library_command(""), std::nullopt);
}

}  // namespace
}  // namespace quorlix::completion
