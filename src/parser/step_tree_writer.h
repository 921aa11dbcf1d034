// The tree of a pass's steps written as they are walked (see write_tree),
// for callers that walk the steps for their own output too and want the
// tree from the same walk.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/syntax_tree.h"
#include "syntax/kind.h"

namespace quorlix::parser {

// A node is placed when it finishes, its children copied out of the ones
// gathered for it so far; tokens are placed as they come, a one-byte token
// shared with the last one placed for the same byte when that one has its
// kind. The caller tells each step with its byte offset, and at a finish how
// many children the node had (it keeps that count anyway), so that nothing
// is counted twice.
//
// The writer's moving parts are a `State` that walks over many steps keep
// as a local value (`take_state`), passed to the steps' functions, so that
// the compiler keeps it in registers; the functions without a state keep
// it inside the writer.
class StepTreeWriter {
 public:
  struct Open {
    std::uint32_t start;
    std::uint16_t kind;
  };
  struct State {
    char* cursor;
    base::GreenChild* gathered;  // the next slot for a gathered child
    base::GreenChild* gathered_end;
    Open* open;  // the next slot for an open node around the innermost one
    Open* open_end;
    // The innermost open node.
    std::uint32_t top_start;
    std::uint16_t top_kind;
  };

  // Room for `elements` nodes and tokens: more is a fault, reported here or
  // by the caller, which must count them where it places tokens with
  // `token_counted`.
  StepTreeWriter(std::string_view text, std::size_t elements)
      : writer_(text, elements), text_(text.data()), text_size_(text.size()) {
    std::fill(std::begin(byte_kinds_), std::end(byte_kinds_), kNoToken);
    open_store_.resize(64);
    // Never more gathered than elements: slots for all of them, so that a
    // counted step need not check the room, and spare ones past them (see
    // `place`). They stay uninitialised, and only those used are touched:
    // taken from malloc in small pages, not as the bulk blocks, which are
    // backed by huge pages and whose cache would make room for this one by
    // giving up blocks that the next parse faults in again.
    if (elements > std::numeric_limits<std::size_t>::max() / sizeof(base::GreenChild) - kSpareGathered) {
      base::allocation_failed(std::numeric_limits<std::size_t>::max());
    }
    gathered_store_ = GatheredStore(static_cast<base::GreenChild*>(
        base::checked_malloc((elements + kSpareGathered) * sizeof(base::GreenChild))));
    state_ = State{writer_.cursor(),
                   gathered_store_.get(),
                   gathered_store_.get() + elements,
                   open_store_.data(),
                   open_store_.data() + open_store_.size(),
                   0,
                   syntax::raw(syntax::SyntaxKind::Root)};
  }

  // The state for a walk of its own, until `done` takes it back.
  State take_state() const noexcept { return state_; }

  void start(State& s, std::uint16_t kind, std::uint32_t byte) {
    if (s.open == s.open_end) [[unlikely]]
      grow_open(s);
    *s.open++ = Open{s.top_start, s.top_kind};
    s.top_start = byte;
    s.top_kind = kind;
  }

  // A token of the next `size` bytes from `byte`, which `data` must point at:
  // tokens are slices of the text, one after the other.
  void token(State& s, std::uint16_t kind, const char* data, std::uint32_t byte, std::uint32_t size) {
    if (data != text_ + byte || std::uint64_t{byte} + size > text_size_) [[unlikely]]
      QUORLIX_FATAL("token steps out of the text's order");
    if (writer_.room(s.cursor) < sizeof(base::GreenToken)) [[unlikely]]
      QUORLIX_FATAL("a written tree outgrows its block or its text");
    if (s.gathered == s.gathered_end) [[unlikely]]
      QUORLIX_FATAL("a written tree has more elements than counted");
    token_counted(s, kind, data, byte, size);
  }
  // The same for a token whose `size` bytes at `data` the caller has checked
  // to be the next of the text, and counted among the elements.
  void token_counted(State& s, std::uint16_t kind, const char* data, std::uint32_t size) {
    token_counted(s, kind, data, static_cast<std::uint32_t>(data - text_), size);
  }
  // The same with the token's offset `byte`, which the caller has at hand.
  // (Sharing one-byte tokens without branches, always writing the
  // token and moving the cursor by 0 or its size, took more time on texts
  // dense with math, where one-byte tokens come mixed with others.)
  void token_counted(State& s, std::uint16_t kind, const char* data, std::uint32_t byte,
                     std::uint32_t size) {
    const base::GreenToken* t;
    if (size == 1) {
      const auto first = static_cast<unsigned char>(*data);
      if (byte_kinds_[first] != kind) {
        byte_tokens_[first] = new_token(s.cursor, kind, data, size);
        byte_kinds_[first] = kind;
      }
      t = byte_tokens_[first];
    } else {
      t = new_token(s.cursor, kind, data, size);
    }
    store_child(s.gathered++, reinterpret_cast<std::uintptr_t>(t) | 1u, byte - s.top_start, kind);
  }

  // Closes the innermost open node, which had `children` children, at
  // `byte`. The Root node is the bottom one, closed only by `done`.
  void finish(State& s, std::uint32_t children, std::uint32_t byte) {
    if (s.open == open_store_.data()) [[unlikely]]
      QUORLIX_FATAL("finish event without an open node");
    const base::GreenNode* node = place(s, s.top_kind, children, byte);
    const Open up = *--s.open;
    if (s.gathered == s.gathered_end) [[unlikely]]
      QUORLIX_FATAL("a written tree has more elements than counted");
    *s.gathered++ = base::GreenChild{reinterpret_cast<std::uintptr_t>(node), s.top_start - up.start,
                                     s.top_kind, 0};
    s.top_start = up.start;
    s.top_kind = up.kind;
  }

  // The same two steps for a caller that keeps the open nodes around the
  // innermost one itself, with their kinds and starts, in a stack of its
  // own: the writer's stack stays as it is. `open_kept` opens a node at
  // `byte`, the caller having kept the start of the one around it;
  // `finish_kept` closes the innermost one, of `kind`, and makes the one
  // around it, which started at `up_start`, the innermost again.
  // Such a caller counts its nodes among the elements too.
  void open_kept(State& s, std::uint32_t byte) noexcept { s.top_start = byte; }
  void finish_kept(State& s, std::uint16_t kind, std::uint32_t children, std::uint32_t byte,
                   std::uint32_t up_start) {
    const base::GreenNode* node = place(s, kind, children, byte);
    store_child(s.gathered++, reinterpret_cast<std::uintptr_t>(node), s.top_start - up_start, kind);
    s.top_start = up_start;
  }

  // Closes the Root node, which had `children` children, and ends the write.
  base::GreenRoot done(State& s, std::uint32_t children, std::uint32_t byte, std::size_t elements) {
    if (s.open != open_store_.data()) QUORLIX_FATAL("parse events left nodes open");
    // Placed first: the write ends where the root's block ends.
    const base::GreenNode* root = place(s, s.top_kind, children, byte);
    return writer_.finish(root, elements, s.cursor);
  }

  // The same steps with the state kept inside the writer.
  void start(std::uint16_t kind, std::uint32_t byte) { start(state_, kind, byte); }
  void token(std::uint16_t kind, const char* data, std::uint32_t byte, std::uint32_t size) {
    token(state_, kind, data, byte, size);
  }
  void finish(std::uint32_t children, std::uint32_t byte) { finish(state_, children, byte); }
  base::GreenRoot done(std::uint32_t children, std::uint32_t byte, std::size_t elements) {
    return done(state_, children, byte, elements);
  }

 private:
  static const base::GreenToken* new_token(char*& cursor, std::uint16_t kind, const char* data,
                                           std::uint32_t size) noexcept {
    auto* t = reinterpret_cast<base::GreenToken*>(cursor);
    cursor += sizeof(base::GreenToken);
    store_kind(&t->kind, kind);
    t->length = size;
    t->bytes = data;
    return t;
  }

  // A kind and the zero reserved field after it stored as one word: g++
  // stores them one by one.
  static void store_kind(void* at, std::uint16_t kind) noexcept {
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(base::GreenToken, reserved) == offsetof(base::GreenToken, kind) + 2);
    static_assert(offsetof(base::GreenChild, reserved) == offsetof(base::GreenChild, kind_) + 2);
    const std::uint32_t word = kind;
    std::memcpy(at, &word, sizeof word);
  }
  static void store_child(base::GreenChild* to, std::uintptr_t bits, std::uint32_t offset,
                          std::uint16_t kind) noexcept {
    to->bits = bits;
    to->offset = offset;
    store_kind(&to->kind_, kind);
  }

  const base::GreenNode* place(State& s, std::uint16_t kind, std::uint32_t children, std::uint32_t byte) {
    if (children > static_cast<std::size_t>(s.gathered - gathered_store_.get())) [[unlikely]]
      QUORLIX_FATAL("a node has fewer gathered children than counted");
    base::GreenChild* first = s.gathered - children;
    // Room for the children, copied here: most nodes have at most four,
    // copied as four without a loop whose end would mispredict. The last
    // four run past the children into the gathered slots (there are spare
    // ones) and into the block, where the next element goes, when it has
    // room for them.
    auto* node = const_cast<base::GreenNode*>(writer_.node(s.cursor, kind, byte - s.top_start, nullptr, 0, children));
    auto* out = reinterpret_cast<char*>(node + 1);
    const auto* from = reinterpret_cast<const char*>(first);
    constexpr std::size_t kFour = 4 * sizeof(base::GreenChild);
    if (writer_.room(s.cursor) >= kFour) [[likely]] {
      std::size_t i = 0;
      do {
        std::memcpy(out + i, from + i, kFour);
        i += kFour;
      } while (i < std::size_t{children} * sizeof(base::GreenChild));
    } else {
      std::memcpy(out, from, std::size_t{children} * sizeof(base::GreenChild));
    }
    node->child_count = children;
    s.gathered = first;
    return node;
  }

  // The stacks doubled. Their ends come and go in registers, so that the
  // caller's state need not live in memory.
  template <class T>
  struct Ends {
    T* next;
    T* end;
  };
  [[gnu::noinline]] Ends<Open> grow_open(Open* next) {
    const auto used = static_cast<std::size_t>(next - open_store_.data());
    open_store_.resize(open_store_.size() * 2);
    return {open_store_.data() + used, open_store_.data() + open_store_.size()};
  }
  void grow_open(State& s) {
    const Ends<Open> ends = grow_open(s.open);
    s.open = ends.next;
    s.open_end = ends.end;
  }

  // Slots past the last gathered child that copying children may read.
  static constexpr std::size_t kSpareGathered = 4;
  base::GreenBlockWriter writer_;
  const char* text_;
  std::size_t text_size_;
  base::Vec<Open> open_store_;
  // The children gathered for the open nodes, innermost last: the slots
  // below `State::gathered`.
  struct Free {
    void operator()(void* p) const noexcept { std::free(p); }
  };
  using GatheredStore = std::unique_ptr<base::GreenChild[], Free>;
  GatheredStore gathered_store_;
  State state_;
  // The last one-byte token placed for each byte, and its kind, kept apart
  // so that a lookup does not reach into the block, where the token may be
  // far behind; `kNoToken` for none, which no 16-bit kind equals.
  static constexpr std::uint32_t kNoToken = 0xFFFFFFFF;
  std::uint32_t byte_kinds_[256];
  const base::GreenToken* byte_tokens_[256];
};

}  // namespace quorlix::parser
