// The tree of a pass's steps written as they are walked (see write_tree),
// for callers that walk the steps for their own output too and want the
// tree from the same walk.
#pragma once

#include <algorithm>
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
    open_store_.resize(64);
    open_ = open_store_.data();
    open_end_ = open_ + open_store_.size();
    // Never more gathered than elements, and the stack grows when needed:
    // a small text clears only a few slots.
    gathered_store_.resize(std::min<std::size_t>(elements + 1, 4096));
    gathered_ = gathered_store_.data();
    gathered_end_ = gathered_ + gathered_store_.size();
  }

  void start(std::uint16_t kind, std::uint32_t byte) {
    if (open_ == open_end_) [[unlikely]]
      grow_open();
    *open_++ = Open{top_start_, top_kind_};
    top_start_ = byte;
    top_kind_ = kind;
  }

  // A token of the next `size` bytes from `byte`, which `data` must point at:
  // tokens are slices of the text, one after the other.
  void token(std::uint16_t kind, const char* data, std::uint32_t byte, std::uint32_t size) {
    if (!has_room()) [[unlikely]]
      grow();
    token_in_room(kind, data, byte, size);
  }

  // Whether a token can be gathered without growing the stack, and the same
  // step as `token` for when it can: it makes no call, for walks that keep
  // their own state in registers.
  bool has_room() const noexcept { return gathered_ != gathered_end_; }
  void token_in_room(std::uint16_t kind, const char* data, std::uint32_t byte, std::uint32_t size) {
    if (data != text_ + byte) [[unlikely]]
      QUORLIX_FATAL("token steps out of the text's order");
    const base::GreenToken* t = writer_.token(cursor_, kind, byte, size);
    *gathered_++ = base::GreenChild{reinterpret_cast<std::uintptr_t>(t) | 1u, byte - top_start_, kind, 0};
  }

  // Closes the innermost open node, which had `children` children, at
  // `byte`. The Root node is the bottom one, closed only by `done`.
  void finish(std::uint32_t children, std::uint32_t byte) {
    if (open_ == open_store_.data()) [[unlikely]]
      QUORLIX_FATAL("finish event without an open node");
    const base::GreenNode* node = place(children, byte);
    const Open up = *--open_;
    if (!has_room()) [[unlikely]]
      grow();
    *gathered_++ = base::GreenChild{reinterpret_cast<std::uintptr_t>(node), top_start_ - up.start,
                                    top_kind_, 0};
    top_start_ = up.start;
    top_kind_ = up.kind;
  }

  // Closes the Root node, which had `children` children, and ends the write.
  base::GreenRoot done(std::uint32_t children, std::uint32_t byte, std::size_t elements) {
    if (open_ != open_store_.data()) QUORLIX_FATAL("parse events left nodes open");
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
    if (children > static_cast<std::size_t>(gathered_ - gathered_store_.data())) [[unlikely]]
      QUORLIX_FATAL("a node has fewer gathered children than counted");
    base::GreenChild* first = gathered_ - children;
    const base::GreenNode* node = writer_.node(cursor_, top_kind_, byte - top_start_, first, children);
    gathered_ = first;
    return node;
  }

  [[gnu::noinline]] void grow_open() {
    const auto used = static_cast<std::size_t>(open_ - open_store_.data());
    open_store_.resize(open_store_.size() * 2);
    open_ = open_store_.data() + used;
    open_end_ = open_store_.data() + open_store_.size();
  }

  // Doubles the stack of gathered children.
  [[gnu::noinline]] void grow() {
    const auto used = static_cast<std::size_t>(gathered_ - gathered_store_.data());
    gathered_store_.resize(gathered_store_.size() * 2);
    gathered_ = gathered_store_.data() + used;
    gathered_end_ = gathered_store_.data() + gathered_store_.size();
  }

  base::GreenBlockWriter writer_;
  char* cursor_;
  const char* text_;
  // The innermost open node stays here; the slots below `open_` hold the
  // ones around it.
  std::uint32_t top_start_ = 0;
  std::uint16_t top_kind_ = syntax::raw(syntax::SyntaxKind::Root);
  base::Vec<Open> open_store_;
  Open* open_;
  Open* open_end_;
  // The children gathered for the open nodes, innermost last: the slots
  // below `gathered_`.
  base::Vec<base::GreenChild> gathered_store_;
  base::GreenChild* gathered_;
  base::GreenChild* gathered_end_;
};

}  // namespace quorlix::parser
