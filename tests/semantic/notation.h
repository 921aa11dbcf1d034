// Trees for tests, written in the shapes the grammar gives commands and
// groups so that a case reads close to its LaTeX:
//   root({par({cmd("\\label", {brace(" sec ")})})})
// The elements go straight to the tree builder: the text notation of
// tests/support/tree_notation.h reads `\n`, `\r` and `\t` as control
// characters, which would turn `\ref` or `\nocite` into something else.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/syntax_tree.h"
#include "support/tree_notation.h"
#include "syntax/kind.h"

namespace quorlix::test {

// A token, a node, or a run of elements spliced into the parent.
struct El {
  enum class Shape { Token, Node, Run };
  Shape shape = Shape::Run;
  syntax::SyntaxKind kind = syntax::SyntaxKind::Root;
  std::string text;
  std::vector<El> children;
};

inline El tok(syntax::SyntaxKind kind, std::string_view text) {
  return El{El::Shape::Token, kind, std::string(text), {}};
}
inline El node(syntax::SyntaxKind kind, std::initializer_list<El> children) {
  return El{El::Shape::Node, kind, {}, children};
}
inline El run(std::vector<El> children) {
  return El{El::Shape::Run, syntax::SyntaxKind::Root, {}, std::move(children)};
}

// Flat text as the lexer cuts it: runs of blanks, line ends, `%` comments to
// the line end, and words of everything else.
inline El flat(std::string_view text) {
  using K = syntax::SyntaxKind;
  std::vector<El> out;
  std::size_t i = 0;
  auto add = [&](K kind, std::size_t end) {
    out.push_back(tok(kind, text.substr(i, end - i)));
    i = end;
  };
  while (i < text.size()) {
    std::size_t j = i;
    char c = text[i];
    if (c == ' ' || c == '\t') {
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      add(K::Whitespace, j);
    } else if (c == '\n') {
      add(K::Newline, j + 1);
    } else if (c == '%') {
      while (j < text.size() && text[j] != '\n') ++j;
      add(K::Comment, j);
    } else {
      while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n' &&
             text[j] != '%') {
        ++j;
      }
      add(K::Word, j);
    }
  }
  return run(std::move(out));
}

inline El brace_of(std::initializer_list<El> children) {
  using K = syntax::SyntaxKind;
  El group = node(K::BraceGroup, {tok(K::LBrace, "{")});
  group.children.insert(group.children.end(), children);
  group.children.push_back(tok(K::RBrace, "}"));
  return group;
}
inline El brace(std::string_view text) { return brace_of({flat(text)}); }
inline El bracket_of(std::initializer_list<El> children) {
  using K = syntax::SyntaxKind;
  El group = node(K::BracketGroup, {tok(K::LBracket, "[")});
  group.children.insert(group.children.end(), children);
  group.children.push_back(tok(K::RBracket, "]"));
  return group;
}
inline El bracket(std::string_view text) { return bracket_of({flat(text)}); }

// A Command node: the control word and its arguments (groups and trivia).
inline El cmd(std::string_view control_word, std::initializer_list<El> args = {}) {
  El command =
      node(syntax::SyntaxKind::Command, {tok(syntax::SyntaxKind::ControlWord, control_word)});
  command.children.insert(command.children.end(), args);
  return command;
}
inline El word(std::string_view text) { return tok(syntax::SyntaxKind::Word, text); }

inline El root(std::initializer_list<El> children) {
  return node(syntax::SyntaxKind::Root, children);
}
inline El par(std::initializer_list<El> children) {
  return node(syntax::SyntaxKind::Paragraph, children);
}

inline void build_element(base::GreenBuilder& b, const El& e) {
  switch (e.shape) {
    case El::Shape::Token:
      b.token(syntax::raw(e.kind), e.text);
      return;
    case El::Shape::Node:
      b.start_node(syntax::raw(e.kind));
      for (const El& c : e.children) build_element(b, c);
      b.finish_node();
      return;
    case El::Shape::Run:
      for (const El& c : e.children) build_element(b, c);
      return;
  }
}

inline base::GreenRoot build_tree(const El& top) {
  base::GreenBuilder b;
  build_element(b, top);
  return b.finish();
}

// A tree with a view on it.
struct ElementTree {
  explicit ElementTree(const El& top) : view(build_tree(top)) {}
  std::string text() const { return std::string(view.text()); }
  std::string notation() const { return render(view.root()); }
  base::SyntaxNode root() const { return view.root(); }
  // The n-th Command node in preorder.
  base::SyntaxNode command(int n = 0) const {
    base::SyntaxNode found;
    base::for_each_node_preorder(view.root(), [&](base::SyntaxNode node) {
      if (!found && node.raw_kind() == syntax::raw(syntax::SyntaxKind::Command) && n-- == 0) {
        found = node;
      }
    });
    return found;
  }
  base::TreeView view;
};

// The range of the first occurrence of `needle` at or after `from` in `text`.
inline base::TextRange find_range(std::string_view text, std::string_view needle,
                                  std::size_t from = 0) {
  std::size_t at = text.find(needle, from);
  if (at == std::string_view::npos) return {0xFFFFFFFFu, 0xFFFFFFFFu};
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size())};
}

}  // namespace quorlix::test
