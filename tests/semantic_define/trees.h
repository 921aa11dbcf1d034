// Trees in the shapes the grammar gives, built from nested values, so that a
// control word such as `\newcommand` needs no escaping:
//   root({cmd("newcommand", {brace({cmd("foo")}), brace({w("x")})})})
// is the tree of `\newcommand{\foo}{x}` in one paragraph.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/syntax_tree.h"
#include "syntax/kind.h"

namespace quorlix::test {

struct El {
  bool is_token = false;
  syntax::SyntaxKind kind = syntax::SyntaxKind::Root;
  std::string text;          // tokens
  std::vector<El> children;  // nodes
};

using Els = std::vector<El>;

inline El tok(syntax::SyntaxKind kind, std::string text) { return El{true, kind, std::move(text), {}}; }
inline El node(syntax::SyntaxKind kind, Els children) { return El{false, kind, {}, std::move(children)}; }

inline El w(std::string text) { return tok(syntax::SyntaxKind::Word, std::move(text)); }
inline El sp(std::string text = " ") { return tok(syntax::SyntaxKind::Whitespace, std::move(text)); }
inline El nl() { return tok(syntax::SyntaxKind::Newline, "\n"); }
inline El comment(std::string text) { return tok(syntax::SyntaxKind::Comment, std::move(text)); }
inline El hash() { return tok(syntax::SyntaxKind::Hash, "#"); }
inline El cw(const std::string& name) { return tok(syntax::SyntaxKind::ControlWord, "\\" + name); }

// A command node: the control word and what the grammar attached to it.
inline El cmd(const std::string& name, Els attached = {}) {
  Els children{cw(name)};
  for (El& e : attached) children.push_back(std::move(e));
  return node(syntax::SyntaxKind::Command, std::move(children));
}

inline El group(syntax::SyntaxKind kind, const char* open, syntax::SyntaxKind open_kind,
                const char* close, syntax::SyntaxKind close_kind, Els inner) {
  Els children{tok(open_kind, open)};
  for (El& e : inner) children.push_back(std::move(e));
  children.push_back(tok(close_kind, close));
  return node(kind, std::move(children));
}
inline El brace(Els inner = {}) {
  return group(syntax::SyntaxKind::BraceGroup, "{", syntax::SyntaxKind::LBrace, "}",
               syntax::SyntaxKind::RBrace, std::move(inner));
}
inline El bracket(Els inner = {}) {
  return group(syntax::SyntaxKind::BracketGroup, "[", syntax::SyntaxKind::LBracket, "]",
               syntax::SyntaxKind::RBracket, std::move(inner));
}

inline void build_into(base::GreenBuilder& builder, const El& e) {
  if (e.is_token) {
    builder.token(syntax::raw(e.kind), e.text);
    return;
  }
  builder.start_node(syntax::raw(e.kind));
  for (const El& child : e.children) build_into(builder, child);
  builder.finish_node();
}

// `Root(Paragraph(items))`, or `Root(items)` with `paragraph` false.
inline base::GreenRoot tree_of(Els items, bool paragraph = true) {
  base::GreenBuilder builder;
  builder.start_node(syntax::raw(syntax::SyntaxKind::Root));
  if (paragraph) {
    build_into(builder, node(syntax::SyntaxKind::Paragraph, std::move(items)));
  } else {
    for (const El& e : items) build_into(builder, e);
  }
  builder.finish_node();
  return builder.finish();
}

}  // namespace quorlix::test
