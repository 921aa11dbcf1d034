/*
 * Reads names and positions out of a BibTeX tree by scanning the direct children of one node at a
 * time. The search for a child by kind works on green nodes and returns an index, with the child
 * count meaning not found; the cursor finders and the key and name readers are built on it. Green
 * offsets are relative to the parent, so the readers take the node's absolute start and add
 * offsets on the way down. Texts are gathered as views first and copied only when a result has to
 * outlive its buffer.
 */
#include "bib/syntax.h"

#include <array>
#include <charconv>

#include "base/alloc.h"
#include "base/fatal.h"

namespace quorlix::bib {

void invalid_bib_syntax_kind(std::uint16_t value) noexcept {
  // The largest 16-bit value, 65535, has five digits, so the conversion always fits and its error
  // code needs no check. No terminator is written; the length comes from `end`.
  char digits[8];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  QUORLIX_FATAL_PARTS("invalid bib SyntaxKind discriminant: ",
                      std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

std::string_view bib_syntax_kind_name(BibSyntaxKind kind) noexcept {
  // Indexed by raw kind, so the order must match the enum, and 13 keeps a slot so that later names
  // do not shift.
  static constexpr std::array<std::string_view, 28> kNames = {
      "At",        "LBrace",     "RBrace",        "LParen",        "RParen",     "Comma",
      "Equals",    "Hash",       "Quote",         "Word",          "Integer",    "Whitespace",
      "Newline",   "Reserved13", "Junk",          "Entry",         "StringEntry", "PreambleEntry",
      "CommentEntry", "EntryType", "EntryKey",    "Field",         "FieldName",  "Value",
      "BraceGroup", "QuotedString", "Literal",    "Root"};
  auto i = raw(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

using base::GreenChild;
using base::SyntaxNode;

std::uint32_t first_child_node_index(const base::GreenNode* green, BibSyntaxKind kind) {
  const std::uint32_t count = green->child_count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const GreenChild& c = green->child(i);
    // Converting before the token test checks the kinds of passed-over tokens too. Children after
    // the match are not checked.
    if (bib_syntax_kind_from_raw(c.kind()) == kind && !c.is_token()) return i;
  }
  return count;
}

namespace {

// The first child node of `kind`. Children are examined on the green layer
// so that no cursor is made for the ones passed over.
std::optional<SyntaxNode> first_child_node(SyntaxNode node, BibSyntaxKind kind) {
  std::uint32_t i = first_child_node_index(node.green(), kind);
  // The count is not a valid child index, so this test must come before the child is fetched.
  if (i == node.green()->child_count) return std::nullopt;
  return node.child_or_token(i).as_node();
}

}  // namespace

std::optional<SyntaxNode> entry_type_node(SyntaxNode node) {
  return first_child_node(node, BibSyntaxKind::EntryType);
}
std::optional<SyntaxNode> entry_key_node(SyntaxNode node) {
  return first_child_node(node, BibSyntaxKind::EntryKey);
}
std::optional<SyntaxNode> first_field_node(SyntaxNode node) {
  return first_child_node(node, BibSyntaxKind::Field);
}
std::optional<SyntaxNode> field_name_node(SyntaxNode node) {
  return first_child_node(node, BibSyntaxKind::FieldName);
}
std::optional<SyntaxNode> field_value_node(SyntaxNode node) {
  return first_child_node(node, BibSyntaxKind::Value);
}

// The result points into the tree or into `joined`, so it lasts only until either changes. A
// caller reusing one buffer must copy the first text before asking for the next.
std::string_view word_view(const base::GreenNode* node, base::String& joined) {
  // One word is the rule; more are joined.
  std::string_view single;
  std::uint32_t words = 0;
  for (std::uint32_t i = 0; i < node->child_count; ++i) {
    const GreenChild& c = node->child(i);
    if (!is_word_like(bib_syntax_kind_from_raw(c.kind())) || !c.is_token()) continue;
    const std::string_view text = c.token()->text();
    if (words == 0) {
      single = text;
    } else {
      // For `foo`, `12`, `bar`, the second word assigns `foo` and appends `12`, and the third
      // makes `foo12bar`. The assignment also discards text left from an earlier call.
      if (words == 1) joined.assign(single.data(), single.size());
      joined.append(text);
    }
    ++words;
  }
  return words > 1 ? std::string_view(joined) : single;
}

std::optional<base::SmallString> word_text(const base::GreenNode* green) {
  base::String joined;
  const std::string_view text = word_view(green, joined);
  if (text.empty()) return std::nullopt;
  // The copy is needed because the view may point into the local `joined`.
  return base::SmallString(text);
}

std::optional<base::SmallString> word_text(SyntaxNode node) { return word_text(node.green()); }

std::optional<NameWithRange> entry_key(const base::GreenNode* entry, std::uint32_t start) {
  std::uint32_t key = first_child_node_index(entry, BibSyntaxKind::EntryKey);
  if (key == entry->child_count) return std::nullopt;
  const GreenChild& c = entry->child(key);
  std::optional<base::SmallString> text = word_text(c.node());
  if (!text) return std::nullopt;
  // With the entry at 100 and a key node at offset 9 of length 5, the range is 109 to 114. It
  // spans the whole node, not just its words.
  return NameWithRange{std::move(*text), {start + c.offset, start + c.offset + c.length()}};
}

std::optional<NameWithRange> string_definition_name(const base::GreenNode* string_entry,
                                                    std::uint32_t start) {
  // Only the first field counts: if it has no name, later fields are not tried.
  std::uint32_t field = first_child_node_index(string_entry, BibSyntaxKind::Field);
  if (field == string_entry->child_count) return std::nullopt;
  const GreenChild& f = string_entry->child(field);
  std::uint32_t name = first_child_node_index(f.node(), BibSyntaxKind::FieldName);
  if (name == f.node()->child_count) return std::nullopt;
  const GreenChild& n = f.node()->child(name);
  std::optional<base::SmallString> text = word_text(n.node());
  if (!text) return std::nullopt;
  const std::uint32_t name_start = start + f.offset + n.offset;
  return NameWithRange{std::move(*text), {name_start, name_start + n.length()}};
}

std::optional<NameWithRange> entry_key(SyntaxNode entry) {
  return entry_key(entry.green(), entry.range().start);
}

std::optional<NameWithRange> string_definition_name(SyntaxNode string_entry) {
  return string_definition_name(string_entry.green(), string_entry.range().start);
}

}  // namespace quorlix::bib
