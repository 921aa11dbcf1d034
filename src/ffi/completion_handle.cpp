#include "ffi/tree_handle.h"

struct QuorlixCompletion {
  quorlix::base::Vec<QuorlixCandidate> records;
};

namespace quorlix::ffi {
namespace {
const QuorlixCandidate kNoCandidate{};
}  // namespace
}  // namespace quorlix::ffi

using namespace quorlix;

extern "C" {

QUORLIX_API QuorlixStatus quorlix_tree_complete(const QuorlixTree* tree, uint32_t,
                                                QuorlixCompletion** out) noexcept {
  if (out == nullptr) return QUORLIX_INVALID_ARGUMENT;
  *out = nullptr;
  if (tree == nullptr) return QUORLIX_INVALID_ARGUMENT;
  // Candidates come with the completion engine; until then the list is empty.
  *out = ffi::make_handle<QuorlixCompletion>();
  return QUORLIX_OK;
}

QUORLIX_API const QuorlixCandidate* quorlix_completion_candidates(
    const QuorlixCompletion* completion, uint32_t* count) noexcept {
  if (completion == nullptr) {
    *count = 0;
    return nullptr;
  }
  *count = static_cast<uint32_t>(completion->records.size());
  return completion->records.empty() ? &ffi::kNoCandidate : completion->records.data();
}

QUORLIX_API void quorlix_completion_free(QuorlixCompletion* completion) noexcept {
  ffi::free_handle(completion);
}

}  // extern "C"
