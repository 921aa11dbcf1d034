// Completion at a cursor drawn from the input: the first four bytes give the
// offset (below 2^31 it is taken modulo the text's length plus one, so most
// cursors fall inside the text; above, it is used as it is, past the end),
// the rest is the text as UTF-16 code units. The tree handle is freed before
// the candidates are read: a completion handle owns everything it points to.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tree_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlix;
  if (size < 4) return 0;
  std::uint32_t raw = 0;
  std::memcpy(&raw, data, 4);
  std::vector<std::uint16_t> units = fuzz::units_of(data + 4, size - 4);
  QuorlixTree* tree = fuzz::parse_and_check(units);
  if (tree == nullptr) return 0;
  std::uint32_t offset = raw < 0x80000000u ? raw % static_cast<std::uint32_t>(units.size() + 1) : raw;

  QuorlixCompletion* completion = reinterpret_cast<QuorlixCompletion*>(&completion);
  fuzz::require(quorlix_tree_complete(tree, offset, &completion) == QUORLIX_OK,
                "completion on a valid tree fails");
  fuzz::require(completion != nullptr, "QUORLIX_OK without a completion handle");
  quorlix_tree_free(tree);

  std::uint32_t count = 0xDEADBEEF;
  const QuorlixCandidate* candidates = quorlix_completion_candidates(completion, &count);
  fuzz::require(candidates != nullptr, "no candidate array");
  for (std::uint32_t i = 0; i < count; ++i) {
    const QuorlixCandidate& c = candidates[i];
    fuzz::require(c.label != nullptr && c.label_len > 0, "a candidate without a label");
    fuzz::require(fuzz::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(c.label), c.label_len)),
                  "a label that is not UTF-8");
    fuzz::require(c.kind <= QUORLIX_CANDIDATE_ARGUMENT_VALUE, "a candidate kind out of range");
    fuzz::require(c.is_snippet <= 1, "is_snippet is neither 0 nor 1");
    if (c.insert_text == nullptr) {
      fuzz::require(c.insert_text_len == 0, "no insert text but a length");
      fuzz::require(c.is_snippet == 0, "a snippet without text");
    } else {
      fuzz::require(c.insert_text_len > 0, "an empty insert text that is not null");
      fuzz::require(
          fuzz::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(c.insert_text), c.insert_text_len)),
          "an insert text that is not UTF-8");
      fuzz::require(c.kind == QUORLIX_CANDIDATE_ENVIRONMENT && c.is_snippet == 1,
                    "insert text on a candidate that is no environment snippet");
    }
  }
  quorlix_completion_free(completion);
  return 0;
}
