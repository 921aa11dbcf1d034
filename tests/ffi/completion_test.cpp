// The completion call's argument rules and its cursor conversion. The
// candidate lists themselves are tested with the completion engine.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

QuorlixCompletion* const kUntouched = reinterpret_cast<QuorlixCompletion*>(std::uintptr_t{0x5A5A5A50});

QuorlixTree* parse(std::string_view utf8) {
  std::vector<std::uint16_t> units = test::to_utf16(utf8);
  QuorlixTree* tree = nullptr;
  if (quorlix_parse_utf16(units.data(), units.size(), &tree) != QUORLIX_OK) return nullptr;
  return tree;
}

TEST(TreeComplete, ArgumentRules) {
  QuorlixTree* tree = parse("\\sec");
  ASSERT_NE(tree, nullptr);
  // A null `out` is refused first, with or without a tree.
  EXPECT_EQ(quorlix_tree_complete(tree, 4, nullptr), QUORLIX_INVALID_ARGUMENT);
  EXPECT_EQ(quorlix_tree_complete(nullptr, 4, nullptr), QUORLIX_INVALID_ARGUMENT);
  // A null tree with a valid `out` sets it to null.
  QuorlixCompletion* out = kUntouched;
  EXPECT_EQ(quorlix_tree_complete(nullptr, 0, &out), QUORLIX_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  // Every offset is accepted: past the end means the end.
  for (std::uint32_t offset : {0u, 1u, 4u, 1000u, std::numeric_limits<std::uint32_t>::max()}) {
    out = kUntouched;
    ASSERT_EQ(quorlix_tree_complete(tree, offset, &out), QUORLIX_OK) << offset;
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, kUntouched);
    quorlix_completion_free(out);
  }
  quorlix_tree_free(tree);
}

TEST(TreeComplete, EmptyTextGivesAnEmptyNonNullList) {
  QuorlixTree* tree = nullptr;
  ASSERT_EQ(quorlix_parse_utf16(nullptr, 0, &tree), QUORLIX_OK);
  QuorlixCompletion* completion = nullptr;
  ASSERT_EQ(quorlix_tree_complete(tree, 0, &completion), QUORLIX_OK);
  uint32_t count = 99;
  const QuorlixCandidate* candidates = quorlix_completion_candidates(completion, &count);
  EXPECT_NE(candidates, nullptr);
  EXPECT_EQ(count, 0u);
  quorlix_completion_free(completion);
  quorlix_tree_free(tree);
}

TEST(TreeComplete, NullHandlesAndFreeingTheTreeFirst) {
  uint32_t count = 99;
  EXPECT_EQ(quorlix_completion_candidates(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  quorlix_completion_free(nullptr);

  // The completion handle does not depend on its tree handle.
  QuorlixTree* tree = parse("\\begin{ite");
  QuorlixCompletion* completion = nullptr;
  ASSERT_EQ(quorlix_tree_complete(tree, 10, &completion), QUORLIX_OK);
  quorlix_tree_free(tree);
  count = 99;
  const QuorlixCandidate* candidates = quorlix_completion_candidates(completion, &count);
  ASSERT_NE(candidates, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_GT(candidates[i].label_len, 0u);
    EXPECT_EQ(candidates[i].insert_text == nullptr, candidates[i].insert_text_len == 0);
  }
  quorlix_completion_free(completion);
}

TEST(Utf16ToByteOffset, ClampsAndNeverSplitsACharacter) {
  struct Case {
    std::string_view text;
    std::uint32_t offset16;
    std::uint32_t byte;
  };
  // a (1 byte), U+1D11E (4 bytes, two units), é (2 bytes), b.
  constexpr std::string_view kText = "a\xF0\x9D\x84\x9E\xC3\xA9" "b";
  const Case cases[] = {
      {"\\sec", 0, 0},
      {"\\sec", 4, 4},
      {"\\sec", 1000, 4},  // clamped to the end
      {"\\sec", std::numeric_limits<std::uint32_t>::max(), 4},
      {"", 0, 0},
      {"", 7, 0},
      {kText, 0, 0},
      {kText, 1, 1},
      {kText, 2, 1},  // between the two units of the pair: before the character
      {kText, 3, 5},
      {kText, 4, 7},
      {kText, 5, 8},
      {kText, 6, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ffi::utf16_to_byte_offset(c.text, c.offset16), c.byte)
        << testing::PrintToString(c.text) << " at " << c.offset16;
  }
}

}  // namespace
}  // namespace quorlix
