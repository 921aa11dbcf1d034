// The worst-case benchmark's hostile texts, at 16 KiB: whatever they parse
// into, the records describe a lossless tree, the diagnostics lie inside the
// text, and completion answers anywhere in them.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "quorlix.h"
#include "support/hostile_inputs.h"
#include "support/node_records.h"
#include "support/utf16.h"

namespace {

TEST(HostileInputs, ParseIntoWellFormedRecordsAndComplete) {
  for (const quorlix::test::Hostile& h : quorlix::test::kHostileInputs) {
    if (!h.scales) continue;  // the deep texts have a test of their own
    SCOPED_TRACE(h.name);
    std::string text = h.make(16 * 1024);
    std::vector<std::uint16_t> units = quorlix::test::to_utf16(text);
    QuorlixTree* tree = nullptr;
    ASSERT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);
    std::uint32_t count = 0;
    const QuorlixNode* nodes = quorlix_tree_nodes(tree, &count);
    EXPECT_EQ(quorlix::test::check_node_records({nodes, count}, units), "");
    const QuorlixDiagnostic* diags = quorlix_tree_diagnostics(tree, &count);
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_LE(diags[i].start, diags[i].end);
      EXPECT_LE(diags[i].end, units.size());
      EXPECT_GT(diags[i].message_len, 0u);
    }
    for (std::size_t cursor : {std::size_t{0}, units.size() / 2 + 1, units.size()}) {
      QuorlixCompletion* completion = nullptr;
      ASSERT_EQ(quorlix_tree_complete(tree, static_cast<std::uint32_t>(cursor), &completion), QUORLIX_OK);
      quorlix_completion_free(completion);
    }
    quorlix_tree_free(tree);
  }
}

}  // namespace
