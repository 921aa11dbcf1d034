// The bytes a tree handle holds: its record arrays, its text and messages,
// and the tree it keeps alive. Shared by the benchmarks and the real-document
// check, which report it per source byte.
#pragma once

#include <cstddef>

#include "ffi/tree_handle.h"

namespace quorlix::test {

inline std::size_t handle_bytes(const QuorlixTree* tree) {
  std::size_t bytes = sizeof(QuorlixTree) + tree->nodes.capacity() * sizeof(QuorlixNode) +
                      tree->child_counts.capacity() * sizeof(std::uint32_t) +
                      tree->text.capacity() +
                      tree->diagnostic_messages.capacity() * sizeof(QuorlixTree::Message) +
                      tree->diagnostics.capacity() * sizeof(QuorlixDiagnostic) +
                      // the tree only once completion or a check wrote it
                      (tree->root ? tree->root.tree()->memory_bytes() : 0);
  // Inline texts are inside the records; shared ones are counted per message.
  for (const auto& m : tree->diagnostic_messages) {
    if (!m.text.is_inline()) bytes += m.text.size();
  }
  return bytes;
}

}  // namespace quorlix::test
