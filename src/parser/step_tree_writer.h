// The tree of a pass's steps written as they are walked (see write_tree),
// for callers that walk the steps for their own output too and want the
// tree from the same walk.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/syntax_tree.h"
#include "syntax/kind.h"

namespace quorlix::parser {

// A node is placed when it finishes, its children copied out of the ones
// gathered for it so far; tokens are placed as they come. The caller tells
// each step with its byte offset, and at a finish how many children the
// node had (it keeps that count anyway), so that nothing is counted twice.
class StepTreeWriter {
 public:
  StepTreeWriter(std::string_view text, std::size_t elements)
      : writer_(text, elements), cursor_(writer_.cursor()), text_(text.data()) {
    open_.reserve(64);
    children_.reserve(4096);
  }

  void start(std::uint16_t kind, std::uint32_t byte) {
    open_.push_back(Open{top_start_, top_kind_});
    top_start_ = byte;
    top_kind_ = kind;
  }

  // A token of the next `size` bytes from `byte`, which `data` must point at:
  // tokens are slices of the text, one after the other.
  void token(std::uint16_t kind, const char* data, std::uint32_t byte, std::uint32_t size) {
    if (data != text_ + byte) [[unlikely]]
      QUORLIX_FATAL("token steps out of the text's order");
    const base::GreenToken* t = writer_.token(cursor_, kind, byte, size);
    children_.push_back(
        base::GreenChild{reinterpret_cast<std::uintptr_t>(t) | 1u, byte - top_start_, kind, 0});
  }

  // Closes the innermost open node, which had `children` children, at
  // `byte`. The Root node is the bottom one, closed only by `done`.
  void finish(std::uint32_t children, std::uint32_t byte) {
    if (open_.empty()) [[unlikely]]
      QUORLIX_FATAL("finish event without an open node");
    const base::GreenNode* node = place(children, byte);
    const Open up = open_.back();
    open_.pop_back();
    children_.push_back(base::GreenChild{reinterpret_cast<std::uintptr_t>(node),
                                         top_start_ - up.start, top_kind_, 0});
    top_start_ = up.start;
    top_kind_ = up.kind;
  }

  // Closes the Root node, which had `children` children, and ends the write.
  base::GreenRoot done(std::uint32_t children, std::uint32_t byte, std::size_t elements) {
    if (!open_.empty()) QUORLIX_FATAL("parse events left nodes open");
    // Placed first: the write ends where the root's block ends.
    const base::GreenNode* root = place(children, byte);
    return writer_.finish(root, elements, cursor_);
  }

 private:
  struct Open {
    std::uint32_t start;
    std::uint16_t kind;
  };

  const base::GreenNode* place(std::uint32_t children, std::uint32_t byte) {
    if (children > children_.size()) [[unlikely]]
      QUORLIX_FATAL("a node has fewer gathered children than counted");
    const std::size_t first = children_.size() - children;
    const base::GreenNode* node =
        writer_.node(cursor_, top_kind_, byte - top_start_, children_.data() + first, children);
    children_.resize(first);
    return node;
  }

  base::GreenBlockWriter writer_;
  char* cursor_;
  const char* text_;
  // The innermost open node stays here; `open_` holds the ones around it.
  std::uint32_t top_start_ = 0;
  std::uint16_t top_kind_ = syntax::raw(syntax::SyntaxKind::Root);
  base::Vec<Open> open_;
  base::Vec<base::GreenChild> children_;
};

}  // namespace quorlix::parser
