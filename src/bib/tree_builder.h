// Builds a BibTeX tree: written as the grammar parses (`parse_bib`), or
// replayed from the grammar's events (the steps' road, for tests and tools).
#pragma once

#include <cstring>
#include <span>
#include <string_view>

#include "base/hash.h"
#include "base/syntax_tree.h"
#include "bib/grammar.h"
#include "bib/lexer.h"

namespace quorlix::bib {

namespace detail {

// The bytes of a text of 1 to 16 bytes as two words, with its length (and
// what else tells equal keys apart) in a tag: equal keys mean equal texts.
// Overlapping loads cover every byte.
struct ShortKey {
  std::uint64_t a;
  std::uint64_t b;
  std::uint32_t tag;
};

inline ShortKey short_key(std::uint32_t tag, const char* p, std::size_t n) noexcept {
  ShortKey k{0, 0, tag | static_cast<std::uint32_t>(n)};
  if (n >= 8) {
    std::memcpy(&k.a, p, 8);
    std::memcpy(&k.b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    k.a = x;
    k.b = y;
  } else if (n >= 2) {
    std::uint16_t x, y;
    std::memcpy(&x, p, 2);
    std::memcpy(&y, p + n - 2, 2);
    k.a = x;
    k.b = y;
  } else {
    k.a = static_cast<unsigned char>(p[0]);
  }
  return k;
}

// A direct-mapped cache of elements by short key: one slot per key, a later
// element overwriting an earlier one. A lookup touches one slot and costs
// the same whatever the text; a key pushed out only means an element that is
// not shared. Keyed by the tree's seed, so crafted texts cannot make the
// keys collide.
template <class T>
class ShortCache {
 public:
  struct Slot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint32_t tag = 0;  // never 0 for a key: the length is at least 1
    const T* element = nullptr;

    bool holds(const ShortKey& k) const noexcept { return tag == k.tag && a == k.a && b == k.b; }
  };

  ShortCache(std::size_t slots, std::uint64_t seed) : slots_(slots), mask_(slots - 1), seed_(seed) {}

  Slot& slot(const ShortKey& k) noexcept {
    std::uint64_t h = (k.a ^ seed_) * 0x9E3779B97F4A7C15ull;
    h ^= ((k.b + k.tag) ^ (seed_ >> 7)) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return slots_[static_cast<std::size_t>(h >> 32) & mask_];
  }

 private:
  base::Vec<Slot> slots_;
  std::size_t mask_;
  std::uint64_t seed_;
};

// The same for nodes of up to three children, keyed by their kind and their
// children's elements.
class NodeCache {
 public:
  NodeCache(std::size_t slots, std::uint64_t seed) : slots_(slots), mask_(slots - 1), seed_(seed) {}

  // The node equal to the open node `o` (at most three children), or null;
  // `remember` then records the node it is closed as.
  const base::GreenNode* find(const base::GreenBuilder::OpenNode& o) noexcept {
    key(o);
    const Slot& s = slots_[index_];
    if (s.tag == tag_ && s.c[0] == c_[0] && s.c[1] == c_[1] && s.c[2] == c_[2]) return s.node;
    return nullptr;
  }
  void remember(const base::GreenNode* node) noexcept {
    slots_[index_] = Slot{{c_[0], c_[1], c_[2]}, tag_, node};
  }

 private:
  struct Slot {
    std::uintptr_t c[3] = {0, 0, 0};
    std::uint32_t tag = 0;  // kind and child count, plus one: never 0 for a key
    const base::GreenNode* node = nullptr;
  };

  void key(const base::GreenBuilder::OpenNode& o) noexcept {
    c_[0] = o.count > 0 ? o.children[0].bits : 0;
    c_[1] = o.count > 1 ? o.children[1].bits : 0;
    c_[2] = o.count > 2 ? o.children[2].bits : 0;
    tag_ = ((std::uint32_t{o.kind} << 8) | o.count) + 1;
    std::uint64_t h = (c_[0] ^ seed_) * 0x9E3779B97F4A7C15ull;
    h ^= (c_[1] + tag_) * 0xC2B2AE3D27D4EB4Full;
    h ^= (c_[2] ^ (seed_ >> 7)) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    index_ = static_cast<std::size_t>(h >> 32) & mask_;
  }

  base::Vec<Slot> slots_;
  std::size_t mask_;
  std::uint64_t seed_;
  std::uintptr_t c_[3] = {0, 0, 0};
  std::uint32_t tag_ = 0;
  std::size_t index_ = 0;
};

}  // namespace detail

// Builds a BibTeX tree step by step under a `Root` node that it opens
// itself, through the platform's builder: `build_bib_tree` replays events
// into it. It shares elements by a policy fitted to bibliographies:
// the one-byte tokens (blanks, line ends, delimiters) by their byte; tokens
// of 2 to 16 bytes (field names, short words, years), which repeat often,
// and the small nodes over one such word (`FieldName`, `EntryType`,
// `Literal`) through direct-mapped caches; other nodes of up to three
// children through a cache of their children. Longer tokens (titles' long
// words, DOIs, URLs, keys) are mostly unique, and each gets its own.
class BibTreeSink {
 public:
  // `expected_bytes` is about what the tree's elements will take.
  BibTreeSink(std::string_view text, std::size_t expected_bytes);
  BibTreeSink(const BibTreeSink&) = delete;
  BibTreeSink& operator=(const BibTreeSink&) = delete;

  void start(BibSyntaxKind kind) { builder_.start_node(raw(kind)); }
  void token(BibSyntaxKind kind, std::string_view text) {
    builder_.add_token(shared_token(raw(kind), text), text);
  }
  void token(const BibToken& t) { token(t.kind, t.text()); }
  // A node of kind `node` whose only child is the token (`kind`, `text`).
  void wrapped(BibSyntaxKind node, BibSyntaxKind kind, std::string_view text);
  void finish();
  // Closes the innermost node without looking for an equal one: for nodes
  // that rarely repeat.
  void finish_unshared() { builder_.finish_node_new(); }
  std::size_t open_nodes() const noexcept { return builder_.open_nodes(); }
  // Closes `Root`, which must be the only open node, and ends the build.
  base::GreenRoot finish_root();

 private:
  const base::GreenToken* shared_token(std::uint16_t k, std::string_view text) {
    const std::size_t n = text.size();
    if (n == 1) {
      const base::GreenToken*& known = bytes_[static_cast<unsigned char>(text[0])];
      if (known == nullptr || known->kind != k) known = builder_.new_token(k, text);
      return known;
    }
    if (k == raw(BibSyntaxKind::Whitespace) && n < 32 &&
        only_spaces(text)) {
      const base::GreenToken*& known = spaces_[n];
      if (known == nullptr) known = builder_.new_token(k, text);
      return known;
    }
    if (n <= 16) return short_token(k, text);
    return builder_.new_token(k, text);
  }
  static bool only_spaces(std::string_view text) noexcept {
    for (char c : text) {
      if (c != ' ') return false;
    }
    return true;
  }
  // Out of line: the one-byte tokens, most tokens, stay a short inline path.
  const base::GreenToken* short_token(std::uint16_t k, std::string_view text);

  base::GreenBuilder builder_;
  std::uint64_t seed_;
  detail::ShortCache<base::GreenToken> words_;
  detail::ShortCache<base::GreenNode> names_;
  detail::NodeCache nodes_;
  const base::GreenToken* bytes_[256] = {};
  // Runs of spaces, the indentation of fields, by their length.
  const base::GreenToken* spaces_[32] = {};
  // The node the last step shared (found or cached), as a child's bits: a
  // small node over it may repeat too, one over a node that was not shared
  // cannot.
  std::uintptr_t last_shared_ = 0;
};

// Writes the tree of one text as the grammar parses it, each element placed
// once, in one block that grows as needed (see GreenBlockWriter). One-byte
// tokens (blanks, line ends, delimiters: most tokens) are shared by their
// byte, nodes over one short word (field names, entry types, short values)
// through a direct-mapped cache, and nodes of up to three children that are
// all shared through a cache of their children; every other element, words
// included, is placed where it occurs. Sharing words saved little, since
// every use still takes a child entry, and cost more than placing them.
// Positions are byte offsets into the text; a node starts where its first
// token does and ends where its last one ends (an empty node where the next
// token starts).
class BibTreeWriter {
 public:
  explicit BibTreeWriter(std::string_view text);
  ~BibTreeWriter();
  BibTreeWriter(const BibTreeWriter&) = delete;
  BibTreeWriter& operator=(const BibTreeWriter&) = delete;

  void start(BibSyntaxKind kind, std::uint32_t at) {
    if (open_count_ == open_capacity_) [[unlikely]]
      grow_open();
    open_[open_count_++] = Open{static_cast<std::uint32_t>(top_ - children_), at, raw(kind), has_node_};
    has_node_ = 0;
    base_ = at;
  }
  [[gnu::always_inline]] void token(BibSyntaxKind kind, std::uint32_t at, std::uint32_t length) {
    push(reinterpret_cast<std::uintptr_t>(place(kind, at, length)) | 1u, at - base_, raw(kind));
  }
  // Closes the innermost node, which ends at `end`.
  void finish(std::uint32_t end) {
    const Open o = pop_open();
    base::GreenChild* first = children_ + o.first_child;
    const auto count = static_cast<std::uint32_t>(top_ - first);
    if (count <= 3 && shareable(first, count)) {
      finish_shared(o, first, count, end);
      return;
    }
    const std::size_t size = sizeof(base::GreenNode) + sizeof(base::GreenChild) * std::size_t{count};
    if (static_cast<std::size_t>(limit_ - cursor_) < size) [[unlikely]]
      extend(size, end);
    const base::GreenNode* node = place_node(o.kind, end - o.start, first, count);
    top_ = first;
    elements_ += count;
    base_ = open_[open_count_ - 1].start;
    const bool leaf = has_node_ == 0;
    has_node_ = o.outer_has_node;
    push_node(reinterpret_cast<std::uintptr_t>(node), o.start - base_, o.kind, leaf);
  }
  // A node of kind `node` whose only child is the token (`kind`, `at`,
  // `length`).
  void wrapped(BibSyntaxKind node, BibSyntaxKind kind, std::uint32_t at, std::uint32_t length) {
    if (length <= 16) {
      // Field names, entry types and short values repeat: such a node is
      // shared through a direct-mapped cache (a slot pushed out only means
      // a node placed again).
      const detail::ShortKey key = detail::short_key(
          (std::uint32_t{raw(node)} << 16) | (std::uint32_t{raw(kind)} << 8), text_ + at, length);
      auto& slot = names_.slot(key);
      if (!slot.holds(key)) slot = {key.a, key.b, key.tag, place_wrapped(node, kind, at, length)};
      last_shared_ = reinterpret_cast<std::uintptr_t>(slot.element);
      ++elements_;
      push_node(reinterpret_cast<std::uintptr_t>(slot.element), at - base_, raw(node), true);
      return;
    }
    ++elements_;
    push_node(reinterpret_cast<std::uintptr_t>(place_wrapped(node, kind, at, length)), at - base_, raw(node),
              true);
  }
  // Writes the tokens from the current one on, up to and not including the
  // first `{`, `}` or, with `kQuotes`, `"`, or to the end of the text: the
  // runs inside brace groups and quoted strings, which hold most tokens, in
  // one loop. `cur`, `next` and `kind` are the scanner's current token (its
  // start, its end, its kind); they are left at the token that stopped the
  // run, or `cur` at `end`.
  // `kRun` tells which kinds end the run; the same loop writes the tokens
  // of `Junk` (up to an `@`) and runs of trivia.
  enum class Run { Braced, Quoted, Junk, Trivia };
  template <Run kRun>
  static bool stops(BibSyntaxKind k) noexcept {
    switch (kRun) {
      case Run::Braced: return k == BibSyntaxKind::LBrace || k == BibSyntaxKind::RBrace;
      case Run::Quoted:
        return k == BibSyntaxKind::LBrace || k == BibSyntaxKind::RBrace || k == BibSyntaxKind::Quote;
      case Run::Junk: return k == BibSyntaxKind::At;
      case Run::Trivia: return !is_trivia(k);
    }
    return true;
  }
  template <Run kRun>
  void write_run(const char*& cur, const char*& next, BibSyntaxKind& kind, const char* end) {
    const char* c = cur;
    const char* n = next;
    BibSyntaxKind k = kind;
    base::GreenChild* top = top_;
    // Offsets inside the open node are taken from where it starts.
    const char* const origin = text_ + base_;
    // The child of the token (`kind`, from `at`, `length` bytes long): the
    // one of its byte when it is one byte long, else a new one.
    auto append = [&](BibSyntaxKind kind_at, const char* at, std::uint32_t length) {
      const base::GreenToken* t;
      if (length == 1) {
        const base::GreenToken*& known = bytes_[static_cast<unsigned char>(*at)];
        if (known == nullptr) [[unlikely]]
          known = place_new(kind_at, static_cast<std::uint32_t>(at - text_), length);
        t = known;
      } else {
        t = place_new(kind_at, static_cast<std::uint32_t>(at - text_), length);
      }
      if (top == children_end_) [[unlikely]] {
        top_ = top;
        grow_children();
        top = top_;
      }
      *top++ = base::GreenChild{reinterpret_cast<std::uintptr_t>(t) | 1u, static_cast<std::uint32_t>(at - origin),
                                raw(kind_at), 0};
    };
    while (c != end && !stops<kRun>(k)) {
      append(k, c, static_cast<std::uint32_t>(n - c));
      c = n;
      if constexpr (kRun != Run::Trivia) {
        // Words in titles and names are most often parted by one space,
        // which needs no scan: its token is the one of its byte. (A blank
        // token is a whole run, so no space follows one.)
        if (end - c >= 2 && c[0] == ' ' && c[1] != ' ' && c[1] != '\t') {
          append(BibSyntaxKind::Whitespace, c, 1);
          ++c;
        }
      }
      if (c != end) n = scan_bib_token(c, end, k);
    }
    top_ = top;
    cur = c;
    next = n;
    kind = k;
  }
  std::size_t open_nodes() const noexcept { return open_count_; }
  // Closes `Root`, which must be the only open node, and ends the write.
  base::GreenRoot finish_root();

 private:
  struct Open {
    std::uint32_t first_child;
    std::uint32_t start;
    std::uint16_t kind;
    std::uint16_t outer_has_node;  // `has_node_` of the node around it
  };
  // Read field by field, as they were written: a load that spans two
  // stores still in flight waits for both.
  Open pop_open() noexcept {
    const Open& top = open_[--open_count_];
    return Open{top.first_child, top.start, top.kind, top.outer_has_node};
  }
  // The token (`kind`, `at`, `length`): the one of its byte when it is one
  // byte long (a byte's one-byte token always has the same kind), else a
  // new one.
  [[gnu::always_inline]] const base::GreenToken* place(BibSyntaxKind kind, std::uint32_t at, std::uint32_t length) {
    if (length == 1) {
      const base::GreenToken*& known = bytes_[static_cast<unsigned char>(text_[at])];
      if (known == nullptr) [[unlikely]]
        known = place_new(kind, at, length);
      return known;
    }
    return place_new(kind, at, length);
  }
  // Whether a small node can equal one made before: its children are
  // shared one-byte tokens or the node shared last (a node over an element
  // placed only once cannot repeat). The hostile text of a megabyte of `@`
  // is a megabyte of such nodes.
  bool shareable(const base::GreenChild* first, std::uint32_t count) const noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
      const base::GreenChild& c = first[i];
      if (c.is_token() ? c.token()->length != 1 : c.bits != last_shared_) return false;
    }
    return true;
  }
  void finish_shared(const Open& o, base::GreenChild* first, std::uint32_t count, std::uint32_t end);
  // A node of these children at the cursor, which has room for it. Large
  // nodes (groups, entries) are most children: theirs are copied in bulk
  // into the room the block writer leaves.
  const base::GreenNode* place_node(std::uint16_t kind, std::uint32_t length, const base::GreenChild* first,
                                    std::uint32_t count) {
    if (count < 8) return block_.node(cursor_, kind, length, first, count);
    auto* node = const_cast<base::GreenNode*>(block_.node(cursor_, kind, length, nullptr, 0, count));
    std::memcpy(reinterpret_cast<base::GreenChild*>(node + 1), first, sizeof(base::GreenChild) * count);
    node->child_count = count;
    return node;
  }
  const base::GreenNode* place_wrapped(BibSyntaxKind node, BibSyntaxKind kind, std::uint32_t at,
                                       std::uint32_t length) {
    constexpr std::size_t kNode = sizeof(base::GreenNode) + sizeof(base::GreenChild);
    const base::GreenChild child{reinterpret_cast<std::uintptr_t>(place(kind, at, length)) | 1u, 0,
                                 raw(kind), 0};
    if (static_cast<std::size_t>(limit_ - cursor_) < kNode) [[unlikely]]
      extend(kNode, at);
    return block_.node(cursor_, raw(node), length, &child, 1);
  }
  const base::GreenToken* place_new(BibSyntaxKind kind, std::uint32_t at, std::uint32_t length) {
    if (static_cast<std::size_t>(limit_ - cursor_) < sizeof(base::GreenToken)) [[unlikely]]
      extend(sizeof(base::GreenToken), at);
    return block_.token(cursor_, raw(kind), at, length);
  }
  void push(std::uintptr_t bits, std::uint32_t offset, std::uint16_t kind) {
    if (top_ == children_end_) [[unlikely]]
      grow_children();
    *top_++ = base::GreenChild{bits, offset, kind, 0};
  }
  // A child node of the innermost open node; `leaf` when its own children
  // are all tokens, which the child entry then tells walks.
  void push_node(std::uintptr_t bits, std::uint32_t offset, std::uint16_t kind, bool leaf) {
    if (top_ == children_end_) [[unlikely]]
      grow_children();
    *top_++ = base::GreenChild{bits, offset, kind, leaf ? base::GreenChild::kNoChildNodes : std::uint16_t{0}};
    has_node_ = 1;
  }
  void grow_open();
  void grow_children();
  // A new block for at least `need` bytes, at position `at` of the text.
  void extend(std::size_t need, std::uint32_t at);

  const char* text_;  // the caller's text, which the scanner reads too
  std::size_t text_size_;
  base::GreenBlockWriter block_;
  char* cursor_;
  char* limit_;
  char* block_start_;
  std::size_t placed_before_ = 0;  // bytes placed in earlier blocks
  // The open nodes' children so far, one stretch per node, and the open
  // nodes: raw arrays, which grow by copying what they hold (a hostile text
  // holds a million children or open nodes at once) and nothing more.
  std::size_t children_capacity_;
  base::GreenChild* children_;
  base::GreenChild* top_;
  base::GreenChild* children_end_;
  std::size_t open_capacity_;
  Open* open_;
  std::uint32_t open_count_ = 0;
  std::uint32_t base_ = 0;  // where the innermost open node starts
  // 1 once the innermost open node has a child node; its Open keeps the
  // flag of the node around it, so that nothing is stored into an Open
  // while it is open.
  std::uint16_t has_node_ = 0;
  std::size_t elements_ = 0;
  const base::GreenToken* bytes_[256] = {};
  detail::ShortCache<base::GreenNode> names_;
  detail::NodeCache nodes_;
  // The node the last step shared, as a child's bits.
  std::uintptr_t last_shared_ = 0;
  const base::GreenNode* last_node_ = nullptr;  // the small node shared last
};

// Replays the events into a new tree under a `Root` node: a Start opens a
// node, a Token adds the token at its index, a Finish closes the innermost
// open node. `text` is the text the tokens are views into. A token index
// outside the list, or more Finish than Start events, or events that leave
// nodes open, are internal faults.
base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events);

}  // namespace quorlix::bib
