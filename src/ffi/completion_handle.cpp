#include <algorithm>

#include "completion/candidates.h"
#include "completion/context.h"
#include "ffi/tree_handle.h"

// Owns the candidates, and through them every label and insert text, so that
// the tree handle may go first. The records point into `candidates`, which
// is never changed once they are filled.
struct QuorlixCompletion {
  quorlix::base::Vec<quorlix::completion::CompletionCandidate> candidates;
  quorlix::base::Vec<QuorlixCandidate> records;
};

namespace quorlix::ffi {
namespace {

// Handed out for an empty list: not null, never to be read.
const QuorlixCandidate kNoCandidate{};

const std::uint8_t* bytes_of(std::string_view text) noexcept {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// A text of one-byte characters has one UTF-16 unit per byte, and then its
// root record ends at its byte length: the cursor needs no walk over the
// text before it.
std::uint32_t cursor_byte_offset(const QuorlixTree& tree, std::uint32_t offset16) noexcept {
  if (!tree.nodes.empty() && tree.nodes[0].end == tree.text.size()) {
    return std::min<std::uint32_t>(offset16, static_cast<std::uint32_t>(tree.text.size()));
  }
  return utf16_to_byte_offset(tree.text, offset16);
}

void fill_records(QuorlixCompletion& completion) {
  completion.records.reserve(completion.candidates.size());
  for (const completion::CompletionCandidate& c : completion.candidates) {
    QuorlixCandidate record{};
    std::string_view label = c.label.view();
    record.label = bytes_of(label);
    record.label_len = static_cast<std::uint32_t>(label.size());
    record.kind = static_cast<std::uint16_t>(c.kind);
    if (c.insert_text) {
      record.insert_text = bytes_of(*c.insert_text);
      record.insert_text_len = static_cast<std::uint32_t>(c.insert_text->size());
    }
    record.is_snippet = c.is_snippet ? 1 : 0;
    completion.records.push_back(record);
  }
}

}  // namespace
}  // namespace quorlix::ffi

using namespace quorlix;

extern "C" {

QUORLIX_API QuorlixStatus quorlix_tree_complete(const QuorlixTree* tree, uint32_t offset16,
                                                QuorlixCompletion** out) noexcept {
  if (out == nullptr) return QUORLIX_INVALID_ARGUMENT;
  *out = nullptr;
  if (tree == nullptr) return QUORLIX_INVALID_ARGUMENT;
  std::uint32_t offset = ffi::cursor_byte_offset(*tree, offset16);

  QuorlixCompletion* completion = ffi::make_handle<QuorlixCompletion>();
  {
    // A view of our own: other calls may walk the same tree at the same time.
    base::TreeView view(ffi::tree_root(*tree));
    base::SyntaxNode root = view.root();
    // The tree's text is the handle's text; the bound only keeps a handle
    // that broke that promise from reaching the tree's fatal offset check.
    offset = std::min(offset, root.range().end);
    completion::CompletionContext context = completion::completion_context(root, offset);
    // Only what this context offers is read of the document, once per tree.
    completion->candidates =
        completion::document_candidates(context, root, tree->completion_cache);
  }
  ffi::fill_records(*completion);
  *out = completion;
  return QUORLIX_OK;
}

QUORLIX_API const QuorlixCandidate* quorlix_completion_candidates(
    const QuorlixCompletion* completion, uint32_t* count) noexcept {
  if (completion == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(completion->records.size());
  return completion->records.empty() ? &ffi::kNoCandidate : completion->records.data();
}

QUORLIX_API void quorlix_completion_free(QuorlixCompletion* completion) noexcept {
  ffi::free_handle(completion);
}

}  // extern "C"
