// The handles behind the C interface.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"
#include "completion/document_cache.h"
#include "parser/parsed_document.h"
#include "semantic/parse_latex.h"
#include "quorlix.h"

struct QuorlixTree {
  // The C records point into these: the list is filled once and never grows,
  // so inline texts stay where they are for the handle's lifetime.
  struct Message {
    quorlix::base::SmallString text;
    std::uint32_t start;
    std::uint32_t end;
  };
  quorlix::base::UninitVec<QuorlixNode> nodes;
  quorlix::base::String text;  // the UTF-8 copy of the input, as parsed
  quorlix::base::Vec<Message> diagnostic_messages;
  quorlix::base::Vec<QuorlixDiagnostic> diagnostics;
  // The syntax tree, read only by completion: when the parse left none it is
  // written from the records on the first request (see `tree_root`), so
  // that a parse need not build a tree it may never use.
  mutable quorlix::base::GreenRoot root;
  mutable std::once_flag root_once;
  // The child counts of the node records in preorder, kept by a parse that
  // left no tree, so that the tree is written in one pass over the records.
  quorlix::base::UninitVec<std::uint32_t> child_counts;
  std::size_t tree_bytes = 0;  // what that tree takes, when known
  // What completion has read of the tree so far; filled on demand by
  // completion calls, which see the handle as const.
  mutable quorlix::completion::DocumentCache completion_cache;
};

namespace quorlix::ffi {

// Handles are allocated through the checked allocator: running out of memory
// is a fatal report, never an exception through the C interface.
template <class T>
T* make_handle() {
  return new (base::checked_malloc(sizeof(T))) T();
}

template <class T>
void free_handle(T* handle) noexcept {
  if (handle == nullptr) return;
  handle->~T();
  std::free(handle);
}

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

// The handle of `text` and the grammar's steps of its parse: the node records
// are written from the steps; a large text gets its tree at once, in the same
// walk over the steps, and others from the records on first use
// (`tree_root`). Null as for `build_tree_handle`.
QuorlixTree* build_tree_handle_from_steps(base::String text, semantic::ParsedSteps parsed,
                                          bool multi_byte);

// The handle's tree, written once from its records and text when the parse
// left none; safe to call from several threads at once. The tree borrows the
// handle's text and lives no longer than the handle.
const base::GreenRoot& tree_root(const QuorlixTree& tree);

// A tree with exactly the elements of the records, which cover `text` in
// preorder; it borrows `text`, which must outlive it. `child_counts` holds
// the child counts of the node records in preorder; without it they are
// counted first.
// `bytes`, when known, is what the tree takes (GreenBlockWriter::block_bytes).
base::GreenRoot tree_from_records(std::span<const QuorlixNode> records,
                                  std::span<const std::uint32_t> child_counts, std::string_view text,
                                  std::size_t bytes = 0);
base::GreenRoot tree_from_records(std::span<const QuorlixNode> records, std::string_view text);

// Flattens the tree into node records in preorder, ranges mapped through
// `offsets` (byte offset to UTF-16 offset; empty when the two are equal).
void flatten_syntax_tree(const base::GreenNode* root, std::span<const std::uint32_t> offsets,
                         base::UninitVec<QuorlixNode>& out);

}  // namespace quorlix::ffi
