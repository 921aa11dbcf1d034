// Compact notation for syntax trees in tests:
//   Root(Paragraph(Word"ab" Whitespace" " Command(ControlWord"\foo")))
// A node is its kind's name and its children in parentheses; a token is its
// kind's name and its text in double quotes. Inside quotes, `\"` is a quote,
// `\n`, `\r` and `\t` are control characters, and every other backslash is
// itself (so LaTeX reads naturally: ControlWord"\section"). For the texts
// this makes awkward (`\ref`, `\newcommand`), `build_tree_from_notation`
// also reads `\x{5C}` as the byte 0x5C (any two hex digits): ControlWord"\x{5C}ref".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/syntax_tree.h"
#include "syntax/kind.h"

namespace quorlix::test {

inline std::string escape_token_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string render(base::SyntaxElement e) {
  std::string out(syntax::syntax_kind_name(syntax::syntax_kind_from_raw(e.raw_kind())));
  if (e.is_token()) return out + "\"" + escape_token_text(e.as_token().text()) + "\"";
  out += "(";
  bool first = true;
  for (base::SyntaxElement child : e.as_node().children_with_tokens()) {
    if (!first) out += ' ';
    first = false;
    out += render(child);
  }
  return out + ")";
}

inline std::string render(const base::GreenRoot& root) {
  base::TreeView view(root);
  return render(view.root());
}

inline syntax::SyntaxKind kind_by_name(std::string_view name) {
  for (std::uint16_t k = 0; k <= syntax::kMaxSyntaxKind; ++k) {
    auto kind = static_cast<syntax::SyntaxKind>(k);
    if (syntax::syntax_kind_name(kind) == name) return kind;
  }
  throw std::invalid_argument("unknown kind: " + std::string(name));
}

// Builds a tree from the notation above; the outermost element must be a node.
inline base::GreenRoot build_tree_from_notation(std::string_view notation) {
  base::GreenBuilder builder;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < notation.size() && (notation[i] == ' ' || notation[i] == '\n')) ++i;
  };
  int depth = 0;
  for (;;) {
    skip_space();
    if (i >= notation.size()) break;
    if (notation[i] == ')') {
      builder.finish_node();
      --depth;
      ++i;
      continue;
    }
    std::size_t name_start = i;
    while (i < notation.size() && notation[i] != '(' && notation[i] != '"') ++i;
    if (i >= notation.size()) throw std::invalid_argument("incomplete notation");
    syntax::SyntaxKind kind = kind_by_name(notation.substr(name_start, i - name_start));
    if (notation[i] == '(') {
      builder.start_node(syntax::raw(kind));
      ++depth;
      ++i;
      continue;
    }
    ++i;  // opening quote
    std::string text;
    while (i < notation.size() && notation[i] != '"') {
      if (notation.substr(i, 3) == "\\x{" && i + 6 < notation.size() && notation[i + 5] == '}') {
        text += static_cast<char>(std::stoi(std::string(notation.substr(i + 3, 2)), nullptr, 16));
        i += 6;
        continue;
      }
      if (notation[i] == '\\' && i + 1 < notation.size()) {
        char n = notation[i + 1];
        if (n == '"' || n == 'n' || n == 'r' || n == 't') {
          text += n == '"' ? '"' : n == 'n' ? '\n' : n == 'r' ? '\r' : '\t';
          i += 2;
          continue;
        }
      }
      text += notation[i++];
    }
    if (i >= notation.size()) throw std::invalid_argument("unterminated token text");
    ++i;  // closing quote
    builder.token(syntax::raw(kind), text);
  }
  if (depth != 0) throw std::invalid_argument("unbalanced notation");
  return builder.finish();
}

}  // namespace quorlix::test
