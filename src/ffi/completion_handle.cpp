#include <algorithm>

#include "base/text.h"
#include "completion/candidates.h"
#include "completion/context.h"
#include "ffi/tree_handle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The byte offset of a cursor given in UTF-16 units. A text of one-byte
// characters has one unit per byte, and then its root record ends at its
// byte length. In other texts the units of a block of bytes at a time are
// counted while the cursor lies past them (one unit for every byte that
// starts a character, two for one of four bytes: the text came from UTF-16,
// so it is valid UTF-8), and `utf16_to_byte_offset` walks the rest from the
// start of a character: in a long manual the cursor is often far from the
// start.
std::uint32_t cursor_byte_offset(const QuorlixTree& tree, std::uint32_t offset16) noexcept {
  const std::string_view text = tree.text;
  if (!tree.nodes.empty() && tree.nodes[0].end == text.size()) {
    return std::min<std::uint32_t>(offset16, static_cast<std::uint32_t>(text.size()));
  }
  std::size_t at = 0;
  std::uint64_t units = 0;  // of the characters that start before `at`
#if defined(__SSE2__)
  const __m128i below_continuation = _mm_set1_epi8(-64);  // 0x80 to 0xBF are below, as signed bytes
  const __m128i below_four = _mm_set1_epi8(-17);          // 0xF0 to 0xFF are above, and below 0
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  // Per byte 1, less 1 for a continuation, plus 1 for a four-byte lead (the
  // comparisons give -1 where they hold).
  auto units_per_byte = [&](std::size_t from) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const __m128i continuations = _mm_cmplt_epi8(bytes, below_continuation);
    const __m128i fours =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, below_four), _mm_cmplt_epi8(bytes, zero));
    return _mm_sub_epi8(_mm_add_epi8(one, continuations), fours);
  };
  auto sum = [&](__m128i per_byte) {
    const __m128i sums = _mm_sad_epu8(per_byte, zero);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  };
  // Sixty-four bytes at a time while the cursor is far, then sixteen.
  while (text.size() - at >= 64) {
    const __m128i per_byte =
        _mm_add_epi8(_mm_add_epi8(units_per_byte(at), units_per_byte(at + 16)),
                     _mm_add_epi8(units_per_byte(at + 32), units_per_byte(at + 48)));
    const std::uint64_t block = sum(per_byte);
    if (units + block >= offset16) break;
    units += block;
    at += 64;
  }
  while (text.size() - at >= 16) {
    const std::uint64_t block = sum(units_per_byte(at));
    if (units + block >= offset16) break;
    units += block;
    at += 16;
  }
  // Back to the start of a character that the last block cut.
  if (at < text.size() && !base::is_utf8_boundary(text, at)) {
    while (!base::is_utf8_boundary(text, at)) --at;
    units -= base::utf8_length_of_lead(static_cast<unsigned char>(text[at])) == 4 ? 2 : 1;
  }
#endif
  return static_cast<std::uint32_t>(at) +
         utf16_to_byte_offset(text.substr(at), static_cast<std::uint32_t>(offset16 - units));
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
