// The parse road as it stood before the parse pass drove the tree builder
// directly: lexer, grammar with its event list, tree builder, two-pass
// driver and flattening, kept in the tests as the reference that the
// library's road must match record for record.
#pragma once

#include "ffi/tree_handle.h"

namespace quorlix::reference::ffi {

using quorlix::ffi::free_handle;
using quorlix::ffi::make_handle;

// One UTF-16 offset per UTF-8 byte of `text`, plus one for its end; left
// empty when every character is a single byte, where the two offsets agree.
// Entries inside a multi-byte character are 0 and never read. False when a
// UTF-16 offset would not fit in 32 bits.
bool build_offset_table(std::string_view text, base::Vec<std::uint32_t>& table);

// The byte offset in `text` of a cursor given in UTF-16 code units: offsets
// past the end mean the end, and an offset between the two units of a
// surrogate pair means the start of that character.
std::uint32_t utf16_to_byte_offset(std::string_view text, std::uint32_t offset16) noexcept;

// The tree handle of `text` and its parse: node records, diagnostics with
// UTF-16 ranges, the text and the tree. Null when a UTF-16 offset would not
// fit in 32 bits (which a text accepted by quorlix_parse_utf16 never does).
QuorlixTree* build_tree_handle(base::String text, ParsedDocument document);
// The same for a text known to hold (or not) characters of more than a byte.
QuorlixTree* build_tree_handle(base::String text, ParsedDocument document, bool multi_byte);

// Flattens the tree into node records in preorder, ranges mapped through
// `offsets` (byte offset to UTF-16 offset; empty when the two are equal).
void flatten_syntax_tree(const base::GreenNode* root, std::span<const std::uint32_t> offsets,
                         base::UninitVec<QuorlixNode>& out);

// quorlix_parse_utf16 over this road.
QuorlixStatus parse_utf16(const uint16_t* text, size_t len, QuorlixTree** out) noexcept;

}  // namespace quorlix::reference::ffi
