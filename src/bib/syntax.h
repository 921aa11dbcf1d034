// The one numbering of BibTeX tokens and nodes, the checked conversion of a
// raw kind read from a tree, and the readers of a BibTeX tree: five child
// finders and the key, name and word texts the bibliography model is built
// from.
//
// Every reader looks only at the direct children of the node it is given and
// converts the kind of each child it examines, so a tree holding a kind above
// 27 stops the process instead of being misread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"

namespace quorlix::bib {

enum class BibSyntaxKind : std::uint16_t {
  At = 0,
  LBrace = 1,
  RBrace = 2,
  LParen = 3,
  RParen = 4,
  Comma = 5,
  Equals = 6,
  Hash = 7,
  Quote = 8,
  Word = 9,
  Integer = 10,
  Whitespace = 11,
  Newline = 12,
  Reserved13 = 13,
  Junk = 14,
  Entry = 15,
  StringEntry = 16,
  PreambleEntry = 17,
  CommentEntry = 18,
  EntryType = 19,
  EntryKey = 20,
  Field = 21,
  FieldName = 22,
  Value = 23,
  BraceGroup = 24,
  QuotedString = 25,
  Literal = 26,
  Root = 27,
};

inline constexpr std::uint16_t kMaxBibSyntaxKind = 27;

constexpr std::uint16_t raw(BibSyntaxKind kind) noexcept { return static_cast<std::uint16_t>(kind); }

// Converts a raw kind read from a tree. A value above 27 is an internal fault
// that ends the process ("invalid bib SyntaxKind discriminant: " and the
// value); 13 converts, though nothing is ever given that kind.
// Inline, as walks convert every kind they look at; the fault is out of line.
[[noreturn]] void invalid_bib_syntax_kind(std::uint16_t value) noexcept;
inline BibSyntaxKind bib_syntax_kind_from_raw(std::uint16_t value) noexcept {
  if (value > kMaxBibSyntaxKind) [[unlikely]]
    invalid_bib_syntax_kind(value);
  return static_cast<BibSyntaxKind>(value);
}

constexpr bool is_trivia(BibSyntaxKind kind) noexcept {
  return kind == BibSyntaxKind::Whitespace || kind == BibSyntaxKind::Newline;
}

constexpr bool is_word_like(BibSyntaxKind kind) noexcept {
  return kind == BibSyntaxKind::Word || kind == BibSyntaxKind::Integer;
}

constexpr bool is_token_kind(BibSyntaxKind kind) noexcept { return raw(kind) <= 12; }

// The kind's name as written above ("StringEntry"), for test output and tools.
std::string_view bib_syntax_kind_name(BibSyntaxKind kind) noexcept;

// Child finders: the first direct child node of one kind; child tokens are
// passed over and grandchildren never looked at.
std::optional<base::SyntaxNode> entry_type_node(base::SyntaxNode node);   // EntryType
std::optional<base::SyntaxNode> entry_key_node(base::SyntaxNode node);    // EntryKey
std::optional<base::SyntaxNode> first_field_node(base::SyntaxNode node);  // Field
std::optional<base::SyntaxNode> field_name_node(base::SyntaxNode node);   // FieldName
std::optional<base::SyntaxNode> field_value_node(base::SyntaxNode node);  // Value

// The texts of the node's direct `Word` and `Integer` tokens joined in
// order; none when that is empty.
std::optional<base::SmallString> word_text(base::SyntaxNode node);

// The same on the green layer, for walks that make no cursor: the index of
// the first child node of `kind` (the child count when there is none), and
// the word text of a green node.
std::uint32_t first_child_node_index(const base::GreenNode* node, BibSyntaxKind kind);
std::optional<base::SmallString> word_text(const base::GreenNode* node);
// The word text as a view: of the token itself where there is one word (the
// rule), else of the words joined into `joined`. Converts the kind of every
// child.
std::string_view word_view(const base::GreenNode* node, base::String& joined);

struct NameWithRange {
  base::SmallString text;
  base::TextRange range;
};

// The key of an `Entry` as written, with the range of its `EntryKey` node.
std::optional<NameWithRange> entry_key(base::SyntaxNode entry);
// The name of a `StringEntry`'s first field as written (not lowercased), with
// the range of its `FieldName` node.
std::optional<NameWithRange> string_definition_name(base::SyntaxNode string_entry);

// The same two on the green layer, for a node that starts at byte `start`.
std::optional<NameWithRange> entry_key(const base::GreenNode* entry, std::uint32_t start);
std::optional<NameWithRange> string_definition_name(const base::GreenNode* string_entry,
                                                    std::uint32_t start);

}  // namespace quorlix::bib
