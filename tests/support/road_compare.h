// Compares the library's parse road with the reference road kept in
// tests/support/reference: the green trees element by element, the errors,
// and the handles' node records and diagnostics. Each function returns an
// empty string when the two agree, otherwise where they first differ.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/syntax_tree.h"
#include "ffi/tree_handle.h"
#include "parser/parsed_document.h"
#include "quorlix.h"
#include "semantic/parse_latex.h"
#include "support/reference/ffi/tree_handle.h"
#include "support/reference/semantic/parse_latex.h"

namespace quorlix::test {

// Same shape, kinds, node lengths and token texts, without recursion.
inline std::string compare_green(const base::GreenNode* a, const base::GreenNode* b) {
  // Two nodes at the same place in both trees, with the absolute byte where they start, kept only
  // for the messages.
  struct Pair {
    const base::GreenNode* a;
    const base::GreenNode* b;
    std::uint32_t offset;
  };
  // The last pushed pair is taken first, so siblings are visited from right to left and, of
  // several differences, the one reported need not be the earliest in the text.
  std::vector<Pair> stack{{a, b, 0}};
  while (!stack.empty()) {
    Pair p = stack.back();
    stack.pop_back();
    const std::string at = " in the node at byte " + std::to_string(p.offset);
    if (p.a->kind != p.b->kind) return "node kinds differ" + at;
    if (p.a->length != p.b->length) return "node lengths differ" + at;
    // Equal counts let the loop below index both nodes with one `i`.
    if (p.a->child_count != p.b->child_count) return "child counts differ" + at;
    for (std::uint32_t i = 0; i < p.a->child_count; ++i) {
      const base::GreenChild& x = p.a->child(i);
      const base::GreenChild& y = p.b->child(i);
      const std::string child = " at child " + std::to_string(i) + at;
      // Once both children are known to be of one sort, testing `x` alone is enough to read either
      // of them as a token or as a node.
      if (x.is_token() != y.is_token() || x.kind() != y.kind()) return "child kinds differ" + child;
      if (x.offset != y.offset) return "child offsets differ" + child;
      if (x.is_token()) {
        if (x.token()->kind != y.token()->kind || x.token()->text() != y.token()->text()) {
          return "tokens differ" + child;
        }
      } else {
        // A child entry carries a kind besides the one in its node; the two must agree within each
        // tree, not just across the trees.
        if (x.node()->kind != x.kind() || y.node()->kind != y.kind()) return "child kind cache" + child;
        // Child offsets count from the parent's start: a child at 4 in a node at byte 10 is pushed
        // with 14.
        stack.push_back({x.node(), y.node(), p.offset + x.offset});
      }
    }
  }
  return {};
}

// Texts and element counts are checked before the walk over the trees, and the errors last, so an
// error difference is reported only for equal trees.
inline std::string compare_documents(const ParsedDocument& a, const ParsedDocument& b) {
  if (a.root.text() != b.root.text()) return "tree texts differ";
  if (a.root.tree()->element_count() != b.root.tree()->element_count()) return "element counts differ";
  if (std::string tree = compare_green(a.root.node(), b.root.node()); !tree.empty()) return tree;
  if (a.errors.size() != b.errors.size()) {
    return "error counts differ: " + std::to_string(a.errors.size()) + " and " +
           std::to_string(b.errors.size());
  }
  // Errors are paired by index: the same errors in another order count as a difference.
  for (std::size_t i = 0; i < a.errors.size(); ++i) {
    const ParseError& x = a.errors[i];
    const ParseError& y = b.errors[i];
    if (x.message != y.message || x.start != y.start || x.end != y.end) {
      return "error " + std::to_string(i) + " differs: \"" + std::string(x.message) + "\" and \"" +
             std::string(y.message) + "\"";
    }
  }
  return {};
}

// Both drivers on one text with these lexer options.
inline std::string compare_parses(std::string_view text, bool at_letter, bool dtx) {
  semantic::TracedParse ours = semantic::parse_latex_traced(text, at_letter, dtx);
  reference::semantic::TracedParse theirs = reference::semantic::parse_latex_traced(text, at_letter, dtx);
  // Equal documents are not enough: both drivers must also have decided alike whether to parse a
  // second time.
  if (ours.passes != theirs.passes) return "pass counts differ";
  return compare_documents(ours.document, theirs.document);
}

inline std::string compare_handles(const QuorlixTree* a, const QuorlixTree* b) {
  if (a->nodes.size() != b->nodes.size()) {
    return "record counts differ: " + std::to_string(a->nodes.size()) + " and " +
           std::to_string(b->nodes.size());
  }
  for (std::size_t i = 0; i < a->nodes.size(); ++i) {
    // Compares the raw bytes of the records, so every field takes part, including ones added
    // later.
    if (std::memcmp(&a->nodes[i], &b->nodes[i], sizeof(QuorlixNode)) != 0) {
      return "record " + std::to_string(i) + " differs";
    }
  }
  if (a->diagnostics.size() != b->diagnostics.size()) return "diagnostic counts differ";
  for (std::size_t i = 0; i < a->diagnostics.size(); ++i) {
    const QuorlixDiagnostic& x = a->diagnostics[i];
    const QuorlixDiagnostic& y = b->diagnostics[i];
    // The lengths are compared before the bytes, so `memcmp` reads no further than either message:
    // lengths 5 and 7 already end the test. The messages are matched by content, since each handle
    // may point to its own copy.
    if (x.start != y.start || x.end != y.end || x.message_len != y.message_len ||
        std::memcmp(x.message, y.message, x.message_len) != 0) {
      return "diagnostic " + std::to_string(i) + " differs";
    }
  }
  if (a->text != b->text) return "handle texts differ";
  // The tree completion reads: written from the records when the parse left none.
  return compare_green(ffi::tree_root(*a).node(), ffi::tree_root(*b).node());
}

// quorlix_parse_utf16 and the reference on the same code units.
inline std::string compare_utf16(const std::uint16_t* units, std::size_t len) {
  QuorlixTree* ours = nullptr;
  QuorlixTree* theirs = nullptr;
  const QuorlixStatus a = quorlix_parse_utf16(units, len, &ours);
  const QuorlixStatus b = reference::ffi::parse_utf16(units, len, &theirs);
  std::string result;
  // Handles are compared only when both calls succeed. The same failure on both sides counts as
  // agreement and leaves the result empty.
  if (a != b) {
    result = "statuses differ";
  } else if (a == QUORLIX_OK) {
    result = compare_handles(ours, theirs);
  }
  // Reached on every outcome, also when just one side succeeded. The result is a string of its
  // own, so it stays valid after the trees are gone.
  quorlix_tree_free(ours);
  quorlix_tree_free(theirs);
  return result;
}

}  // namespace quorlix::test
