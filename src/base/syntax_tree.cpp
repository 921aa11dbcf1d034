/*
 * Builds syntax trees of green nodes, which hold only relative offsets and can therefore be
 * shared, and walks them by position. GreenBuilder keeps one flat stack of children and a stack of
 * open frames; closing a node folds the children of its frame into a single child of the enclosing
 * one. GreenBlockWriter instead provides a block of memory that its caller fills. Both give up
 * their tree in finish, so they are done after it. TreeView then makes NodeData records that add a
 * parent and an absolute offset, and the sibling, token, preorder and offset lookups all work on
 * those.
 */
#include "base/syntax_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/fatal.h"
#include "base/hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quorlix::base {

// ------------------------------------------------------------------ GreenRoot

void GreenRoot::release() noexcept {
  // fetch_sub returns the count before the decrement, so a result of 1 means this was the last
  // reference. Clearing tree_ makes a second release do nothing.
  if (tree_ == nullptr) return;
  if (tree_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete tree_;
  tree_ = nullptr;
}

// --------------------------------------------------------------- GreenBuilder

namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

// The result depends on the order of the calls, so the same children in another order give a
// different node hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) noexcept {
  h ^= v + kMul + (h << 6) + (h >> 2);
  return h * kMul;
}

// The bytes of a text of at most 16 bytes as two words, for hashing and
// comparing it without a call: overlapping loads cover every byte.
struct ShortKey {
  std::uint64_t a;
  std::uint64_t b;
};

// Needs n of at most 16: at 17 the two loads would miss byte 8. For n = 12 they cover bytes 0 to 7
// and 4 to 11, for n = 5 bytes 0 to 3 and 1 to 4. Below 4 the first, middle and last byte are
// packed into a, so "a", "aa" and "aaa" give the same key and users must also take the length into
// account.
inline ShortKey short_key(const char* p, std::size_t n) noexcept {
  ShortKey k{0, 0};
  if (n >= 8) {
    std::memcpy(&k.a, p, 8);
    std::memcpy(&k.b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    k.a = x;
    k.b = y;
  } else if (n > 0) {
    k.a = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
          (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
  }
  return k;
}

inline std::uint64_t token_hash(std::uint16_t kind, std::string_view text, std::uint64_t seed) noexcept {
  // The length goes into the tag because short keys of different lengths can be equal; the kind
  // goes in so that the same text under two kinds hashes apart.
  std::uint64_t tag = (std::uint64_t{kind} << 32) | text.size();
  if (text.size() <= 16) {
    ShortKey k = short_key(text.data(), text.size());
    std::uint64_t h = (k.a ^ seed) * 0x9E3779B97F4A7C15ull;
    h ^= ((k.b + tag) ^ (seed >> 7)) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
  }
  return mix(XXH3_64bits_withSeed(text.data(), text.size(), seed), tag);
}

// Comparing the lengths first is what makes the short keys conclusive: for one length, equal keys
// mean equal bytes.
inline bool same_text(const GreenToken* t, std::string_view text) noexcept {
  if (t->length != text.size()) return false;
  if (text.size() <= 16) {
    ShortKey x = short_key(t->bytes, text.size());
    ShortKey y = short_key(text.data(), text.size());
    return x.a == y.a && x.b == y.b;
  }
  return std::memcmp(t->bytes, text.data(), text.size()) == 0;
}

}  // namespace

GreenBuilder::GreenBuilder(std::string_view source, std::size_t expected_bytes)
    : tree_(expected_bytes != 0
                ? new GreenTree(std::max<std::size_t>(expected_bytes, 4096),
                                std::max<std::size_t>(expected_bytes / 16, 64 * 1024))
                : new GreenTree(64 * 1024, 0)),
      source_(source.data()),
      source_size_(source.size()),
      copy_(nullptr),
      seed_(next_map_seed()) {
  // source_ keeps the caller's address, which later tells whether a token is the next slice of the
  // source. copy_ is the tree's own text, which tokens point into so that they do not depend on
  // the caller's buffer. It is read after assign, which sets up the storage, and stays null for an
  // empty source.
  if (!source.empty()) {
    tree_->storage_.assign(source.data(), source.size());
    copy_ = tree_->storage_.data();
  }
  token_slots_.resize(256);
  node_slots_.resize(256);
  children_.reserve(64);
  frames_.reserve(32);
}

// Frees a tree that was never finished; finish sets tree_ to null, and deleting null does nothing.
GreenBuilder::~GreenBuilder() { delete tree_; }

void GreenBuilder::fault(Fault which) {
  switch (which) {
    case Fault::TokenOutsideNode:
      QUORLIX_FATAL("token added outside of any node");
    case Fault::TokenTooLong:
      QUORLIX_FATAL("syntax tree token exceeds 4 GiB");
    case Fault::TextTooLong:
      QUORLIX_FATAL("syntax tree text exceeds 4 GiB");
  }
  QUORLIX_FATAL("unknown builder fault");
}

// Up to three children are looked up for an equal node to reuse, while larger nodes are stored
// anew each time. The children are copied into the arena before the stack shrinks over them, and
// the frame is popped first so that push_child runs with the enclosing frame as the innermost one.
void GreenBuilder::finish_node() {
  if (frames_.empty()) QUORLIX_FATAL("finish_node without an open node");
  Frame frame = frames_.back();
  frames_.pop_back();
  auto count = static_cast<std::uint32_t>(children_.size() - frame.first_child);
  const GreenChild* first = children_.data() + frame.first_child;
  auto length = static_cast<std::uint32_t>(frame.length);
  const GreenNode* node = count <= 3 ? intern_node(frame.kind, first, count, length)
                                     : new_node(frame.kind, first, count, length);
  children_.resize(frame.first_child);
  ++tree_->element_count_;
  push_child(reinterpret_cast<std::uintptr_t>(node), frame.kind, length);
}

// Opens a node around children that were already added. With children at offsets 0, 4 and 9, a
// parent length of 12 and checkpoint 1, base is 4: the last two move to offsets 0 and 5, the new
// frame starts with length 8 and the parent keeps 4 until the node is closed. A checkpoint equal
// to the child count opens an empty node at the parent's end.
void GreenBuilder::start_node_at(std::uint32_t checkpoint, std::uint16_t kind) {
  if (frames_.empty() || checkpoint < frames_.back().first_child || checkpoint > children_.size()) {
    QUORLIX_FATAL("checkpoint outside the innermost open node");
  }
  Frame& parent = frames_.back();
  // The children after the checkpoint move into the new node: their offsets
  // become relative to its start, and their length leaves the parent's.
  const std::uint64_t base = checkpoint < children_.size() ? children_[checkpoint].offset : parent.length;
  for (std::size_t i = checkpoint; i < children_.size(); ++i) {
    children_[i].offset -= static_cast<std::uint32_t>(base);
  }
  const std::uint64_t length = parent.length - base;
  parent.length = base;
  frames_.push_back(Frame{kind, checkpoint, length});
}

// Moves the siblings in [at, from) to the front of the finished node at index from. Finished nodes
// may be shared, so a new one is built and the old one is left untouched. The covered text stays
// the same, so neither the parent's length nor the offsets of later siblings change. Nothing
// happens when from is past the children, names a token or equals at.
void GreenBuilder::extend_node_back(std::uint32_t at, std::uint32_t from) {
  if (frames_.empty() || at < frames_.back().first_child || at > from) {
    QUORLIX_FATAL("checkpoint outside the innermost open node");
  }
  if (from >= children_.size() || children_[from].is_token() || at == from) return;
  const GreenChild later = children_[from];
  const GreenNode* node = later.node();
  // With siblings starting at 10 and the node at 13, base is 10 and prefix is 3: the siblings are
  // rebased to start at 0 and the node's own children shift by 3. A node of length 5 becomes one
  // of length 8 at offset 10.
  const std::uint32_t base = children_[at].offset;
  const std::uint32_t prefix = later.offset - base;
  scratch_.clear();
  for (std::uint32_t i = at; i < from; ++i) {
    GreenChild c = children_[i];
    c.offset -= base;
    scratch_.push_back(c);
  }
  for (std::uint32_t i = 0; i < node->child_count; ++i) {
    GreenChild c = node->child(i);
    c.offset += prefix;
    scratch_.push_back(c);
  }
  // The rebuilt node follows the same limit of three as finish_node, so a node that grows from two
  // children to four leaves the shared ones.
  const auto count = static_cast<std::uint32_t>(scratch_.size());
  const std::uint64_t length = std::uint64_t{prefix} + node->length;
  if (length > UINT32_MAX) fault(Fault::TextTooLong);
  const GreenNode* rebuilt =
      count <= 3 ? intern_node(node->kind, scratch_.data(), count, static_cast<std::uint32_t>(length))
                 : new_node(node->kind, scratch_.data(), count, static_cast<std::uint32_t>(length));
  // The rebuilt node stands in for the old one, which is no longer counted.
  children_[at] = GreenChild{reinterpret_cast<std::uintptr_t>(rebuilt), base, node->kind, 0};
  children_.erase(children_.begin() + at + 1, children_.begin() + from + 1);
}

GreenRoot GreenBuilder::finish() {
  if (!frames_.empty()) QUORLIX_FATAL("syntax tree finished with nodes left open");
  if (children_.size() != 1 || children_[0].is_token()) {
    QUORLIX_FATAL("syntax tree must have exactly one root node");
  }
  tree_->root_ = children_[0].node();
  // Both tests are needed: tokens that cover the first 8 bytes of a 10-byte source leave
  // contiguous_ set, yet the tree's text is shorter than the source.
  if (!(contiguous_ && emitted_ == source_size_)) {
    // Some token was not the next slice of the source: the tree's text is the
    // concatenation of its tokens. Tokens may still point into the source
    // copy, which therefore stays.
    tree_->rebuilt_.reserve(static_cast<std::size_t>(emitted_));
    append_green_text(tree_->root_, tree_->rebuilt_);
    tree_->has_rebuilt_ = true;
  }
  // The finished tree allocates nothing more: the end of its storage that an
  // estimate left unused goes back.
  tree_->arena_.trim();
  // Clearing tree_ passes the tree on to the GreenRoot, so the builder's destructor does not
  // delete it.
  GreenTree* done = tree_;
  tree_ = nullptr;
  return GreenRoot(done);
}

// Returns the stored token of this kind and text, or makes one. A token found here may point at an
// earlier place in the source; that keeps the tree contiguous, because its bytes equal those of
// the current slice. What ends contiguity is text that does not lie at the next source position.
const GreenToken* GreenBuilder::intern_token(std::uint16_t kind, std::string_view text) {
  const bool in_place = contiguous_ && text.data() == source_ + emitted_;
  if (text.size() == 1) {
    // A shortcut past hashing for one-byte texts. Each byte value remembers only the token last
    // found or made for it, so a different kind misses here and goes on to the table.
    const GreenToken* t = byte_tokens_[static_cast<unsigned char>(text[0])];
    if (t != nullptr && t->kind == kind) {
      if (!in_place) contiguous_ = false;
      return t;
    }
  }
  std::uint64_t h = token_hash(kind, text, seed_);
  std::size_t mask = token_slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(h >> token_shift_);
  // Linear probing ends at the first empty slot. One exists because the table grows as soon as
  // more than half of it is used: 256 slots grow at the 129th token.
  while (const void* e = token_slots_[i].element) {
    if (token_slots_[i].hash == h) {
      const auto* t = static_cast<const GreenToken*>(e);
      if (t->kind == kind && same_text(t, text)) {
        if (!in_place) contiguous_ = false;
        if (text.size() == 1) byte_tokens_[static_cast<unsigned char>(text[0])] = t;
        return t;
      }
    }
    i = (i + 1) & mask;
  }
  // A token whose text cannot point into the tree's copy of the source gets
  // its own copy, and the tree's text no longer equals the source.
  if (!in_place || copy_ == nullptr || emitted_ + text.size() > source_size_) contiguous_ = false;
  const GreenToken* t = new_token(kind, text);
  token_slots_[i] = Slot{h, t};
  // The entry is stored before the table grows, since growing moves the slots and would make i
  // meaningless.
  if (++token_count_ * 2 > token_slots_.size()) grow(token_slots_, token_shift_);
  if (text.size() == 1) byte_tokens_[static_cast<unsigned char>(text[0])] = t;
  return t;
}

// The size is checked before it is narrowed to 32 bits. The placement test repeats the one in
// intern_token, which has cleared contiguous_ by now if the text is not the next slice; such text
// is copied into the arena.
const GreenToken* GreenBuilder::new_token(std::uint16_t kind, std::string_view text) {
  if (text.size() > UINT32_MAX) [[unlikely]]
    fault(Fault::TokenTooLong);
  const char* bytes;
  if (contiguous_ && text.data() == source_ + emitted_ && copy_ != nullptr &&
      emitted_ + text.size() <= source_size_) {
    bytes = copy_ + emitted_;
  } else {
    char* own = tree_->arena_.make_array<char>(text.size());
    if (!text.empty()) std::memcpy(own, text.data(), text.size());
    bytes = own;
  }
  auto* t = static_cast<GreenToken*>(tree_->arena_.allocate(sizeof(GreenToken), alignof(GreenToken)));
  t->kind = kind;
  t->reserved = 0;
  t->length = static_cast<std::uint32_t>(text.size());
  t->bytes = bytes;
  return t;
}

// Header and children share one allocation, with the children directly behind the header. They are
// copied, so the caller may reuse its array right away.
const GreenNode* GreenBuilder::new_node(std::uint16_t kind, const GreenChild* children,
                                        std::uint32_t count, std::uint32_t length) {
  void* mem = tree_->arena_.allocate(sizeof(GreenNode) + sizeof(GreenChild) * count,
                                     alignof(GreenNode));
  auto* node = static_cast<GreenNode*>(mem);
  node->kind = kind;
  node->reserved = 0;
  node->length = length;
  node->child_count = count;
  node->reserved2 = 0;
  if (count > 0) {
    std::memcpy(reinterpret_cast<GreenChild*>(node + 1), children, sizeof(GreenChild) * count);
  }
  return node;
}

// Finds or makes a node by kind, child count and the bits of its children. Length and offsets are
// not compared, because the same children in the same order give the same ones. An equal child
// that was stored twice has different bits, so its parents are not shared either.
const GreenNode* GreenBuilder::intern_node(std::uint16_t kind, const GreenChild* children,
                                           std::uint32_t count, std::uint32_t length) {
  // Callers pass a count of at most 3, which fits below the shifted kind, so the two cannot
  // overlap.
  std::uint64_t h = mix(seed_, (std::uint64_t{kind} << 8) | count);
  for (std::uint32_t k = 0; k < count; ++k) h = mix(h, children[k].bits);
  std::size_t mask = node_slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(h >> node_shift_);
  while (const void* e = node_slots_[i].element) {
    if (node_slots_[i].hash == h) {
      const auto* n = static_cast<const GreenNode*>(e);
      if (n->kind == kind && n->child_count == count) {
        bool same = true;
        for (std::uint32_t k = 0; k < count && same; ++k) same = n->child(k).bits == children[k].bits;
        if (same) return n;
      }
    }
    i = (i + 1) & mask;
  }
  const GreenNode* n = new_node(kind, children, count, length);
  node_slots_[i] = Slot{h, n};
  if (++node_count_ * 2 > node_slots_.size()) grow(node_slots_, node_shift_);
  return n;
}

// Doubling the table uses one more high bit of the hash as the slot index, hence the smaller
// shift; size and shift must change together. Entries are known to differ from each other, so they
// are placed by their stored hash without comparing them.
void GreenBuilder::grow(Vec<Slot>& slots, unsigned& shift) {
  Vec<Slot> bigger(slots.size() * 2);
  --shift;
  std::size_t mask = bigger.size() - 1;
  for (const Slot& s : slots) {
    if (s.element == nullptr) continue;
    std::size_t i = static_cast<std::size_t>(s.hash >> shift);
    while (bigger[i].element != nullptr) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots.swap(bigger);
}

void GreenBuilder::reserve(std::size_t tokens, std::size_t nodes) {
  // About one token in ten is new in real documents, and fewer of the
  // small nodes; a table holds half its size before it grows.
  auto resize = [](Vec<Slot>& slots, unsigned& shift, std::size_t count, std::size_t expected) {
    // For 16000 tokens, expected is 2000, so 256 slots double four times to 4096 and the shift
    // drops by 4. Doubling stops at 2^30 slots. Replacing the slots discards their contents, so a
    // table already in use is left as it is.
    std::size_t size = slots.size();
    unsigned s = shift;
    while (size < expected * 2 && size < (std::size_t{1} << 30)) {
      size *= 2;
      --s;
    }
    if (size == slots.size() || count != 0) return;  // only before the first entry
    slots.assign(size, Slot{0, nullptr});
    shift = s;
  };
  resize(token_slots_, token_shift_, token_count_, tokens / 8);
  resize(node_slots_, node_shift_, node_count_, nodes / 16);
}

// Like finish_node, but it neither searches the table nor adds to it, whatever the child count.
// The returned node can later be passed to finish_node_as.
const GreenNode* GreenBuilder::finish_node_new() {
  if (frames_.empty()) QUORLIX_FATAL("finish_node without an open node");
  Frame frame = frames_.back();
  frames_.pop_back();
  auto count = static_cast<std::uint32_t>(children_.size() - frame.first_child);
  auto length = static_cast<std::uint32_t>(frame.length);
  const GreenNode* node = new_node(frame.kind, children_.data() + frame.first_child, count, length);
  children_.resize(frame.first_child);
  ++tree_->element_count_;
  push_child(reinterpret_cast<std::uintptr_t>(node), frame.kind, length);
  return node;
}

// Closes the open node by reusing an existing one and dropping the collected children. Only kind,
// length and child count are checked, so the caller must know that the children are equal too. The
// tree stores just the pointer, so the node has to live as long as the tree.
void GreenBuilder::finish_node_as(const GreenNode* equal) {
  if (frames_.empty()) QUORLIX_FATAL("finish_node without an open node");
  Frame frame = frames_.back();
  if (equal->kind != frame.kind || equal->length != frame.length ||
      equal->child_count != children_.size() - frame.first_child) {
    QUORLIX_FATAL("a node closed as one that differs from it");
  }
  frames_.pop_back();
  children_.resize(frame.first_child);
  ++tree_->element_count_;
  push_child(reinterpret_cast<std::uintptr_t>(equal), frame.kind, equal->length);
}

// ----------------------------------------------------------- GreenBlockWriter

GreenBlockWriter::GreenBlockWriter(std::string_view text, std::size_t elements, std::size_t exact)
    : tree_(nullptr),
      text_(text.data()),
      text_size_(text.size()) {
  // Exactly sized, a tree's block fits the blocks released by the last
  // parse of a text of that size (see allocate_bytes).
  const std::size_t bytes =
      exact != 0 ? exact + 16 : (sizeof(GreenNode) + sizeof(GreenChild)) * elements + 16;
  // One chunk holds the block; nothing else is allocated in the arena.
  tree_ = new GreenTree(bytes + 64, 4096);
  begin_ = static_cast<char*>(tree_->arena_.allocate(bytes, alignof(GreenNode)));
  limit_ = begin_ + bytes;
  tree_->borrows_ = true;
  tree_->borrowed_ = text;
}

GreenBlockWriter::GreenBlockWriter(CopyText, std::string_view text, std::size_t bytes)
    : tree_(nullptr), text_(nullptr), text_size_(text.size()) {
  // This form copies the text into the tree and points text_ at the copy, so it does not mark the
  // tree as borrowing.
  bytes = std::max<std::size_t>(bytes, 256);
  tree_ = new GreenTree(bytes + 64, 4096);
  tree_->storage_.assign(text.data(), text.size());
  text_ = tree_->storage_.data();
  begin_ = static_cast<char*>(tree_->arena_.allocate(bytes, alignof(GreenNode)));
  limit_ = begin_ + bytes;
}

// Nothing is moved: nodes written so far stay in the earlier block and keep their addresses, and
// writing goes on at the start of the new one. The caller's cursor is changed too, because finish
// accepts only a cursor within the latest block.
void GreenBlockWriter::extend(char*& cursor, std::size_t bytes) {
  // The arena makes the new block its last chunk, which `finish` trims.
  begin_ = static_cast<char*>(tree_->arena_.allocate(bytes, alignof(GreenNode)));
  limit_ = begin_ + bytes;
  cursor = begin_;
}

GreenBlockWriter::~GreenBlockWriter() { delete tree_; }

void GreenBlockWriter::overflow() noexcept {
  QUORLIX_FATAL("a written tree outgrows its block or its text");
}

// The root must cover the whole text and the cursor must lie in the current block before the tree
// is released to the caller. cursor marks the end of what was written, so the space after it can
// be given back.
GreenRoot GreenBlockWriter::finish(const GreenNode* root, std::size_t element_count,
                                   const char* cursor) {
  if (root == nullptr) QUORLIX_FATAL("a written tree needs a root");
  if (root->length != text_size_) QUORLIX_FATAL("a written tree does not cover its text");
  if (cursor < begin_ || cursor > limit_) overflow();
  tree_->root_ = root;
  tree_->element_count_ = element_count;
  // What the shared tokens left unused of the block goes back.
  tree_->arena_.release_after(cursor);
  GreenTree* done = tree_;
  tree_ = nullptr;
  return GreenRoot(done);
}

// Appends the token texts in order, using its own stack so that deep nesting does not use up the
// call stack.
void append_green_text(const GreenNode* node, String& out) {
  struct Level {
    const GreenNode* node;
    std::uint32_t next;
  };
  Vec<Level> stack;
  stack.push_back({node, 0});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.node->child_count) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the push below, which may move the stack and leave top dangling; c
    // stays valid because it lies in the green node.
    const GreenChild& c = top.node->child(top.next++);
    if (c.is_token()) {
      out.append(c.token()->text());
    } else {
      stack.push_back({c.node(), 0});
    }
  }
}

// ------------------------------------------------------------- cursor layer

TreeView::TreeView(GreenRoot root) : root_(std::move(root)) {
  if (!root_) QUORLIX_FATAL("a tree view needs a tree");
  root_data_ = make(root_.node(), nullptr, 0, 0);
}

// Each call makes a new record, so visiting a node twice yields two. A null parent marks the root
// and ends every climb. The record points back to this view, which must therefore stay in place
// while its nodes are in use.
const NodeData* TreeView::make(const GreenNode* green, const NodeData* parent, std::uint32_t offset,
                               std::uint32_t index) {
  auto* d = static_cast<NodeData*>(arena_.allocate(sizeof(NodeData), alignof(NodeData)));
  d->green = green;
  d->parent = parent;
  d->view = this;
  d->offset = offset;
  d->index = index;
  return d;
}

std::string_view SyntaxNode::text() const noexcept {
  return data_->view->text().substr(data_->offset, data_->green->length);
}

// Green offsets are relative to the parent, so the absolute one is a sum: a child at 7 in a node
// at 100 starts at 107. The child must be a node, which callers check. The index counts tokens as
// well, and sibling steps start from it.
SyntaxNode SyntaxNode::make_child(std::uint32_t i) const {
  const GreenChild& c = data_->green->child(i);
  return SyntaxNode(data_->view->make(c.node(), data_, data_->offset + c.offset, i));
}

SyntaxElement SyntaxNode::make_element(std::uint32_t i) const {
  const GreenChild& c = data_->green->child(i);
  if (c.is_token()) return SyntaxToken(data_, c.token(), data_->offset + c.offset, i);
  return make_child(i);
}

SyntaxElement SyntaxNode::child_or_token(std::uint32_t i) const {
  if (i >= data_->green->child_count) QUORLIX_FATAL("child index outside the node");
  return make_element(i);
}

SyntaxNode SyntaxNode::first_child() const {
  std::uint32_t i = next_node_index(0);
  return i < data_->green->child_count ? make_child(i) : SyntaxNode();
}

SyntaxNode SyntaxNode::last_child() const {
  const GreenNode* g = data_->green;
  for (std::uint32_t i = g->child_count; i > 0; --i) {
    if (!g->child(i - 1).is_token()) return make_child(i - 1);
  }
  return SyntaxNode();
}

SyntaxNode SyntaxNode::next_sibling() const {
  if (data_->parent == nullptr) return SyntaxNode();
  SyntaxNode parent(data_->parent);
  // The search starts behind this node's own slot and passes over tokens; the child count as a
  // result means that no node follows.
  std::uint32_t i = parent.next_node_index(data_->index + 1);
  return i < parent.data_->green->child_count ? parent.make_child(i) : SyntaxNode();
}

SyntaxNode SyntaxNode::prev_sibling() const {
  if (data_->parent == nullptr) return SyntaxNode();
  SyntaxNode parent(data_->parent);
  const GreenNode* g = parent.data_->green;
  for (std::uint32_t i = data_->index; i > 0; --i) {
    if (!g->child(i - 1).is_token()) return parent.make_child(i - 1);
  }
  return SyntaxNode();
}

SyntaxElement SyntaxNode::first_child_or_token() const {
  return data_->green->child_count > 0 ? make_element(0) : SyntaxElement();
}

SyntaxElement SyntaxNode::last_child_or_token() const {
  std::uint32_t n = data_->green->child_count;
  return n > 0 ? make_element(n - 1) : SyntaxElement();
}

SyntaxElement SyntaxNode::next_sibling_or_token() const {
  if (data_->parent == nullptr) return SyntaxElement();
  SyntaxNode parent(data_->parent);
  std::uint32_t i = data_->index + 1;
  return i < parent.data_->green->child_count ? parent.make_element(i) : SyntaxElement();
}

SyntaxElement SyntaxNode::prev_sibling_or_token() const {
  if (data_->parent == nullptr || data_->index == 0) return SyntaxElement();
  return SyntaxNode(data_->parent).make_element(data_->index - 1);
}

// A child with a nonzero length must hold a token somewhere below, so the descent never has to
// back up and try another child.
SyntaxToken SyntaxNode::first_token() const {
  SyntaxNode node = *this;
  for (;;) {
    const GreenNode* g = node.data_->green;
    // The first child that holds a token: a token, or a node of some length.
    std::uint32_t i = 0;
    while (i < g->child_count && !g->child(i).is_token() && g->child(i).length() == 0) ++i;
    if (i == g->child_count) {
      // Only empty nodes (or nothing): no token below unless one is empty-
      // texted, which the parsers never make.
      return SyntaxToken();
    }
    SyntaxElement e = node.make_element(i);
    if (e.is_token()) return e.as_token();
    node = e.as_node();
  }
}

SyntaxToken SyntaxNode::last_token() const {
  SyntaxNode node = *this;
  for (;;) {
    const GreenNode* g = node.data_->green;
    std::uint32_t i = g->child_count;
    while (i > 0 && !g->child(i - 1).is_token() && g->child(i - 1).length() == 0) --i;
    if (i == 0) return SyntaxToken();
    SyntaxElement e = node.make_element(i - 1);
    if (e.is_token()) return e.as_token();
    node = e.as_node();
  }
}

SyntaxNode SyntaxToken::parent() const noexcept { return SyntaxNode(parent_); }

SyntaxElement SyntaxToken::next_sibling_or_token() const {
  SyntaxNode parent(parent_);
  std::uint32_t i = index_ + 1;
  return i < parent_->green->child_count ? parent.make_element(i) : SyntaxElement();
}

SyntaxElement SyntaxToken::prev_sibling_or_token() const {
  if (index_ == 0) return SyntaxElement();
  return SyntaxNode(parent_).make_element(index_ - 1);
}

// Here up is the parent whose own siblings come next once e runs out. From x in the siblings A(x),
// B(), C(y), the climb out of A reaches B, which has no token, and the step past it finds y in C.
// Running out of parents means this was the last token of the tree.
SyntaxToken SyntaxToken::next_token() const {
  // Climb until a following sibling exists, then descend to its first token.
  SyntaxElement e = next_sibling_or_token();
  SyntaxNode up = parent();
  for (;;) {
    while (!e) {
      if (!up) return SyntaxToken();
      e = up.next_sibling_or_token();
      up = up.parent();
    }
    if (e.is_token()) return e.as_token();
    SyntaxToken t = e.as_node().first_token();
    if (t) return t;
    up = e.as_node().parent();
    e = e.next_sibling_or_token();
  }
}

// Mirrors next_token: it climbs to a preceding sibling and takes that one's last token, passing
// over nodes without tokens.
SyntaxToken SyntaxToken::prev_token() const {
  SyntaxElement e = prev_sibling_or_token();
  SyntaxNode up = parent();
  for (;;) {
    while (!e) {
      if (!up) return SyntaxToken();
      e = up.prev_sibling_or_token();
      up = up.parent();
    }
    if (e.is_token()) return e.as_token();
    SyntaxToken t = e.as_node().last_token();
    if (t) return t;
    up = e.as_node().parent();
    e = e.prev_sibling_or_token();
  }
}

// Returns the pending step and works out the one after it. A node P with one child C gives Enter
// P, Enter C, Leave C, Leave P. The test against start_ comes before the sibling lookup, so a walk
// that began inside a larger tree does not run on into the siblings of its start.
std::optional<Preorder::Step> Preorder::next() {
  std::optional<Step> current = next_;
  if (!current) return std::nullopt;
  if (current->event == WalkEvent::Enter) {
    SyntaxNode child = current->node.first_child();
    next_ = child ? Step{WalkEvent::Enter, child} : Step{WalkEvent::Leave, current->node};
  } else if (current->node == start_) {
    next_.reset();
  } else {
    SyntaxNode sibling = current->node.next_sibling();
    next_ = sibling ? Step{WalkEvent::Enter, sibling} : Step{WalkEvent::Leave, current->node.parent()};
  }
  return current;
}

// Call this right after an Enter step. A node without children already has its Leave pending, so
// nothing changes; after a Leave step, the pending Enter would be a sibling and the rest of the
// siblings would be dropped.
void Preorder::skip_subtree() {
  if (next_ && next_->event == WalkEvent::Enter) {
    // The pending step entered the first child of the node just entered.
    SyntaxNode parent = next_->node.parent();
    next_ = Step{WalkEvent::Leave, parent};
  }
}

std::optional<PreorderWithTokens::Step> PreorderWithTokens::next() {
  std::optional<Step> current = next_;
  if (!current) return std::nullopt;
  // e refers into the local copy, so it stays valid while next_ is overwritten below.
  const SyntaxElement& e = current->element;
  if (current->event == WalkEvent::Enter && e.is_node()) {
    SyntaxElement child = e.as_node().first_child_or_token();
    next_ = child ? Step{WalkEvent::Enter, child} : Step{WalkEvent::Leave, e};
    return current;
  }
  if (e.is_node() && e.as_node() == start_) {
    next_.reset();
    return current;
  }
  // Tokens reach this point on their Enter step and go straight to the next sibling, so they get
  // no Leave step of their own.
  SyntaxElement sibling = e.next_sibling_or_token();
  next_ = sibling ? Step{WalkEvent::Enter, sibling} : Step{WalkEvent::Leave, SyntaxElement(e.parent())};
  return current;
}

namespace {

// The child of `node` that holds byte `b` (absolute), skipping empty nodes, or
// the child count when none does.
std::uint32_t child_holding(SyntaxNode node, std::uint32_t b) {
  const GreenNode* g = node.green();
  std::uint32_t rel = b - node.range().start;
  // Last child whose start is at or before `rel`.
  std::uint32_t lo = 0, hi = g->child_count;
  // Afterwards lo is the number of children that start at or before rel. With starts 0, 3 and 5
  // and rel 4, lo is 2, so child 1 is the first to be tested.
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (g->child(mid).offset <= rel) lo = mid + 1; else hi = mid;
  }
  // Children before `lo` start at or before `rel`; walk back over empty ones.
  while (lo > 0) {
    const GreenChild& c = g->child(lo - 1);
    if (c.offset + c.length() > rel) return lo - 1;
    if (c.length() != 0) break;
    --lo;
  }
  return g->child_count;
}

// Goes down one level per turn until the child holding the byte is a token. The result is empty
// when no child holds it.
SyntaxToken token_holding(SyntaxNode node, std::uint32_t b) {
  for (;;) {
    std::uint32_t i = child_holding(node, b);
    if (i == node.child_count_with_tokens()) return SyntaxToken();
    SyntaxElement e = node.child_or_token(i);
    if (e.is_token()) return e.as_token();
    node = e.as_node();
  }
}

}  // namespace

TokenAtOffset token_at_offset(SyntaxNode node, std::uint32_t offset) {
  TextRange r = node.range();
  if (offset < r.start || offset > r.end) QUORLIX_FATAL("offset outside the node");
  TokenAtOffset result;
  if (r.empty()) return result;
  // The token to the right holds the byte at offset, the one to the left the byte before it. For
  // tokens at [2,5) and [5,6), offset 5 gives Between, while offset 3 finds the first token twice
  // and gives Single. At either end of the node one side is not looked up, which also keeps offset
  // - 1 from wrapping at 0.
  SyntaxToken right = offset < r.end ? token_holding(node, offset) : SyntaxToken();
  SyntaxToken left = offset > r.start ? token_holding(node, offset - 1) : SyntaxToken();
  if (left && right && !(left == right)) {
    result.shape = TokenAtOffset::Shape::Between;
    result.left = left;
    result.right = right;
  } else if (left || right) {
    result.shape = TokenAtOffset::Shape::Single;
    result.left = result.right = left ? left : right;
  }
  return result;
}

}  // namespace quorlix::base
