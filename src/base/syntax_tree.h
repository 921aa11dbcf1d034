// The lossless syntax tree shared by the LaTeX and BibTeX parsers.
//
// Green layer: immutable nodes and tokens with 16-bit kinds. A node knows its
// kind, its text length and its children with their offsets inside it; a token
// knows its kind and text. Nothing green knows its parent or absolute
// position, so identical tokens and small nodes are stored once and shared.
// All elements of one tree live in one block whose reference count is atomic:
// a `GreenRoot` handle keeps the whole tree alive, may be copied to and read
// from any thread, and releasing the last handle frees the block without
// walking the tree, however deep it is.
//
// Cursor layer: a `TreeView` is a private, single-threaded view of one tree.
// Its `SyntaxNode` and `SyntaxToken` values add parent links and absolute
// 32-bit byte offsets, built on demand in the view's own arena; they stay
// valid as long as the view.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/arena.h"

namespace quorlix::base {

struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  std::uint32_t length() const noexcept { return end - start; }
  bool empty() const noexcept { return start == end; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// ---------------------------------------------------------------- green layer

struct GreenToken {
  std::uint16_t kind;
  std::uint16_t reserved;
  std::uint32_t length;
  const char* bytes;

  std::string_view text() const noexcept { return {bytes, length}; }
};

struct GreenNode;

struct GreenChild {
  std::uintptr_t bits;          // element address, low bit set for a token
  std::uint32_t offset;         // start of the child inside its parent
  std::uint16_t kind_;          // the element's kind, kept here so that walks need not load it
  // Zero, or `kNoChildNodes` where the writer knows that the child is a node
  // whose children are all tokens (the BibTeX writer), so that walks need
  // not scan them.
  std::uint16_t reserved;

  static constexpr std::uint16_t kNoChildNodes = 1;

  bool is_token() const noexcept { return (bits & 1u) != 0; }
  const GreenToken* token() const noexcept {
    return reinterpret_cast<const GreenToken*>(bits & ~std::uintptr_t{1});
  }
  const GreenNode* node() const noexcept { return reinterpret_cast<const GreenNode*>(bits); }
  std::uint16_t kind() const noexcept { return kind_; }
  inline std::uint32_t length() const noexcept;
};

struct GreenNode {
  std::uint16_t kind;
  std::uint16_t reserved;
  std::uint32_t length;  // bytes of text under the node
  std::uint32_t child_count;
  std::uint32_t reserved2;

  const GreenChild* children() const noexcept {
    return reinterpret_cast<const GreenChild*>(this + 1);
  }
  const GreenChild& child(std::uint32_t i) const noexcept { return children()[i]; }
};

static_assert(sizeof(GreenNode) == 16 && sizeof(GreenChild) == 16 && sizeof(GreenToken) == 16);

std::uint32_t GreenChild::length() const noexcept {
  return is_token() ? token()->length : node()->length;
}

// The storage of one tree.
class GreenTree {
 public:
  GreenTree(const GreenTree&) = delete;
  GreenTree& operator=(const GreenTree&) = delete;

  const GreenNode* root() const noexcept { return root_; }
  // The text of the whole tree: the texts of its tokens in order.
  std::string_view text() const noexcept {
    return has_rebuilt_ ? std::string_view(rebuilt_) : borrows_ ? borrowed_ : std::string_view(storage_);
  }
  // Tokens and nodes added by the builder, shared ones counted at each use:
  // the number of elements a flat rendering of the tree has.
  std::size_t element_count() const noexcept { return element_count_; }
  // Bytes held by the tree: its arena and its texts.
  std::size_t memory_bytes() const noexcept {
    return sizeof(GreenTree) + arena_.bytes_reserved() + storage_.capacity() + rebuilt_.capacity();
  }

 private:
  friend class GreenBuilder;
  friend class GreenBlockWriter;
  friend class GreenRoot;
  GreenTree(std::size_t first_chunk, std::size_t later_chunks) noexcept
      : arena_(first_chunk, later_chunks) {}
  ~GreenTree() = default;

  std::atomic<std::uint32_t> refs_{1};
  Arena arena_;
  String storage_;   // copy of the source text that tokens point into
  String rebuilt_;   // the tree's text when it differs from `storage_`
  bool has_rebuilt_ = false;
  bool borrows_ = false;        // tokens point into a text the tree does not own
  std::string_view borrowed_;
  std::size_t element_count_ = 0;
  const GreenNode* root_ = nullptr;
};

// A shared reference to a finished tree and its root node.
class GreenRoot {
 public:
  GreenRoot() noexcept = default;
  GreenRoot(const GreenRoot& other) noexcept : tree_(other.tree_) { retain(); }
  GreenRoot(GreenRoot&& other) noexcept : tree_(other.tree_) { other.tree_ = nullptr; }
  GreenRoot& operator=(const GreenRoot& other) noexcept {
    if (tree_ != other.tree_) {
      other.retain();
      release();
      tree_ = other.tree_;
    }
    return *this;
  }
  GreenRoot& operator=(GreenRoot&& other) noexcept {
    if (this != &other) {
      release();
      tree_ = other.tree_;
      other.tree_ = nullptr;
    }
    return *this;
  }
  ~GreenRoot() { release(); }

  explicit operator bool() const noexcept { return tree_ != nullptr; }
  const GreenNode* node() const noexcept { return tree_ ? tree_->root_ : nullptr; }
  const GreenTree* tree() const noexcept { return tree_; }
  std::string_view text() const noexcept { return tree_ ? tree_->text() : std::string_view(); }
  std::uint16_t kind() const noexcept { return tree_->root_->kind; }

 private:
  friend class GreenBuilder;
  friend class GreenBlockWriter;
  explicit GreenRoot(GreenTree* adopted) noexcept : tree_(adopted) {}
  void retain() const noexcept {
    if (tree_) tree_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  GreenTree* tree_ = nullptr;
};

// Builds a tree bottom-up from start-node, token and finish-node steps.
// Identical tokens, and identical nodes of at most three children, are stored
// once. Tokens are usually slices of one source text handed to the
// constructor: those point into the tree's copy of it instead of being copied
// one by one.
class GreenBuilder {
 public:
  // `expected_bytes`, when known, is about what the tree's elements will
  // take (see `expected_tree_bytes`): its storage then comes in one block
  // of that size instead of blocks doubling from 64 KiB.
  explicit GreenBuilder(std::string_view source = {}, std::size_t expected_bytes = 0);
  ~GreenBuilder();
  GreenBuilder(const GreenBuilder&) = delete;
  GreenBuilder& operator=(const GreenBuilder&) = delete;

  void start_node(std::uint16_t kind);
  void token(std::uint16_t kind, std::string_view text);
  void finish_node();
  // Ends the build: every node must be finished, and exactly one node must
  // stand at the top.
  GreenRoot finish();

  // Nodes decided after some of their children were added. A checkpoint is
  // the place of the next child of the innermost open node; starting a node
  // at it makes the children added since then the new node's first children.
  // The checkpoint must belong to the node that is innermost again when it
  // is used.
  std::uint32_t checkpoint() const noexcept { return static_cast<std::uint32_t>(children_.size()); }
  void start_node_at(std::uint32_t checkpoint, std::uint16_t kind);
  // When the child at checkpoint `from` is a node, rebuilds it to begin at
  // the earlier checkpoint `at`: the children in between become its first
  // children. Nothing happens when that child is a token or is missing.
  void extend_node_back(std::uint32_t at, std::uint32_t from);

  std::size_t open_nodes() const noexcept { return frames_.size(); }
  // Sizes the sharing tables for about this many tokens and nodes to come,
  // so that they need not grow on the way.
  void reserve(std::size_t tokens, std::size_t nodes);

  // For builders that share tokens by a policy of their own (the BibTeX
  // tree builder): `new_token` makes a token of this tree without looking
  // for an equal one, and `add_token` adds such a token, once or again, as
  // the next child. `text` is what the token stands for at this place, a
  // slice of the source where possible; it must equal the token's text.
  const GreenToken* new_token(std::uint16_t kind, std::string_view text);
  inline void add_token(const GreenToken* t, std::string_view text);

  // The same for nodes. `innermost` tells the kind and the children so far
  // of the innermost open node. `finish_node_new` closes it as a new node
  // without looking for an equal one and returns it; `finish_node_as` closes
  // it by adding `equal` in its place, a node of this tree of the same kind
  // and children found by the caller's own sharing. `add_node` adds `node`,
  // a node of this tree whose children are all tokens, once or again, as the
  // next child; `text` is what it stands for at this place, as for
  // `add_token`.
  struct OpenNode {
    std::uint16_t kind;
    const GreenChild* children;
    std::uint32_t count;
  };
  inline OpenNode innermost() const noexcept;
  const GreenNode* finish_node_new();
  void finish_node_as(const GreenNode* equal);
  inline void add_node(const GreenNode* node, std::string_view text);

 private:
  struct Frame {
    std::uint16_t kind;
    std::uint32_t first_child;
    std::uint64_t length;
  };
  struct Slot {
    std::uint64_t hash;
    const void* element;
  };

  enum class Fault { TokenOutsideNode, TokenTooLong, TextTooLong };
  [[noreturn]] static void fault(Fault which);
  inline void push_child(std::uintptr_t bits, std::uint16_t kind, std::uint32_t length);
  const GreenToken* intern_token(std::uint16_t kind, std::string_view text);
  const GreenNode* intern_node(std::uint16_t kind, const GreenChild* children, std::uint32_t count,
                               std::uint32_t length);
  const GreenNode* new_node(std::uint16_t kind, const GreenChild* children, std::uint32_t count,
                            std::uint32_t length);
  void grow(Vec<Slot>& slots, unsigned& shift);

  GreenTree* tree_;
  const char* source_;       // caller's text
  std::size_t source_size_;
  const char* copy_;         // the tree's copy of it
  std::uint64_t emitted_ = 0;
  bool contiguous_ = true;   // every token so far was the next slice of the source
  std::uint64_t seed_;
  Vec<GreenChild> children_;
  Vec<GreenChild> scratch_;  // the children of a node rebuilt by extend_node_back
  Vec<Frame> frames_;
  // Open addressing, indexed by the top bits of the hash (the best mixed).
  Vec<Slot> token_slots_;
  unsigned token_shift_ = 64 - 8;
  std::size_t token_count_ = 0;
  // The last token of each one-byte text: most tokens are one byte long
  // (blanks, line ends, braces), and they need no hashing.
  const GreenToken* byte_tokens_[256] = {};
  Vec<Slot> node_slots_;
  unsigned node_shift_ = 64 - 8;
  std::size_t node_count_ = 0;
};

// The steps that run once per event are inline, the one-byte tokens (most
// tokens) included; the sharing tables are consulted out of line.
inline void GreenBuilder::start_node(std::uint16_t kind) {
  frames_.push_back(Frame{kind, static_cast<std::uint32_t>(children_.size()), 0});
}

inline void GreenBuilder::push_child(std::uintptr_t bits, std::uint16_t kind,
                                     std::uint32_t length) {
  std::uint32_t offset = 0;
  if (!frames_.empty()) {
    Frame& top = frames_.back();
    offset = static_cast<std::uint32_t>(top.length);
    top.length += length;
    if (top.length > UINT32_MAX) [[unlikely]]
      fault(Fault::TextTooLong);
  }
  children_.push_back(GreenChild{bits, offset, kind, 0});
}

inline void GreenBuilder::token(std::uint16_t kind, std::string_view text) {
  if (frames_.empty()) [[unlikely]]
    fault(Fault::TokenOutsideNode);
  if (text.size() > UINT32_MAX) [[unlikely]]
    fault(Fault::TokenTooLong);
  const GreenToken* t = nullptr;
  if (text.size() == 1) {
    const GreenToken* known = byte_tokens_[static_cast<unsigned char>(text[0])];
    if (known != nullptr && known->kind == kind) {
      if (!(contiguous_ && text.data() == source_ + emitted_)) contiguous_ = false;
      t = known;
    }
  }
  if (t == nullptr) t = intern_token(kind, text);
  emitted_ += text.size();
  ++tree_->element_count_;
  push_child(reinterpret_cast<std::uintptr_t>(t) | 1u, kind, t->length);
}

inline void GreenBuilder::add_token(const GreenToken* t, std::string_view text) {
  if (frames_.empty()) [[unlikely]]
    fault(Fault::TokenOutsideNode);
  if (!(contiguous_ && text.data() == source_ + emitted_)) contiguous_ = false;
  emitted_ += text.size();
  ++tree_->element_count_;
  push_child(reinterpret_cast<std::uintptr_t>(t) | 1u, t->kind, t->length);
}

inline GreenBuilder::OpenNode GreenBuilder::innermost() const noexcept {
  const Frame& top = frames_.back();
  return OpenNode{top.kind, children_.data() + top.first_child,
                  static_cast<std::uint32_t>(children_.size() - top.first_child)};
}

inline void GreenBuilder::add_node(const GreenNode* node, std::string_view text) {
  if (frames_.empty()) [[unlikely]]
    fault(Fault::TokenOutsideNode);
  if (!(contiguous_ && text.data() == source_ + emitted_)) contiguous_ = false;
  emitted_ += text.size();
  tree_->element_count_ += 1 + node->child_count;
  push_child(reinterpret_cast<std::uintptr_t>(node), node->kind, node->length);
}

// Writes a tree whose shape the caller already knows (from node records or
// a grammar's steps) into one block sized up front, placing its nodes and
// tokens one after the other: no frames, no sharing tables. Trees compare
// element by element, so such a tree equals the builder's. One-byte tokens
// (blanks, line ends, braces: most tokens) are still shared, by their byte,
// which saves more writing than it costs; a table for longer tokens cost
// more in its misses than it saved.
// The tree borrows `text`: its tokens point into it, so it must outlive
// every GreenRoot of the tree.
class GreenBlockWriter {
 public:
  // Room for a tree of `elements` nodes and tokens: each takes a header or a
  // token, and each but the root an entry among its parent's children.
  // `bytes`, when given, is what the tree takes exactly (see `block_bytes`).
  GreenBlockWriter(std::string_view text, std::size_t elements, std::size_t bytes = 0);

  // For a tree whose size is not known up front (the BibTeX parser writes
  // its tree as it parses): the tree keeps its own copy of `text`, which
  // its tokens point into, so the text need not outlive it; the first block
  // is `bytes` long, and `extend` continues in another one.
  struct CopyText {};
  GreenBlockWriter(CopyText, std::string_view text, std::size_t bytes);
  // Bytes left in the block from `cursor` on.
  std::size_t room(const char* cursor) const noexcept {
    return static_cast<std::size_t>(limit_ - cursor);
  }
  // Moves the cursor to a new block of `bytes` bytes; what was placed stays
  // where it is.
  void extend(char*& cursor, std::size_t bytes);

  // What the tree takes: the nodes' headers, an entry for each element but
  // the root, and the tokens that are not shared (`placed_tokens`; a
  // one-byte token is shared with the last one placed for the same byte
  // when that one has its kind).
  static std::size_t block_bytes(std::size_t nodes, std::size_t elements,
                                 std::size_t placed_tokens) noexcept {
    return sizeof(GreenNode) * nodes + sizeof(GreenChild) * (elements - 1) +
           sizeof(GreenToken) * placed_tokens;
  }
  ~GreenBlockWriter();
  GreenBlockWriter(const GreenBlockWriter&) = delete;
  GreenBlockWriter& operator=(const GreenBlockWriter&) = delete;

  // Where the elements go: the caller keeps the cursor (in a register) and
  // places elements at it with `token` and `node`, which move it on.
  char* cursor() const noexcept { return begin_; }

  // A token of `length` bytes of the text from `at`: a known equal one, or
  // one placed at `cursor`.
  inline const GreenToken* token(char*& cursor, std::uint16_t kind, std::uint32_t at,
                                 std::uint32_t length);
  // A node of these children (copied), placed at `cursor`; its length is
  // the caller's sum. With `room`, space for that many more children is
  // left after them, for the caller to fill in (raising `child_count`).
  inline const GreenNode* node(char*& cursor, std::uint16_t kind, std::uint32_t length,
                               const GreenChild* children, std::uint32_t count,
                               std::uint32_t room = 0);
  // Ends the write with this root and the cursor where placing ended;
  // `element_count` as GreenTree counts them.
  GreenRoot finish(const GreenNode* root, std::size_t element_count, const char* cursor);

 private:
  // The kind is kept beside the token, so that a lookup does not reach
  // into the block, where the token may be far behind.
  struct ByteToken {
    const GreenToken* token;
    std::uint16_t kind;
  };
  [[noreturn]] static void overflow() noexcept;
  inline const GreenToken* place_token(char*& cursor, std::uint16_t kind, std::uint32_t at,
                                       std::uint32_t length);

  GreenTree* tree_;
  char* begin_;
  char* limit_;
  const char* text_;
  std::size_t text_size_;
  ByteToken byte_tokens_[256] = {};
};

inline const GreenToken* GreenBlockWriter::place_token(char*& cursor, std::uint16_t kind,
                                                       std::uint32_t at, std::uint32_t length) {
  if (std::uint64_t{at} + length > text_size_ || cursor + sizeof(GreenToken) > limit_) [[unlikely]]
    overflow();
  auto* t = reinterpret_cast<GreenToken*>(cursor);
  cursor += sizeof(GreenToken);
  t->kind = kind;
  t->reserved = 0;
  t->length = length;
  t->bytes = text_ + at;
  return t;
}

inline const GreenToken* GreenBlockWriter::token(char*& cursor, std::uint16_t kind,
                                                 std::uint32_t at, std::uint32_t length) {
  if (length == 1 && at < text_size_) {
    ByteToken& known = byte_tokens_[static_cast<unsigned char>(text_[at])];
    if (known.token == nullptr || known.kind != kind) {
      known.token = place_token(cursor, kind, at, length);
      known.kind = kind;
    }
    return known.token;
  }
  return place_token(cursor, kind, at, length);
}

inline const GreenNode* GreenBlockWriter::node(char*& cursor, std::uint16_t kind,
                                               std::uint32_t length, const GreenChild* children,
                                               std::uint32_t count, std::uint32_t room) {
  const std::size_t size = sizeof(GreenNode) + sizeof(GreenChild) * (std::size_t{count} + room);
  if (size > static_cast<std::size_t>(limit_ - cursor)) [[unlikely]]
    overflow();
  auto* node = reinterpret_cast<GreenNode*>(cursor);
  cursor += size;
  // The header as two words, each 16- or 32-bit field beside the zero one
  // after it: g++ stores them one by one.
  static_assert(std::endian::native == std::endian::little && offsetof(GreenNode, length) == 4 &&
                offsetof(GreenNode, child_count) == 8);
  const std::uint64_t first = kind | std::uint64_t{length} << 32;
  const std::uint64_t second = count;
  std::memcpy(reinterpret_cast<char*>(node), &first, sizeof first);
  std::memcpy(reinterpret_cast<char*>(node) + 8, &second, sizeof second);
  auto* out = reinterpret_cast<GreenChild*>(node + 1);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = children[i];
  return node;
}

// About the bytes the elements of a tree of this many tokens and nodes take:
// a child entry for each, a header for each node and a token for the tokens
// that are new, with some room; no more than needed for most texts.
inline std::size_t expected_tree_bytes(std::size_t tokens, std::size_t nodes) noexcept {
  return sizeof(GreenChild) * (tokens + nodes) + sizeof(GreenNode) * nodes +
         sizeof(GreenToken) * (tokens / 6) + 1024;
}

// Concatenated token texts of a green node, in order (no recursion).
void append_green_text(const GreenNode* node, String& out);

// --------------------------------------------------------------- cursor layer

class TreeView;
class SyntaxNode;
class SyntaxToken;
class SyntaxElement;

struct NodeData {
  const GreenNode* green;
  const NodeData* parent;
  TreeView* view;
  std::uint32_t offset;
  std::uint32_t index;  // position among the parent's children, tokens included
};

class SyntaxToken {
 public:
  SyntaxToken() noexcept = default;

  explicit operator bool() const noexcept { return green_ != nullptr; }
  std::uint16_t raw_kind() const noexcept { return green_->kind; }
  std::string_view text() const noexcept { return green_->text(); }
  TextRange range() const noexcept { return {offset_, offset_ + green_->length}; }
  std::uint32_t index() const noexcept { return index_; }
  const GreenToken* green() const noexcept { return green_; }

  SyntaxNode parent() const noexcept;
  SyntaxElement next_sibling_or_token() const;
  SyntaxElement prev_sibling_or_token() const;
  // The neighbouring tokens in text order, across node boundaries.
  SyntaxToken next_token() const;
  SyntaxToken prev_token() const;

  // The same token of the same view, however it was reached.
  friend bool operator==(const SyntaxToken& a, const SyntaxToken& b) noexcept {
    if (a.green_ != b.green_ || a.offset_ != b.offset_) return false;
    return a.parent_ == b.parent_ || (a.parent_ && b.parent_ && a.parent_->view == b.parent_->view);
  }

 private:
  friend class SyntaxNode;
  friend class SyntaxElement;
  SyntaxToken(const NodeData* parent, const GreenToken* green, std::uint32_t offset,
              std::uint32_t index) noexcept
      : parent_(parent), green_(green), offset_(offset), index_(index) {}

  const NodeData* parent_ = nullptr;
  const GreenToken* green_ = nullptr;
  std::uint32_t offset_ = 0;
  std::uint32_t index_ = 0;
};

class SyntaxNode {
 public:
  SyntaxNode() noexcept = default;

  explicit operator bool() const noexcept { return data_ != nullptr; }
  std::uint16_t raw_kind() const noexcept { return data_->green->kind; }
  TextRange range() const noexcept {
    return {data_->offset, data_->offset + data_->green->length};
  }
  std::string_view text() const noexcept;
  const GreenNode* green() const noexcept { return data_->green; }
  std::uint32_t index() const noexcept { return data_->index; }

  SyntaxNode parent() const noexcept { return SyntaxNode(data_->parent); }
  std::uint32_t child_count_with_tokens() const noexcept { return data_->green->child_count; }
  // The i-th child, nodes and tokens counted alike.
  SyntaxElement child_or_token(std::uint32_t i) const;

  SyntaxNode first_child() const;
  SyntaxNode last_child() const;
  SyntaxNode next_sibling() const;
  SyntaxNode prev_sibling() const;
  SyntaxElement first_child_or_token() const;
  SyntaxElement last_child_or_token() const;
  SyntaxElement next_sibling_or_token() const;
  SyntaxElement prev_sibling_or_token() const;
  SyntaxToken first_token() const;
  SyntaxToken last_token() const;

  friend bool operator==(const SyntaxNode& a, const SyntaxNode& b) noexcept {
    if (a.data_ == b.data_) return true;
    if (a.data_ == nullptr || b.data_ == nullptr) return false;
    return a.data_->green == b.data_->green && a.data_->offset == b.data_->offset &&
           a.data_->view == b.data_->view;
  }

  class ChildNodes;
  class ChildElements;
  ChildNodes children() const noexcept;               // child nodes only
  ChildElements children_with_tokens() const noexcept;  // nodes and tokens

 private:
  friend class TreeView;
  friend class SyntaxToken;
  friend class SyntaxElement;
  explicit SyntaxNode(const NodeData* data) noexcept : data_(data) {}
  SyntaxNode make_child(std::uint32_t i) const;
  SyntaxElement make_element(std::uint32_t i) const;
  // The first child node at or after child index `from`, or the child count.
  std::uint32_t next_node_index(std::uint32_t from) const noexcept {
    const GreenNode* g = data_->green;
    while (from < g->child_count && g->child(from).is_token()) ++from;
    return from;
  }

  const NodeData* data_ = nullptr;
};

class SyntaxElement {
 public:
  SyntaxElement() noexcept = default;
  SyntaxElement(SyntaxNode node) noexcept : node_(node) {}     // NOLINT
  SyntaxElement(SyntaxToken token) noexcept : token_(token) {}  // NOLINT

  explicit operator bool() const noexcept { return bool(node_) || bool(token_); }
  bool is_node() const noexcept { return bool(node_); }
  bool is_token() const noexcept { return bool(token_); }
  SyntaxNode as_node() const noexcept { return node_; }
  SyntaxToken as_token() const noexcept { return token_; }

  std::uint16_t raw_kind() const noexcept { return node_ ? node_.raw_kind() : token_.raw_kind(); }
  TextRange range() const noexcept { return node_ ? node_.range() : token_.range(); }
  std::string_view text() const noexcept { return node_ ? node_.text() : token_.text(); }
  SyntaxNode parent() const noexcept { return node_ ? node_.parent() : token_.parent(); }
  SyntaxElement next_sibling_or_token() const {
    return node_ ? node_.next_sibling_or_token() : token_.next_sibling_or_token();
  }
  SyntaxElement prev_sibling_or_token() const {
    return node_ ? node_.prev_sibling_or_token() : token_.prev_sibling_or_token();
  }

  friend bool operator==(const SyntaxElement& a, const SyntaxElement& b) noexcept {
    return a.node_ == b.node_ && a.token_ == b.token_;
  }

 private:
  SyntaxNode node_;
  SyntaxToken token_;
};

class SyntaxNode::ChildNodes {
 public:
  class iterator {
   public:
    SyntaxNode operator*() const { return node_.make_child(index_); }
    iterator& operator++() noexcept {
      index_ = node_.next_node_index(index_ + 1);
      return *this;
    }
    bool operator!=(const iterator& other) const noexcept { return index_ != other.index_; }
    bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

   private:
    friend class ChildNodes;
    iterator(SyntaxNode node, std::uint32_t index) noexcept : node_(node), index_(index) {}
    SyntaxNode node_;
    std::uint32_t index_;
  };
  iterator begin() const noexcept { return iterator(node_, node_.next_node_index(0)); }
  iterator end() const noexcept { return iterator(node_, node_.data_->green->child_count); }

 private:
  friend class SyntaxNode;
  explicit ChildNodes(SyntaxNode node) noexcept : node_(node) {}
  SyntaxNode node_;
};

class SyntaxNode::ChildElements {
 public:
  class iterator {
   public:
    SyntaxElement operator*() const { return node_.make_element(index_); }
    iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    bool operator!=(const iterator& other) const noexcept { return index_ != other.index_; }
    bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

   private:
    friend class ChildElements;
    iterator(SyntaxNode node, std::uint32_t index) noexcept : node_(node), index_(index) {}
    SyntaxNode node_;
    std::uint32_t index_;
  };
  iterator begin() const noexcept { return iterator(node_, 0); }
  iterator end() const noexcept { return iterator(node_, node_.data_->green->child_count); }

 private:
  friend class SyntaxNode;
  explicit ChildElements(SyntaxNode node) noexcept : node_(node) {}
  SyntaxNode node_;
};

inline SyntaxNode::ChildNodes SyntaxNode::children() const noexcept { return ChildNodes(*this); }
inline SyntaxNode::ChildElements SyntaxNode::children_with_tokens() const noexcept {
  return ChildElements(*this);
}

// What lies at a byte offset: nothing (an empty tree), one token (the offset
// is inside it, or at the very start or end of the text), or the two tokens
// that meet there.
struct TokenAtOffset {
  enum class Shape { None, Single, Between };
  Shape shape = Shape::None;
  SyntaxToken left;
  SyntaxToken right;  // the same as `left` for a single token
};

enum class WalkEvent { Enter, Leave };

// Preorder walk over the nodes below and including a start node, without
// recursion. Each node is entered before its descendants and left after them.
class Preorder {
 public:
  struct Step {
    WalkEvent event;
    SyntaxNode node;
  };
  explicit Preorder(SyntaxNode start) noexcept : start_(start), next_(Step{WalkEvent::Enter, start}) {}
  std::optional<Step> next();
  // After an Enter step: the walk leaves this node next without entering its
  // descendants.
  void skip_subtree();

 private:
  SyntaxNode start_;
  std::optional<Step> next_;
};

// The same with tokens: every element is entered; only nodes are also left.
class PreorderWithTokens {
 public:
  struct Step {
    WalkEvent event;
    SyntaxElement element;
  };
  explicit PreorderWithTokens(SyntaxNode start) noexcept
      : start_(start), next_(Step{WalkEvent::Enter, SyntaxElement(start)}) {}
  std::optional<Step> next();

 private:
  SyntaxNode start_;
  std::optional<Step> next_;
};

// Calls `f` for every node below and including `start`, in preorder.
template <class F>
void for_each_node_preorder(SyntaxNode start, F&& f) {
  Preorder walk(start);
  while (auto step = walk.next()) {
    if (step->event == WalkEvent::Enter) f(step->node);
  }
}

TokenAtOffset token_at_offset(SyntaxNode node, std::uint32_t offset);

class TreeView {
 public:
  explicit TreeView(GreenRoot root);
  TreeView(const TreeView&) = delete;
  TreeView& operator=(const TreeView&) = delete;

  SyntaxNode root() const noexcept { return SyntaxNode(root_data_); }
  std::string_view text() const noexcept { return root_.text(); }
  const GreenRoot& green_root() const noexcept { return root_; }

 private:
  friend class SyntaxNode;
  friend class SyntaxToken;
  const NodeData* make(const GreenNode* green, const NodeData* parent, std::uint32_t offset,
                       std::uint32_t index);

  GreenRoot root_;
  Arena arena_{4 * 1024};
  const NodeData* root_data_;
};

}  // namespace quorlix::base
