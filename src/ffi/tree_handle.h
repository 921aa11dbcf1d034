// The handles behind the C interface.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include "base/alloc.h"
#include "base/syntax_tree.h"
#include "quorlix.h"

struct QuorlixTree {
  struct Message {
    quorlix::base::String text;
    std::uint32_t start;
    std::uint32_t end;
  };
  quorlix::base::Vec<QuorlixNode> nodes;
  quorlix::base::String text;  // the UTF-8 copy of the input, as parsed
  quorlix::base::Vec<Message> diagnostic_messages;
  quorlix::base::Vec<QuorlixDiagnostic> diagnostics;
  quorlix::base::GreenRoot root;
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

// Flattens the tree into node records in preorder, ranges mapped through
// `offsets` (byte offset to UTF-16 offset; empty when the two are equal).
void flatten_syntax_tree(const base::GreenNode* root, std::span<const std::uint32_t> offsets,
                         base::Vec<QuorlixNode>& out);

}  // namespace quorlix::ffi
