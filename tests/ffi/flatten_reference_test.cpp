// The handle's records and diagnostic ranges, made in one walk with a
// counting cursor, against the reference: the table of one UTF-16 offset per
// byte and the plain preorder flattening through it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ffi/tree_handle.h"
#include "parser/parse_pass.h"
#include "quorlix.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

// Characters of one to four bytes among markup, so that offsets fall before,
// after and between them, and errors land on them too.
const std::vector<std::string_view> kPieces = {
    "a", "word ", " ", "\n", "\n\n", "\\section", "{", "}", "[", "]", "$", "\\(", "\\left(",
    "\\begin{x}", "\\end{y}", "%c", "\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
    "\xF0\x9D\x84\x9E", "\xF0\x9F\x98\x80x", "\\\xC3\xA9", "\r\n"};

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
  std::string text;
  for (std::size_t n = rng() % max_pieces; n > 0; --n) text += kPieces[rng() % kPieces.size()];
  return text;
}

bool same_record(const QuorlixNode& a, const QuorlixNode& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FlattenReference, CursorRecordsEqualTheOffsetTableRecords) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = random_text(rng, i < 1900 ? 40 : 4000);
    SCOPED_TRACE(text);
    const std::vector<std::uint16_t> units = test::to_utf16(text);
    QuorlixTree* tree = nullptr;
    ASSERT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);

    base::Vec<std::uint32_t> table;
    ASSERT_TRUE(ffi::build_offset_table(text, table));
    base::UninitVec<QuorlixNode> expected;
    ffi::flatten_syntax_tree(ffi::tree_root(*tree).node(), table, expected);
    ASSERT_EQ(tree->nodes.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      ASSERT_TRUE(same_record(tree->nodes[r], expected[r])) << "record " << r;
    }

    // The diagnostics of the same text, mapped through the table.
    parser::VerbatimDefinitions none;
    ParsedDocument document = parser::parse_pass(text, none, false, false);
    ASSERT_EQ(tree->diagnostics.size(), document.errors.size());
    auto map = [&](std::uint32_t b) { return table.empty() ? b : table[b]; };
    for (std::size_t e = 0; e < document.errors.size(); ++e) {
      EXPECT_EQ(tree->diagnostics[e].start, map(document.errors[e].start)) << e;
      EXPECT_EQ(tree->diagnostics[e].end, map(document.errors[e].end)) << e;
    }
    quorlix_tree_free(tree);
  }
}

}  // namespace
}  // namespace quorlix
