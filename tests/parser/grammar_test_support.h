// Runs the grammar on a text for tests: a small lexer of the token shapes the
// grammar sees (control sequences, single-character tokens, comments, blanks,
// line ends, words, dtx markers and guards, `\verb` and the `verbatim`
// environment's body), then the grammar on a state of its own, then the tree
// builder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/alloc.h"
#include "base/text.h"
#include "parser/grammar.h"
#include "parser/parse_pass.h"
#include "parser/parser_state.h"
#include "support/tree_notation.h"

namespace quorlix::test {

using parser::ParseEvent;
using parser::Token;
using syntax::SyntaxKind;

struct LexOptions {
  bool at_letter = false;
  bool dtx = false;
};

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline std::vector<Token> test_lex(std::string_view text, LexOptions options = {}) {
  std::vector<Token> out;
  bool expl3 = false;
  bool line_start = true;
  bool in_macrocode = false;
  bool after_left_right = false;  // a word delimiter after `\left`/`\right` is one character
  std::size_t i = 0;
  auto push = [&](SyntaxKind kind, std::size_t len) {
    if (kind == SyntaxKind::Word && after_left_right) {
      len = static_cast<std::size_t>(base::utf8_length_of_lead(static_cast<unsigned char>(text[i])));
    }
    if (kind != SyntaxKind::Whitespace && kind != SyntaxKind::Newline) {
      after_left_right = false;
    }
    out.push_back(Token{text.substr(i, len), kind});
    i += len;
  };
  while (i < text.size()) {
    if (options.dtx && line_start) {
      line_start = false;
      std::string_view rest = text.substr(i);
      std::size_t line_len = rest.find_first_of("\r\n");
      std::string_view line = rest.substr(0, line_len);
      // A macrocode marker line.
      std::size_t lead = in_macrocode ? 0 : line.find_first_not_of(" \t");
      if (lead != std::string_view::npos && lead < line.size() && line[lead] == '%') {
        std::size_t after = line.find_first_not_of(" \t", lead + 1);
        std::string_view opener = in_macrocode ? "\\end{" : "\\begin{";
        if (after != std::string_view::npos && line.substr(after).starts_with(opener)) {
          std::size_t name_start = after + opener.size();
          std::size_t close = line.find('}', name_start);
          std::string_view name = close == std::string_view::npos
                                      ? std::string_view{}
                                      : line.substr(name_start, close - name_start);
          std::size_t tail = close == std::string_view::npos
                                 ? std::string_view::npos
                                 : line.find_first_not_of(" \t", close + 1);
          bool tail_ok = tail == std::string_view::npos || (in_macrocode && line[tail] == '%');
          if ((name == "macrocode" || name == "macrocode*") && tail_ok) {
            if (lead > 0) push(SyntaxKind::Whitespace, lead);
            push(SyntaxKind::DtxPercent, 1);
            if (after > lead + 1) push(SyntaxKind::Whitespace, after - lead - 1);
            push(SyntaxKind::ControlWord, opener.size() - 1);
            push(SyntaxKind::LBrace, 1);
            push(SyntaxKind::Word, name.size());
            push(SyntaxKind::RBrace, 1);
            in_macrocode = !in_macrocode;
            continue;
          }
        }
      }
      if (line.starts_with("%<") && line.find('>') != std::string_view::npos) {
        push(SyntaxKind::DtxGuard, line.find('>') + 1);
        continue;
      }
      if (!in_macrocode && line.starts_with("%")) {
        push(SyntaxKind::DtxPercent, 1);
        continue;
      }
    }
    char c = text[i];
    std::string_view rest = text.substr(i);
    if (rest.starts_with("\\begin{verbatim}")) {
      push(SyntaxKind::ControlWord, 6);
      push(SyntaxKind::LBrace, 1);
      push(SyntaxKind::Word, 8);
      push(SyntaxKind::RBrace, 1);
      std::size_t end = text.find("\\end{verbatim}", i);
      if (end == std::string_view::npos) end = text.size();
      if (end > i) push(SyntaxKind::VerbatimBody, end - i);
      continue;
    }
    if (rest.starts_with("\\verb") && rest.size() > 6 && !is_ascii_letter(rest[5])) {
      std::size_t close = rest.find(rest[5], 6);
      if (close != std::string_view::npos) {
        push(SyntaxKind::InlineVerbatim, close + 1);
        continue;
      }
    }
    line_start = false;
    switch (c) {
      case ' ':
      case '\t': {
        std::size_t j = i;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        push(SyntaxKind::Whitespace, j - i);
        break;
      }
      case '\n':
        push(SyntaxKind::Newline, 1);
        line_start = true;
        break;
      case '\r':
        push(SyntaxKind::Newline, rest.starts_with("\r\n") ? 2 : 1);
        line_start = true;
        break;
      case '#': push(SyntaxKind::Hash, 1); break;
      case '$': push(SyntaxKind::Dollar, 1); break;
      case '&': push(SyntaxKind::Ampersand, 1); break;
      case '[': push(SyntaxKind::LBracket, 1); break;
      case ']': push(SyntaxKind::RBracket, 1); break;
      case '^': push(SyntaxKind::Caret, 1); break;
      case '{': push(SyntaxKind::LBrace, 1); break;
      case '}': push(SyntaxKind::RBrace, 1); break;
      case '~': push(SyntaxKind::Tilde, 1); break;
      case '%': {
        std::size_t j = rest.find_first_of("\r\n");
        push(SyntaxKind::Comment, j == std::string_view::npos ? rest.size() : j);
        break;
      }
      case '\\': {
        if (rest.size() == 1) {
          push(SyntaxKind::ControlSymbol, 1);
          break;
        }
        auto letter = [&](char d) {
          return is_ascii_letter(d) || (d == '@' && options.at_letter) ||
                 (expl3 && (d == '_' || d == ':'));
        };
        if (letter(rest[1])) {
          std::size_t j = 1;
          while (j < rest.size() && letter(rest[j])) ++j;
          std::string_view name = rest.substr(0, j);
          if (name == "\\ExplSyntaxOn" || name == "\\ProvidesExplPackage") expl3 = true;
          if (name == "\\ExplSyntaxOff") expl3 = false;
          push(SyntaxKind::ControlWord, j);
          after_left_right = name == "\\left" || name == "\\right";
        } else {
          auto b = static_cast<unsigned char>(rest[1]);
          std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
          push(SyntaxKind::ControlSymbol, 1 + len);
          if (rest[1] == '\n' || rest[1] == '\r') line_start = true;
        }
        break;
      }
      case '_':
        if (!expl3) {
          push(SyntaxKind::Underscore, 1);
          break;
        }
        [[fallthrough]];
      default: {
        std::size_t j = i;
        std::string_view stops = expl3 ? "\t\n\r #$%&[\\]^{}~" : "\t\n\r #$%&[\\]^_{}~";
        while (j < text.size() && stops.find(text[j]) == std::string_view::npos) ++j;
        push(SyntaxKind::Word, j - i);
      }
    }
  }
  return out;
}

struct ErrorView {
  std::string message;
  std::uint32_t start;
  std::uint32_t end;
  friend bool operator==(const ErrorView&, const ErrorView&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ErrorView& e) {
  return os << '"' << e.message << "\" " << e.start << ".." << e.end;
}

struct GrammarRun {
  std::vector<ParseEvent> events;  // tombstones dropped
  std::vector<ErrorView> errors;
  base::GreenRoot root;
  std::string tree;
};

inline GrammarRun run_grammar_on(std::string_view text, std::span<const Token> tokens,
                                 const parser::VerbatimDefinitions& definitions,
                                 bool literal_insertion = false, bool render_tree = true) {
  GrammarRun run;
  base::Vec<ParseEvent> events;
  {
    parser::ParserState state(tokens, definitions);
    state.literal_insertion = literal_insertion;
    state.starts.resize(tokens.size() + 1);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      state.starts[i] = sum;
      sum += static_cast<std::uint32_t>(tokens[i].text.size());
      std::string_view t = tokens[i].text;
      if (tokens[i].kind == SyntaxKind::ControlWord) {
        if (t == "\\ExplSyntaxOn" || t == "\\ProvidesExplPackage" || t == "\\ProvidesExplClass" ||
            t == "\\ProvidesExplFile") {
          state.expl_switches.push_back({static_cast<std::uint32_t>(i), true});
        } else if (t == "\\ExplSyntaxOff") {
          state.expl_switches.push_back({static_cast<std::uint32_t>(i), false});
        }
      }
    }
    state.starts[tokens.size()] = sum;
    parser::parse_content(state, parser::ContentMode::Document);
    for (const auto& e : state.errors) {
      run.errors.push_back(ErrorView{std::string(e.message), e.start, e.end});
    }
    events = std::move(state.events);
  }
  for (const ParseEvent& e : events) {
    if (e.tag != parser::EventTag::Tombstone) run.events.push_back(e);
  }
  run.root = parser::build_tree(text, tokens, events);
  if (render_tree) run.tree = render(run.root);
  return run;
}

inline GrammarRun run_grammar(std::string_view text, LexOptions options = {},
                              bool literal_insertion = false, bool render_tree = true) {
  std::vector<Token> tokens = test_lex(text, options);
  parser::VerbatimDefinitions definitions;
  return run_grammar_on(text, tokens, definitions, literal_insertion, render_tree);
}

}  // namespace quorlix::test
