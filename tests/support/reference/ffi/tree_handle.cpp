#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "base/fatal.h"
#include "base/text.h"
#include "support/reference/ffi/tree_handle.h"
#include "support/reference/semantic/parse_latex.h"
#include "syntax/kind.h"

namespace quorlix::reference::ffi {
namespace {

constexpr std::uint32_t kNoIndex = QUORLIX_NO_INDEX;


std::uint16_t element_class_of(std::uint16_t raw_kind, bool is_token) {
  if (!is_token) return QUORLIX_ELEMENT_NODE;
  return syntax::is_trivia(syntax::syntax_kind_from_raw(raw_kind)) ? QUORLIX_ELEMENT_TRIVIA
                                                                   : QUORLIX_ELEMENT_TOKEN;
}

// Maps a byte offset to UTF-16 through the table, or unchanged for a text of
// single-byte characters only.
struct OffsetMap {
  std::span<const std::uint32_t> table;
  std::uint32_t operator()(std::uint32_t byte) const {
    if (table.empty()) return byte;
    if (byte >= table.size()) QUORLIX_FATAL("offset outside the offset table");
    return table[byte];
  }
};

}  // namespace

bool build_offset_table(std::string_view text, base::Vec<std::uint32_t>& table) {
  bool ascii = true;
  for (unsigned char b : text) {
    if (b >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return true;
  table.assign(text.size() + 1, 0);
  std::uint64_t counter = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t n = base::utf8_length_of_lead(static_cast<unsigned char>(text[i]));
    table[i] = static_cast<std::uint32_t>(counter);
    counter += n == 4 ? 2 : 1;
    if (counter > std::numeric_limits<std::uint32_t>::max()) return false;
    i += n;
    table[i] = static_cast<std::uint32_t>(counter);
  }
  return true;
}

std::uint32_t utf16_to_byte_offset(std::string_view text, std::uint32_t offset16) noexcept {
  std::uint64_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (units >= offset16) return static_cast<std::uint32_t>(at);
    // Runs of ASCII, one unit per byte, eight bytes at a time: completion
    // converts a cursor on every keystroke, often near the end of the text.
    if (offset16 - units >= 8 && text.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        at += 8;
        units += 8;
        continue;
      }
    }
    std::uint32_t n = base::utf8_length_of_lead(static_cast<unsigned char>(text[at]));
    units += n == 4 ? 2 : 1;
    // Past the offset only when it pointed between the two units of a pair.
    if (units > offset16) return static_cast<std::uint32_t>(at);
    at += n;
  }
  return static_cast<std::uint32_t>(text.size());
}

void flatten_syntax_tree(const base::GreenNode* root, std::span<const std::uint32_t> offsets,
                         base::UninitVec<QuorlixNode>& out) {
  OffsetMap map{offsets};
  struct Level {
    const base::GreenNode* node;
    std::uint32_t next_child;
    std::uint32_t record;
    std::uint32_t last_child_record;
    std::uint32_t offset;
  };
  auto append = [&](std::uint16_t raw_kind, bool is_token, std::uint32_t start, std::uint32_t end,
                    std::uint32_t parent) -> std::uint32_t {
    if (out.size() >= kNoIndex) QUORLIX_FATAL("more node records than 32-bit indices");
    auto index = static_cast<std::uint32_t>(out.size());
    // Converting the kind checks it.
    syntax::syntax_kind_from_raw(raw_kind);
    out.push_back(QuorlixNode{raw_kind, element_class_of(raw_kind, is_token), map(start), map(end),
                              parent, kNoIndex, kNoIndex});
    return index;
  };

  base::Vec<Level> stack;
  std::uint32_t root_record = append(root->kind, false, 0, root->length, kNoIndex);
  stack.push_back(Level{root, 0, root_record, kNoIndex, 0});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next_child == top.node->child_count) {
      stack.pop_back();
      continue;
    }
    const base::GreenChild& child = top.node->child(top.next_child++);
    std::uint32_t start = top.offset + child.offset;
    std::uint32_t end = start + child.length();
    std::uint32_t record = append(child.kind(), child.is_token(), start, end, top.record);
    if (top.last_child_record == kNoIndex) {
      out[top.record].first_child = record;
    } else {
      out[top.last_child_record].next_sibling = record;
    }
    top.last_child_record = record;
    if (!child.is_token()) stack.push_back(Level{child.node(), 0, record, kNoIndex, start});
  }
}

namespace {

// The number of bytes of `w` whose top bit is set, given only top bits (no
// popcount instruction is assumed).
inline std::uint64_t count_high_bits(std::uint64_t w) noexcept {
  return ((w >> 7) * 0x0101010101010101ull) >> 56;
}

// UTF-16 offsets of increasing byte offsets, by counting the code units of
// the bytes in between: one per byte that does not continue a character, one
// more for each four-byte character.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) noexcept : text_(text) {}

  std::uint32_t at(std::uint32_t byte) noexcept {
    if (byte < byte_) QUORLIX_FATAL("UTF-16 cursor moved backwards");
    if (byte > text_.size()) QUORLIX_FATAL("offset outside the offset table");
    const char* p = text_.data() + byte_;
    std::size_t left = byte - byte_;
    std::uint64_t units = units_;
    while (left >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      constexpr std::uint64_t kHigh = 0x8080808080808080ull;
      const std::uint64_t continuation = w & ~(w << 1) & kHigh;
      const std::uint64_t four_byte_lead = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
      units += 8 - count_high_bits(continuation) + count_high_bits(four_byte_lead);
      p += 8;
      left -= 8;
    }
    for (; left > 0; --left, ++p) {
      const auto b = static_cast<unsigned char>(*p);
      units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    if (units > std::numeric_limits<std::uint32_t>::max()) QUORLIX_FATAL("UTF-16 offset past 32 bits");
    byte_ = byte;
    units_ = units;
    return static_cast<std::uint32_t>(units);
  }

 private:
  std::string_view text_;
  std::uint32_t byte_ = 0;
  std::uint64_t units_ = 0;
};

// Element classes by raw kind: token or trivia; kinds above 40 are faults.
struct KindClasses {
  std::uint16_t token_class[41];
  constexpr KindClasses() : token_class() {
    for (std::uint16_t k = 0; k <= 40; ++k) {
      token_class[k] = syntax::is_trivia(static_cast<syntax::SyntaxKind>(k)) ? QUORLIX_ELEMENT_TRIVIA
                                                                           : QUORLIX_ELEMENT_TOKEN;
    }
  }
};
constexpr KindClasses kKindClasses;

inline void check_kind(std::uint16_t raw_kind) {
  if (raw_kind > 40) [[unlikely]]
    syntax::syntax_kind_from_raw(raw_kind);  // reports the fault
}

// The records of the handle, in one preorder walk. Start offsets grow along
// the walk, and so do the ends where they become known (a token's at once,
// a node's when its last descendant is done), so one cursor maps both
// without a table; a text of single-byte characters needs no mapping.
template <bool kSingleByte>
void flatten_walk(const base::GreenNode* root, std::string_view text,
                  base::UninitVec<QuorlixNode>& out) {
  const std::size_t count = std::max<std::size_t>(out.capacity(), 1);
  out.resize(count);
  QuorlixNode* records = out.data();
  std::uint32_t next = 0;
  Utf16Cursor cursor(text);
  auto map = [&](std::uint32_t byte) { return kSingleByte ? byte : cursor.at(byte); };

  struct Level {
    const base::GreenChild* child;  // next child to visit
    const base::GreenChild* end;
    std::uint32_t record;
    std::uint32_t last_child_record;
    std::uint32_t offset;  // byte start of the node
    std::uint32_t byte_end;
  };
  base::Vec<Level> stack;
  stack.reserve(64);
  check_kind(root->kind);
  records[0] = QuorlixNode{root->kind, QUORLIX_ELEMENT_NODE, 0, 0, kNoIndex, kNoIndex, kNoIndex};
  next = 1;
  stack.push_back(Level{root->children(), root->children() + root->child_count, 0, kNoIndex, 0,
                        root->length});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.child == top.end) {
      records[top.record].end = map(top.byte_end);
      stack.pop_back();
      continue;
    }
    const base::GreenChild& child = *top.child++;
    const std::uint32_t start = top.offset + child.offset;
    if (next == count) [[unlikely]] {
      // More elements than the tree counted: never for a tree the builder made.
      if (out.size() >= kNoIndex) QUORLIX_FATAL("more node records than 32-bit indices");
      out.resize(out.size() * 2);
      records = out.data();
    }
    const std::uint32_t record = next++;
    if (top.last_child_record == kNoIndex) {
      records[top.record].first_child = record;
    } else {
      records[top.last_child_record].next_sibling = record;
    }
    top.last_child_record = record;
    const std::uint32_t parent = top.record;
    const std::uint16_t kind = child.kind();
    check_kind(kind);
    if (child.is_token()) {
      // Children are contiguous: a token ends where the next child starts.
      const std::uint32_t end =
          top.offset + (top.child != top.end ? top.child->offset : top.byte_end - top.offset);
      const std::uint32_t start16 = map(start);
      records[record] = QuorlixNode{kind, kKindClasses.token_class[kind], start16, map(end), parent,
                                    kNoIndex, kNoIndex};
    } else {
      const base::GreenNode* n = child.node();
      records[record] = QuorlixNode{kind, QUORLIX_ELEMENT_NODE, map(start), 0, parent, kNoIndex,
                                    kNoIndex};
      stack.push_back(Level{n->children(), n->children() + n->child_count, record, kNoIndex, start,
                            start + n->length});
    }
  }
  out.resize(next);
}

void flatten_for_handle(const base::GreenNode* root, std::string_view text, bool single_byte,
                        base::UninitVec<QuorlixNode>& out) {
  if (single_byte) {
    flatten_walk<true>(root, text, out);
  } else {
    flatten_walk<false>(root, text, out);
  }
}

// UTF-16 offsets of the error ranges: the same cursor, over the offsets in
// increasing order.
void map_error_offsets(std::string_view text, bool single_byte, std::span<const ParseError> errors,
                       base::Vec<std::uint32_t>& out) {
  out.resize(errors.size() * 2);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    out[2 * i] = errors[i].start;
    out[2 * i + 1] = errors[i].end;
  }
  if (single_byte) {
    for (std::uint32_t b : out) {
      if (b > text.size()) QUORLIX_FATAL("offset outside the offset table");
    }
    return;
  }
  base::Vec<std::uint32_t> order(out.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return out[a] < out[b]; });
  Utf16Cursor cursor(text);
  base::Vec<std::uint32_t> mapped(out.size());
  for (std::uint32_t i : order) mapped[i] = cursor.at(out[i]);
  out.swap(mapped);
}

bool has_multi_byte_characters(std::string_view text) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((w & 0x8080808080808080ull) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

}  // namespace

QuorlixTree* build_tree_handle(base::String text, ParsedDocument document) {
  const bool multi_byte = has_multi_byte_characters(text);
  return build_tree_handle(std::move(text), std::move(document), multi_byte);
}

QuorlixTree* build_tree_handle(base::String text, ParsedDocument document, bool multi_byte) {
  // The last UTF-16 offset is at most the byte length, which fits 32 bits.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  auto* tree = make_handle<QuorlixTree>();
  tree->text = std::move(text);
  tree->nodes.reserve(document.root.tree()->element_count());
  flatten_for_handle(document.root.node(), tree->text, !multi_byte, tree->nodes);

  base::Vec<std::uint32_t> ranges;
  map_error_offsets(tree->text, !multi_byte, document.errors, ranges);
  tree->diagnostic_messages.reserve(document.errors.size());
  for (std::size_t i = 0; i < document.errors.size(); ++i) {
    tree->diagnostic_messages.push_back(QuorlixTree::Message{
        std::move(document.errors[i].message), ranges[2 * i], ranges[2 * i + 1]});
  }
  // Built after every message has its place: the records point into them.
  tree->diagnostics.reserve(tree->diagnostic_messages.size());
  for (const QuorlixTree::Message& m : tree->diagnostic_messages) {
    tree->diagnostics.push_back(QuorlixDiagnostic{m.start, m.end,
                                                  reinterpret_cast<const uint8_t*>(m.text.data()),
                                                  static_cast<uint32_t>(m.text.size())});
  }
  tree->root = std::move(document.root);
  return tree;
}

}  // namespace quorlix::reference::ffi

namespace quorlix::reference::ffi {

QuorlixStatus parse_utf16(const uint16_t* text, size_t len, QuorlixTree** out) noexcept {
  if (out == nullptr) return QUORLIX_INVALID_ARGUMENT;
  if (text == nullptr && len != 0) return QUORLIX_INVALID_ARGUMENT;
  *out = nullptr;
  if (len > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;
  if (len > std::numeric_limits<std::uint32_t>::max() / 3) {
    std::optional<std::size_t> bytes = base::utf8_length_of_utf16(text, len);
    if (!bytes || *bytes > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;
  }
  base::String utf8;
  if (len != 0 && !base::utf16_to_utf8(text, len, utf8)) return QUORLIX_INVALID_INPUT;
  if (utf8.size() > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;
  const bool multi_byte = utf8.size() != len;

  ParsedDocument document = semantic::parse_latex(utf8);
  QuorlixTree* tree = build_tree_handle(std::move(utf8), std::move(document), multi_byte);
  if (tree == nullptr) return QUORLIX_INVALID_INPUT;
  *out = tree;
  return QUORLIX_OK;
}

}  // namespace quorlix::reference::ffi
