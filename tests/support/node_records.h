// Checks that node records from the C interface describe a lossless tree in
// preorder. Header only, so that the C interface tests, the fuzz targets and
// the benchmarks share one definition of a well-formed record array.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorlix.h"

namespace quorlix::test {

inline bool is_trivia_kind(std::uint16_t kind) {
  return kind == QUORLIX_KIND_COMMENT || kind == QUORLIX_KIND_WHITESPACE ||
         kind == QUORLIX_KIND_NEWLINE || kind == QUORLIX_KIND_DTX_PERCENT ||
         kind == QUORLIX_KIND_DTX_GUARD;
}

// The element class a record of this kind must carry; 0xFFFF for a kind that
// no record may have (the reserved numbers and everything above the root).
inline std::uint16_t element_class_for(std::uint16_t kind) {
  if (kind == 20 || kind == 23 || kind == 38 || kind > QUORLIX_KIND_ROOT) return 0xFFFF;
  if (kind >= QUORLIX_KIND_BRACE_GROUP) return QUORLIX_ELEMENT_NODE;
  return is_trivia_kind(kind) ? QUORLIX_ELEMENT_TRIVIA : QUORLIX_ELEMENT_TOKEN;
}

// Empty when the records are well formed for a text of `text` (UTF-16 code
// units); otherwise a description of the first fault found. Rules:
// - record 0 is the root: kind Root, class Node, no parent, no sibling, the
//   whole text;
// - every other record's parent is a node with a lower index;
// - the classes follow the kinds, and token records have no children;
// - from a node, first_child then next_sibling visits exactly the records
//   whose parent is that node, in increasing order, the first of them right
//   after the node (preorder);
// - children tile their parent: the first starts where the parent starts,
//   each next one where the one before ends, the last ends where the parent
//   ends; a node without children spans no text;
// - the token records, in order, tile the text, and none starts or ends
//   between the two units of a surrogate pair.
// Runs in time linear in the records and without recursion.
inline std::string check_node_records(std::span<const QuorlixNode> nodes,
                                      std::span<const std::uint16_t> text) {
  auto fault = [](std::size_t i, const std::string& what) {
    return "record " + std::to_string(i) + ": " + what;
  };
  const std::size_t n = nodes.size();
  if (n == 0) return "no records: the root is missing";
  if (n >= QUORLIX_NO_INDEX) return "more records than 32-bit indices";
  const auto len = static_cast<std::uint32_t>(text.size());
  const QuorlixNode& root = nodes[0];
  if (root.kind != QUORLIX_KIND_ROOT) return fault(0, "is not the root");
  if (root.parent != QUORLIX_NO_INDEX) return fault(0, "the root has a parent");
  if (root.next_sibling != QUORLIX_NO_INDEX) return fault(0, "the root has a sibling");
  if (root.start != 0 || root.end != len) {
    return fault(0, "the root spans " + std::to_string(root.start) + ".." +
                        std::to_string(root.end) + ", not the whole text of " +
                        std::to_string(len));
  }

  std::vector<std::vector<std::uint32_t>> children(n);
  for (std::size_t i = 0; i < n; ++i) {
    const QuorlixNode& r = nodes[i];
    std::uint16_t expected_class = element_class_for(r.kind);
    if (expected_class == 0xFFFF) return fault(i, "kind " + std::to_string(r.kind) + " is never produced");
    if (r.element_class != expected_class) {
      return fault(i, "kind " + std::to_string(r.kind) + " with class " +
                          std::to_string(r.element_class));
    }
    if (r.start > r.end || r.end > len) return fault(i, "range outside the text");
    if (r.element_class != QUORLIX_ELEMENT_NODE && r.first_child != QUORLIX_NO_INDEX) {
      return fault(i, "a token with a child");
    }
    if (i == 0) continue;
    if (r.kind == QUORLIX_KIND_ROOT) return fault(i, "a second root");
    if (r.parent >= i) return fault(i, "parent " + std::to_string(r.parent) + " not below it");
    if (nodes[r.parent].element_class != QUORLIX_ELEMENT_NODE) return fault(i, "parent is a token");
    children[r.parent].push_back(static_cast<std::uint32_t>(i));
  }

  for (std::size_t i = 0; i < n; ++i) {
    const QuorlixNode& r = nodes[i];
    const std::vector<std::uint32_t>& expected = children[i];
    std::uint32_t at = r.first_child;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (at != expected[k]) {
        return fault(i, "child walk reaches " +
                            (at == QUORLIX_NO_INDEX ? std::string("the end") : std::to_string(at)) +
                            " where record " + std::to_string(expected[k]) + " was due");
      }
      const QuorlixNode& c = nodes[at];
      std::uint32_t due_start = k == 0 ? r.start : nodes[expected[k - 1]].end;
      if (c.start != due_start) return fault(at, "does not start where its predecessor ends");
      at = c.next_sibling;
    }
    if (at != QUORLIX_NO_INDEX) return fault(i, "child walk goes on past its last child");
    if (!expected.empty()) {
      if (expected.front() != i + 1) return fault(i, "first child is not the next record");
      if (nodes[expected.back()].end != r.end) return fault(i, "last child ends before its parent");
    } else if (r.element_class == QUORLIX_ELEMENT_NODE && r.start != r.end) {
      return fault(i, "a node without children that spans text");
    }
  }

  std::uint32_t covered = 0;
  auto inside_pair = [&](std::uint32_t at) {
    return at > 0 && at < len && text[at - 1] >= 0xD800 && text[at - 1] < 0xDC00 &&
           text[at] >= 0xDC00 && text[at] < 0xE000;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const QuorlixNode& r = nodes[i];
    if (r.element_class == QUORLIX_ELEMENT_NODE) continue;
    if (r.start != covered) return fault(i, "token does not start where the previous one ends");
    if (inside_pair(r.start) || inside_pair(r.end)) return fault(i, "token splits a surrogate pair");
    covered = r.end;
  }
  if (covered != len) return "the tokens end at " + std::to_string(covered) + ", before the text does";
  return {};
}

}  // namespace quorlix::test
