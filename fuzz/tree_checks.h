// The checks the parse and completion targets share: what a tree handle of a
// valid text must hold, and what the call must answer for an invalid one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quorlix.h"
#include "support/node_records.h"

namespace quorlix::fuzz {

// Parses `units` through the C interface and checks the answer. Returns the
// handle for a valid text (the caller frees it), null otherwise.
inline QuorlixTree* parse_and_check(const std::vector<std::uint16_t>& units) {
  QuorlixTree* tree = reinterpret_cast<QuorlixTree*>(&tree);  // must be overwritten
  QuorlixStatus status = quorlix_parse_utf16(units.data(), units.size(), &tree);
  if (!is_valid_utf16(units)) {
    require(status == QUORLIX_INVALID_INPUT, "an unpaired surrogate is not refused as invalid input");
    require(tree == nullptr, "a refused text leaves a handle behind");
    return nullptr;
  }
  require(status == QUORLIX_OK, "a valid text is refused");
  require(tree != nullptr, "QUORLIX_OK without a handle");

  std::uint32_t count = 0xDEADBEEF;
  const QuorlixNode* nodes = quorlix_tree_nodes(tree, &count);
  require(nodes != nullptr, "no node array");
  std::string fault = test::check_node_records(std::span<const QuorlixNode>(nodes, count), units);
  if (!fault.empty()) fail(fault);

  std::uint32_t ndiag = 0xDEADBEEF;
  const QuorlixDiagnostic* diags = quorlix_tree_diagnostics(tree, &ndiag);
  require(diags != nullptr, "no diagnostic array");
  const auto len = static_cast<std::uint32_t>(units.size());
  auto inside_pair = [&](std::uint32_t at) {
    return at > 0 && at < len && units[at - 1] >= 0xD800 && units[at - 1] < 0xDC00;
  };
  for (std::uint32_t i = 0; i < ndiag; ++i) {
    const QuorlixDiagnostic& d = diags[i];
    require(d.start <= d.end && d.end <= len, "a diagnostic range outside the text");
    require(!inside_pair(d.start) && !inside_pair(d.end), "a diagnostic range splits a surrogate pair");
    require(d.message != nullptr && d.message_len > 0, "a diagnostic without a message");
    std::string_view message(reinterpret_cast<const char*>(d.message), d.message_len);
    require(is_valid_utf8(message), "a diagnostic message that is not UTF-8");
  }
  return tree;
}

}  // namespace quorlix::fuzz
