// Helpers of the BibTeX tests, the fuzz target, the benchmark and the
// real-document check: the compact tree notation with the BibTeX kinds'
// names, and the rules every parse must satisfy.
//   Root(Entry(At"@" EntryType(Word"book") LBrace"{" EntryKey(Word"k") RBrace"}"))
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/syntax_tree.h"
#include "bib/grammar.h"
#include "bib/semantic.h"
#include "bib/syntax.h"
#include "support/tree_notation.h"

namespace quorlix::test {

inline std::string render_bib(base::SyntaxElement e) {
  // An explicit stack: the deep-nesting tests render trees too.
  std::string out;
  struct Level {
    base::SyntaxNode node;
    std::uint32_t next;
  };
  std::vector<Level> stack;
  auto open = [&](base::SyntaxElement x) {
    out += bib::bib_syntax_kind_name(bib::bib_syntax_kind_from_raw(x.raw_kind()));
    if (x.is_token()) {
      out += "\"" + escape_token_text(x.as_token().text()) + "\"";
    } else {
      out += "(";
      stack.push_back({x.as_node(), 0});
    }
  };
  open(e);
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.node.child_count_with_tokens()) {
      out += ")";
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ' ';
    base::SyntaxElement child = top.node.child_or_token(top.next++);
    open(child);
  }
  return out;
}

inline std::string render_bib(const base::GreenRoot& root) {
  base::TreeView view(root);
  return render_bib(view.root());
}

// Empty when the document is sound: a `Root` whose text is `text`, tokens of
// token kinds and nodes of node kinds, every child starting where the one
// before it ended (so the tokens tile the text and each node's range covers
// its children exactly), and every error inside the text with a message.
inline std::string check_bib_document(std::string_view text, const bib::ParsedBibDocument& doc) {
  using bib::BibSyntaxKind;
  if (!doc.root) return "no tree";
  if (doc.root.kind() != bib::raw(BibSyntaxKind::Root)) return "the root is not of kind Root";
  if (doc.root.text() != text) return "the tree's text is not the input";
  if (doc.root.node()->length != text.size()) return "the root's length is not the input's";
  struct Level {
    const base::GreenNode* node;
    std::uint32_t next;
    std::uint64_t start;    // absolute
    std::uint64_t covered;  // bytes of the children so far
  };
  std::vector<Level> stack{{doc.root.node(), 0, 0, 0}};
  std::uint64_t tokens_end = 0;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.node->child_count) {
      if (top.covered != top.node->length) return "a node whose length is not its children's";
      stack.pop_back();
      continue;
    }
    const base::GreenChild& c = top.node->child(top.next++);
    if (c.kind() > bib::kMaxBibSyntaxKind || c.kind() == 13) return "a reserved or unknown kind";
    const auto kind = static_cast<BibSyntaxKind>(c.kind());
    if (c.offset != top.covered) return "a child that does not start where the one before it ended";
    const std::uint64_t start = top.start + top.covered;
    top.covered += c.length();
    if (c.is_token()) {
      if (!bib::is_token_kind(kind)) return "a token of a node kind";
      if (c.token()->kind != c.kind()) return "a child entry whose kind is not its token's";
      if (c.length() == 0) return "an empty token";
      if (start != tokens_end) return "tokens that do not tile the text";
      if (text.substr(start, c.length()) != c.token()->text()) return "a token whose text is not the input's there";
      tokens_end = start + c.length();
    } else {
      if (bib::is_token_kind(kind) || kind == BibSyntaxKind::Root) return "a node of a token kind, or a second root";
      if (c.node()->kind != c.kind()) return "a child entry whose kind is not its node's";
      stack.push_back({c.node(), 0, start, 0});
    }
  }
  if (tokens_end != text.size()) return "the tokens stop before the end of the text";
  for (const ParseError& e : doc.errors) {
    if (e.start > e.end || e.end > text.size()) return "an error range outside the text";
    if (e.message.empty()) return "an error without a message";
  }
  return {};
}

// Empty when the model agrees with the text it came from: entries, keys and
// references inside the text and in document order, each key's text the
// text at its range.
inline std::string check_bib_model(std::string_view text, const bib::semantic::Model& m) {
  std::uint32_t last = 0;
  for (const auto& e : m.entries) {
    if (e.range.start > e.range.end || e.range.end > text.size()) return "an entry range outside the text";
    if (e.range.start < last) return "entries out of document order";
    if (!(e.range.start <= e.key_range.start && e.key_range.start <= e.key_range.end &&
          e.key_range.end <= e.range.end)) {
      return "a key range outside its entry";
    }
    if (text.substr(e.key_range.start, e.key_range.length()) != e.key.view()) return "a key that is not its text";
    last = e.range.end;
  }
  last = 0;
  for (const auto& d : m.strings) {
    if (d.range.start > d.range.end || d.range.end > text.size()) return "a definition range outside the text";
    if (d.range.start < last) return "definitions out of document order";
    last = d.range.end;
  }
  last = 0;
  for (const auto& r : m.string_refs) {
    if (r.range.start > r.range.end || r.range.end > text.size()) return "a reference range outside the text";
    if (r.range.start < last) return "references out of document order";
    if (r.name.empty()) return "a reference without a name";
    last = r.range.end;
  }
  return {};
}

}  // namespace quorlix::test
