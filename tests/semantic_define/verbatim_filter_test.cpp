// The token test that spares most texts the walk of their first tree: it
// turns a text away only when the walk would find no verbatim definition.
#include "semantic/define/verbatim_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "semantic/define/document_signatures.h"
#include "semantic/parse_latex.h"
#include "support/texlive_cache.h"

namespace quorlix::semantic {
namespace {

using parser::Token;
using syntax::SyntaxKind;

// The first pass of a text, with its tokens.
struct FirstPass {
  ParsedDocument document;
  base::Vec<Token> tokens;
};

FirstPass first_pass(std::string_view text, bool at_letter, bool dtx) {
  FirstPass pass;
  const parser::VerbatimDefinitions none;
  pass.document = parser::parse_pass(text, none, at_letter, dtx, pass.tokens);
  return pass;
}

bool defines(const FirstPass& pass) {
  base::TreeView view(pass.document.root);
  return !collect_verbatim_definitions(view.root()).empty();
}

bool filter(const FirstPass& pass) { return define::tokens_may_hold_verbatim_definitions(pass.tokens); }

// The grammar's brace groups end no later than the `}` that matches their
// `{` by count, unless they hold a `\begin{name}` and are no argument of a
// definer of the `\newcommand` families (or of `\def\@`). The filter rests on this; the
// first fault found, or "".
std::string group_bound_fault(const FirstPass& pass) {
  const base::Vec<Token>& tokens = pass.tokens;
  if (tokens.empty()) return "";
  const char* base = tokens.front().data;
  const auto size = static_cast<std::uint32_t>(tokens.back().data + tokens.back().size - base);
  // By the byte offset of each `{`: the end of its counted group, and
  // whether a `\begin` lies inside.
  struct Counted {
    std::uint32_t end;
    bool begin;
  };
  std::vector<Counted> by_offset(size + 1, Counted{0, false});
  std::vector<std::uint32_t> open;
  std::vector<std::uint32_t> begins;
  // A `\begin` with a name group that holds no command, brace or `#`
  // before its `}` or the line's end: the grammar may start an environment.
  auto literal_begin = [&tokens](std::size_t i) {
    std::size_t j = i + 1;
    while (j < tokens.size() && syntax::is_trivia(tokens[j].kind)) ++j;
    if (j == tokens.size() || tokens[j].kind != SyntaxKind::LBrace) return false;
    for (++j; j < tokens.size(); ++j) {
      const SyntaxKind k = tokens[j].kind;
      if (k == SyntaxKind::RBrace || k == SyntaxKind::Newline) return true;
      if (k == SyntaxKind::ControlWord || k == SyntaxKind::ControlSymbol || k == SyntaxKind::LBrace ||
          k == SyntaxKind::Hash) {
        return false;
      }
    }
    return true;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const auto at = static_cast<std::uint32_t>(t.data - base);
    if (t.kind == SyntaxKind::LBrace) open.push_back(at);
    if (t.kind == SyntaxKind::ControlWord && t.text() == "\\begin" && literal_begin(i)) begins.push_back(at);
    if (t.kind == SyntaxKind::RBrace && !open.empty()) {
      by_offset[open.back()].end = at + 1;
      open.pop_back();
    }
  }
  for (std::uint32_t at : open) by_offset[at].end = size;
  for (std::uint32_t at = 0; at <= size; ++at) {
    if (by_offset[at].end == 0) continue;
    auto it = std::upper_bound(begins.begin(), begins.end(), at);
    by_offset[at].begin = it != begins.end() && *it < by_offset[at].end;
  }
  base::TreeView view(pass.document.root);
  std::string fault;
  base::for_each_node_preorder(view.root(), [&](base::SyntaxNode node) {
    if (!fault.empty() || syntax::syntax_kind_from_raw(node.raw_kind()) != SyntaxKind::BraceGroup) return;
    const base::TextRange range = node.range();
    const Counted& counted = by_offset[range.start];
    // An argument of a `\newcommand`-family definer, or of `\def\@`.
    bool code_argument = false;
    base::SyntaxNode parent = node.parent();
    if (syntax::syntax_kind_from_raw(parent.raw_kind()) == SyntaxKind::Command) {
      std::optional<define::DefinitionKind> kind;
      for (base::SyntaxElement e = parent.first_child_or_token(); e; e = e.next_sibling_or_token()) {
        if (!e.is_token()) continue;
        const SyntaxKind k = syntax::syntax_kind_from_raw(e.raw_kind());
        if (!kind && k == SyntaxKind::ControlWord) {
          kind = define::definition_kind(e.as_token().text().substr(1));
          if (!kind) break;
          code_argument = *kind != define::DefinitionKind::Def;
        } else if (kind && k == SyntaxKind::ControlSymbol) {
          code_argument = true;
        }
      }
    }
    if ((!counted.begin || code_argument) && range.end > counted.end) {
      fault = "group at " + std::to_string(range.start) + " ends at " + std::to_string(range.end) +
              ", its counted group at " + std::to_string(counted.end);
    }
  });
  return fault;
}

TEST(VerbatimFilter, SaysYesToEveryKindOfVerbatimDefinition) {
  const char* cases[] = {
      // Commands with arguments whose body changes character codes.
      "\\newcommand{\\v}[1]{\\dospecials}",
      "\\newcommand\\v[1]{\\@makeother\\%}",
      "\\renewcommand{\\v}[2][x]{\\@sanitize}",
      "\\DeclareRobustCommand{\\v}[1]{\\catcode`\\%=12 }",
      "\\def\\v#1{\\dospecials}",
      "\\gdef\\v #1#2{\\dospecials}",
      "\\edef\\v#1.#2{\\catcode`\\^=12}",
      "\\NewDocumentCommand{\\v}{m}{\\dospecials}",
      "\\NewDocumentCommand\\v{om}{\\catcode 37=12}",
      // Environments whose begin code does.
      "\\newenvironment{code}{\\dospecials}{}",
      "\\renewenvironment{code}[1]{\\catcode`\\%=12}{}",
      "\\NewDocumentEnvironment{code}{}{\\catcode`\\%=12}{}",
      // Through the document's own commands.
      "\\newcommand{\\c}{\\let\\do\\@makeother\\dospecials}\n\\newcommand{\\a}[1]{\\b{#1}}\n\\def\\b{\\c}",
      "\\def\\s{\\dospecials}\\newenvironment{code}{\\s}{}",
      // Nested in other definitions, groups and environments.
      "\\newcommand{\\outer}{\\newcommand{\\inner}[1]{\\dospecials}}",
      "{\\def\\v#1{\\dospecials}}",
      "\\begin{document}\\newcommand{\\v}[1]{\\dospecials}\\end{document}",
      "\\AtBeginDocument{\\def\\v#1{\\catcode`\\$=12}}",
      // Environments inside the body.
      "\\def\\v#1{\\begin{center}\\catcode`\\^=12 #1}",
      "\\newcommand{\\v}[1]{\\begin{center}\\dospecials\\end{center}}",
      "\\newenvironment{code}{\\begin{list}{}{}\\dospecials}{\\end{list}}",
      // Arguments counted from a bracket group after the body; a command
      // without arguments used by one with.
      "\\newcommand\\v{\\dospecials}[1]",
      "\\def\\s{\\dospecials}\\def\\v#1{\\s}",
      // Built-in verbatim commands redefined.
      "\\newcommand{\\path}[1]{#1}",
      "\\renewcommand\\url{x}",
      "\\def\\url#1{#1}",
      "\\providecommand{ \\path }{}",
      "\\RenewDocumentCommand{\\path}{m}{#1}",
      "\\def % a comment\n\\path{}",
  };
  for (const char* text : cases) {
    for (bool at_letter : {false, true}) {
      FirstPass pass = first_pass(text, at_letter, false);
      ASSERT_TRUE(defines(pass)) << text;
      EXPECT_TRUE(filter(pass)) << text << (at_letter ? " (at letter)" : "");
      EXPECT_EQ(group_bound_fault(pass), "") << text;
    }
  }
}

TEST(VerbatimFilter, SaysYesAfterEveryDefiner) {
  const char* commands[] = {"newcommand", "renewcommand", "providecommand", "DeclareRobustCommand"};
  const char* documents[] = {"NewDocumentCommand", "RenewDocumentCommand", "ProvideDocumentCommand",
                             "DeclareDocumentCommand"};
  const char* defs[] = {"def", "edef", "gdef", "xdef"};
  const char* environments[] = {"newenvironment", "renewenvironment"};
  const char* document_environments[] = {"NewDocumentEnvironment", "RenewDocumentEnvironment",
                                         "ProvideDocumentEnvironment", "DeclareDocumentEnvironment"};
  std::vector<std::string> texts;
  for (const char* d : commands) texts.push_back(std::string("\\") + d + "{\\v}[1]{\\dospecials}");
  for (const char* d : documents) texts.push_back(std::string("\\") + d + "{\\v}{m}{\\dospecials}");
  for (const char* d : defs) texts.push_back(std::string("\\") + d + "\\v#1{\\dospecials}");
  for (const char* d : environments) texts.push_back(std::string("\\") + d + "{v}{\\dospecials}{}");
  for (const char* d : document_environments) {
    texts.push_back(std::string("\\") + d + "{v}{}{\\dospecials}{}");
  }
  for (const std::string& text : texts) {
    FirstPass pass = first_pass(text, false, false);
    ASSERT_TRUE(defines(pass)) << text;
    EXPECT_TRUE(filter(pass)) << text;
  }
}

TEST(VerbatimFilter, TurnsAwayMarkersOutsideDefinitionBodies) {
  const char* cases[] = {
      "\\def\\x{y}\\catcode`\\@=12",
      "\\catcode`\\@=12 \\def\\x{y}",
      "{\\catcode`\\~=12 \\gdef\\x{y}}",
      "\\newcommand\\foo{\\relax}% \\dospecials",
      "\\newcommand{\\foo}[1]{#1}{\\dospecials}",
      "\\def\\x#1{#1}{\\dospecials}",
      // The end code of an environment is not read.
      "\\newenvironment{x}{}{\\dospecials}",
      "\\NewDocumentEnvironment{x}{m}{}{\\dospecials}",
      // `\catcode` and `12` in different bodies.
      "\\def\\x{\\catcode`\\@=11}\\def\\y{12pt}",
      // `\def\[`: its group is read as code, where `\begin` starts no
      // environment, so the group ends at its `}`.
      "\\def\\[{\\begin{trivlist}}\\par\\catcode`\\%=12",
      // A command without arguments that no body uses; `@` is no letter
      // here, so `\def\foo@x` defines \foo, which no body uses either.
      "\\def\\x{\\catcode`\\%=12 }\\x",
      "\\def\\foo@x{\\dospecials}\\def\\y#1{\\foo@x}",
      // No `\begin` that could start an environment taking the body's `}`:
      // none with a name group, one in a comment, one with no `\end` after
      // it at its level.
      "\\def\\x#1{\\typeout{\\string\\begin{\\@currenvir}}}\\catcode`\\%=12",
      "\\def\\x#1{% \\begin{center}\n}\\catcode`\\%=12",
      "\\def\\x{\\typeout{\\begin{center}}}\\catcode`\\%=12",
      // A star: the grammar gives the definer no arguments.
      "\\newcommand*{\\x}[1]{\\dospecials}",
      // Names that are not built-in verbatim commands, a verbatim command
      // used in a body, `\let`.
      "\\newcommand{\\verbatimfont}{\\ttfamily}",
      "\\newcommand{\\email}[1]{\\url{mailto:#1}}",
      "\\def\\x{\\path}",
      "\\let\\url\\relax",
      // An xparse argument list with `v` gives no argument here.
      "\\NewDocumentCommand{\\mycode}{v}{\\texttt{#1}}",
  };
  for (const char* text : cases) {
    FirstPass pass = first_pass(text, false, false);
    ASSERT_FALSE(defines(pass)) << text;
    EXPECT_FALSE(filter(pass)) << text;
  }
}

TEST(VerbatimFilter, ABodyMayRunPastItsClosingBrace) {
  // In a documented source, an environment begun on a documentation line
  // inside a group opened on a code line takes the group's `}`: the body of
  // \x runs on and holds \dospecials.
  const char* text = "\\def\\x#1{\n% \\begin{foo} }\\dospecials\n% \\end{foo}\n}\n";
  FirstPass pass = first_pass(text, false, true);
  ASSERT_TRUE(defines(pass));
  EXPECT_TRUE(filter(pass));
}

// Texts of definition-shaped pieces, so that definers, groups, markers and
// the constructs that end groups meet in every order.
std::string generated_text(std::uint64_t& state) {
  static constexpr std::string_view kPieces[] = {
      "\\newcommand", "\\renewcommand", "\\def", "\\gdef", "\\newenvironment",
      "\\NewDocumentCommand", "\\NewDocumentEnvironment", "\\DeclareRobustCommand", "{", "}", "{", "}",
      "[", "]", "{\\foo}", "\\foo", "\\bar", "\\verb", "\\url", "\\path", "\\verb|x|", "#1", "#", "1",
      "[1]", "[2]", "{m}", "{v}", "\\catcode", "`\\%=12", "12", "\\@makeother", "\\dospecials",
      "\\@sanitize", "\\begin{foo}", "\\end{foo}", "\\begin{verbatim}", "\\end{verbatim}",
      "\\begin{equation}", "\\end{equation}", "\n%    \\begin{macrocode}\n", "\n%    \\end{macrocode}\n",
      "$", "$$", "\\[", "\\]", "\\(", "\\)", " ", "\n", "\n\n", "% c\n", "\n% ", "%", "x", "\\\\", "\\@",
      "\\left", "\\right", "\\ExplSyntaxOn", "\\ExplSyntaxOff", "^", "_", "&", "~", "\\begin", "\\end",
      "\\begin{foo\n", "*", "\\AtBeginDocument", "\\foo@x", "\\def\\foo{\\dospecials}",
      "\\newcommand\\foo{\\catcode 12}", "{\\foo}", "\\string\\begin{foo}", "\\begin{\\foo}",
      "\\[", "\\(", "\\begingroup",
  };
  auto next = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  std::string text;
  const std::size_t pieces = 1 + next() % 48;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[next() % std::size(kPieces)];
  return text;
}

TEST(VerbatimFilter, NeverTurnsAwayADefiningGeneratedText) {
  std::uint64_t state = 20261227;
  int defining = 0;
  for (int i = 0; i < 40000; ++i) {
    const std::string text = generated_text(state);
    for (int options = 0; options < 3; ++options) {
      FirstPass pass = first_pass(text, options == 1, options == 2);
      const bool found = defines(pass);
      defining += found;
      if (found) {
        ASSERT_TRUE(filter(pass)) << text << " options " << options;
      }
      ASSERT_EQ(group_bound_fault(pass), "") << text << " options " << options;
    }
  }
  EXPECT_GT(defining, 1000);
}

struct RealFile {
  std::string path;
  bool at_letter = false;
  bool dtx = false;
  bool gzip = false;
};

std::vector<RealFile> real_files() {
  const std::string root = test::texlive_root();
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return {};
  return test::collect_files<RealFile>({root}, [](const std::filesystem::path& path, RealFile& file) {
    std::string name = path.filename().string();
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    file.gzip = name.ends_with(".gz");
    if (file.gzip) name.resize(name.size() - 3);
    file.path = path.string();
    file.at_letter = name.ends_with(".sty") || name.ends_with(".cls");
    file.dtx = name.ends_with(".dtx");
    return file.at_letter || file.dtx || name.ends_with(".tex") || name.ends_with(".ltx");
  });
}

// Every `stride`th real file, parsed as the real-document check parses it:
// without options, and with its kind's options where it has some. Prints how
// many bytes the text clues, the token test and the walk let through.
void check_real_files(std::size_t stride) {
  const std::vector<RealFile> files = real_files();
  if (files.empty()) GTEST_SKIP() << "no TeX Live sources here";
  std::uint64_t parses = 0, bytes = 0, clue_parses = 0, clue_bytes = 0, token_parses = 0,
                token_bytes = 0, defining_parses = 0, defining_bytes = 0;
  std::string text;
  for (std::size_t i = 0; i < files.size(); i += stride) {
    const RealFile& file = files[i];
    if (!test::read_source_file(file.path, file.gzip, text)) continue;
    if (base::find_invalid_utf8(text) != std::string::npos) continue;
    for (int options = 0; options < 2; ++options) {
      const bool at_letter = options == 1 && file.at_letter;
      const bool dtx = options == 1 && file.dtx;
      if (options == 1 && !at_letter && !dtx) continue;
      ++parses;
      bytes += text.size();
      if (!define::may_hold_definitions(text)) continue;
      FirstPass pass = first_pass(text, at_letter, dtx);
      ASSERT_EQ(group_bound_fault(pass), "") << file.path << " options " << options;
      // The token test is asked also where the text clues would spare it,
      // as a wider check; the figures count what the driver asks.
      const bool clues = text_may_hold_verbatim_definitions(text);
      clue_parses += clues;
      clue_bytes += clues ? text.size() : 0;
      const bool may = filter(pass);
      token_parses += clues && may;
      token_bytes += clues && may ? text.size() : 0;
      if (defines(pass)) {
        ++defining_parses;
        defining_bytes += text.size();
        ASSERT_TRUE(may) << file.path << " options " << options;
        ASSERT_TRUE(clues) << file.path << " options " << options;
      }
    }
  }
  std::printf("parses %llu (%.1f MB); passing the text clues %llu (%.1f MB); passing the token test %llu (%.1f MB); "
              "defining %llu (%.1f MB)\n",
              static_cast<unsigned long long>(parses), static_cast<double>(bytes) / 1e6,
              static_cast<unsigned long long>(clue_parses), static_cast<double>(clue_bytes) / 1e6,
              static_cast<unsigned long long>(token_parses), static_cast<double>(token_bytes) / 1e6,
              static_cast<unsigned long long>(defining_parses), static_cast<double>(defining_bytes) / 1e6);
}

TEST(VerbatimFilter, NeverTurnsAwayADefiningRealText) { check_real_files(29); }

// All of them, for the figures: --gtest_also_run_disabled_tests.
TEST(VerbatimFilter, DISABLED_AllRealTexts) { check_real_files(1); }

}  // namespace
}  // namespace quorlix::semantic
