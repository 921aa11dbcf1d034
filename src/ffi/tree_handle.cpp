#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fatal.h"
#include "base/text.h"
#include "parser/step_tree_writer.h"
#include "ffi/tree_handle.h"
#include "semantic/parse_latex.h"
#include "syntax/kind.h"

namespace quorlix::ffi {
namespace {

constexpr std::uint32_t kNoIndex = QUORLIX_NO_INDEX;

// Texts of this many records or more get their tree with the parse (about
// 190 KB of prose, or 110 KB of markup dense with commands); below, writing
// it on the first completion call costs at most about half a millisecond.
constexpr std::size_t kEagerTreeRecords = std::size_t{1} << 16;

// Pointers handed out for empty arrays: not null, never to be read.
const QuorlixNode kNoNode{};
const QuorlixDiagnostic kNoDiagnostic{};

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
// In preorder the first child of a node is the record after it, and so is
// the next sibling of a token: most links are written with the record, and
// only a node's end and next sibling wait until its subtree is done. The
// node being walked stays in locals; the stack holds only its ancestors.
template <bool kSingleByte>
void flatten_walk(const base::GreenNode* root, std::string_view text,
                  base::UninitVec<QuorlixNode>& out) {
  // Records are appended in order into the capacity reserved for the
  // tree's elements (so the array is not zero-filled first); links and ends
  // are patched into records already appended.
  out.clear();
  out.reserve(std::max<std::size_t>(out.capacity(), 1));
  QuorlixNode* records = out.data();
  Utf16Cursor cursor(text);
  auto map = [&](std::uint32_t byte) { return kSingleByte ? byte : cursor.at(byte); };

  struct Level {
    const base::GreenChild* child;  // next child to visit
    const base::GreenChild* end;
    std::uint32_t record;
    std::uint32_t offset;  // byte start of the node
    std::uint32_t byte_end;
  };
  base::Vec<Level> stack;
  stack.reserve(64);
  check_kind(root->kind);
  out.push_back(QuorlixNode{root->kind, QUORLIX_ELEMENT_NODE, 0, 0, kNoIndex,
                            root->child_count != 0 ? 1u : kNoIndex, kNoIndex});
  std::uint32_t next = 1;
  const base::GreenChild* child = root->children();
  const base::GreenChild* end = child + root->child_count;
  std::uint32_t parent = 0;
  std::uint32_t offset = 0;
  std::uint32_t byte_end = root->length;
  for (;;) {
    if (child == end) {
      records[parent].end = map(byte_end);
      if (stack.empty()) break;
      const Level& up = stack.back();
      if (up.child != up.end) records[parent].next_sibling = next;
      child = up.child;
      end = up.end;
      parent = up.record;
      offset = up.offset;
      byte_end = up.byte_end;
      stack.pop_back();
      continue;
    }
    const base::GreenChild& c = *child++;
    if (out.size() == out.capacity()) [[unlikely]] {
      // More elements than the tree counted: never for a tree the builder made.
      if (out.size() >= kNoIndex) QUORLIX_FATAL("more node records than 32-bit indices");
      out.reserve(out.size() * 2);
      records = out.data();
    }
    const std::uint32_t record = next++;
    const std::uint16_t kind = c.kind();
    check_kind(kind);
    const std::uint32_t start = offset + c.offset;
    if (c.is_token()) {
      // Children are contiguous: a token ends where the next child starts.
      const bool more = child != end;
      const std::uint32_t token_end = more ? offset + child->offset : byte_end;
      const std::uint32_t start16 = map(start);
      out.push_back(QuorlixNode{kind, kKindClasses.token_class[kind], start16, map(token_end),
                                parent, kNoIndex, more ? record + 1 : kNoIndex});
    } else {
      const base::GreenNode* n = c.node();
      out.push_back(QuorlixNode{kind, QUORLIX_ELEMENT_NODE, map(start), 0, parent,
                                n->child_count != 0 ? record + 1 : kNoIndex, kNoIndex});
      stack.push_back(Level{child, end, parent, offset, byte_end});
      child = n->children();
      end = child + n->child_count;
      parent = record;
      offset = start;
      byte_end = start + n->length;
    }
  }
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

// The UTF-16 code units of the next bytes of a text, for a walk that moves
// through it token by token: one unit per byte that does not continue a
// character, one more for each four-byte character. Even a text with such
// characters is mostly ASCII, so the counter keeps the next byte with its
// top bit set: a token before it has a unit per byte, told by one compare.
class Utf16Counter {
 public:
  explicit Utf16Counter(std::string_view text) noexcept : text_(text), high_(next_high(0)) {}

  // The units of the `length` bytes from `byte`, which lie inside the text;
  // calls come with increasing `byte`.
  std::uint32_t units(std::uint32_t byte, std::uint32_t length) noexcept {
    if (std::size_t{byte} + length <= high_) [[likely]]
      return length;
    return count(byte, length);
  }
  // Bytes before this one have a unit each.
  std::size_t high() const noexcept { return high_; }

 private:
  // The first byte from `from` on with its top bit set, or the text's size.
  std::size_t next_high(std::size_t from) const noexcept {
    const char* p = text_.data();
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text_.size(); i += 16) {
      const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < text_.size(); ++i) {
      if (static_cast<unsigned char>(p[i]) >= 0x80) return i;
    }
    return text_.size();
  }

  std::uint32_t count(std::uint32_t byte, std::uint32_t length) noexcept {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const char* p = text_.data() + byte;
    std::uint64_t units = 0;
    std::size_t left = length;
    while (left >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      units += 8 - count_high_bits(w & ~(w << 1) & kHigh) +
               count_high_bits(w & (w << 1) & (w << 2) & (w << 3) & kHigh);
      p += 8;
      left -= 8;
    }
    for (; left > 0; --left, ++p) {
      const auto b = static_cast<unsigned char>(*p);
      units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    high_ = next_high(std::size_t{byte} + length);
    return static_cast<std::uint32_t>(units);
  }

  std::string_view text_;
  std::size_t high_;
};

// The first word of a token's record, its kind and element class, by raw
// kind; kinds above 40 are faults.
struct TokenWords {
  std::uint32_t word[41];
  constexpr TokenWords() : word() {
    for (std::uint16_t k = 0; k <= 40; ++k) {
      word[k] = k | std::uint32_t{kKindClasses.token_class[k]} << 16;
    }
  }
};
constexpr TokenWords kTokenWords;

inline QuorlixNode token_record(std::uint16_t kind, std::uint32_t start16, std::uint32_t end16,
                                std::uint32_t parent, std::uint32_t next_sibling) {
  QuorlixNode r;
  std::memcpy(&r, &kTokenWords.word[kind], sizeof(std::uint32_t));
  r.start = start16;
  r.end = end16;
  r.parent = parent;
  r.first_child = kNoIndex;
  r.next_sibling = next_sibling;
  return r;
}

// g++ packs a record's words into a vector register before storing them,
// which takes twice the instructions of storing them one by one.
#if defined(__GNUC__) && !defined(__clang__)
#define QUORLIX_SCALAR_STORES [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define QUORLIX_SCALAR_STORES
#endif

// What the walk of the steps writes beside the records.
enum class Beside {
  kNothing,  // the handle has its tree already
  kCounts,   // the child counts and the size of the tree, to write it later
  kTree,     // the tree, in the same walk
};

// The records of the handle written from the grammar's steps, which come in
// preorder already: a start or a token is the next record, a finish ends the
// innermost open node. A record's link to the record after it (a node's
// first child, a token's next sibling) is written with it, as that record
// comes next unless a finish does; a finish writes its node's next sibling
// the same way, the record after the node's subtree. A finish takes back
// the last such link, which it finds from the records (`last_link`), so
// that token steps keep no pointer to it. Each open node's children are
// counted, for writing the tree later, or gathered by the tree writer in
// the same walk (`tree`). The innermost open node stays in locals; the
// stack holds the ones around it. `text` is the handle's text, which ends
// in a terminator.
template <bool kSingleByte, Beside kBeside>
QUORLIX_SCALAR_STORES void write_records(const parser::PassSteps& steps, std::string_view text,
                   base::UninitVec<QuorlixNode>& out, base::UninitVec<std::uint32_t>& child_counts,
                   std::size_t& tree_bytes, base::GreenRoot* tree) {
  constexpr bool kTree = kBeside == Beside::kTree;
  constexpr bool kCounts = kBeside == Beside::kCounts;
  // The tree of a text of single-byte characters counts its placed tokens
  // off the records when it is written (see tree_from_records); in the
  // others a record does not tell a token's bytes.
  constexpr bool kPlaced = kCounts && !kSingleByte;
  const std::size_t count = steps.nodes + steps.token_steps;
  if (count >= kNoIndex) QUORLIX_FATAL("more node records than 32-bit indices");
  // The Root node is the first record, written before any step.
  if (steps.nodes == 0) QUORLIX_FATAL("more steps than counted");
  // Sized exactly: the records are the largest part of a handle. Record
  // `next` is written in place, each one before any later step reads it, and
  // a step that would write past the count is a fault. So is each node's
  // child count, at its finish.
  out.clear();
  out.resize(count);
  child_counts.clear();
  if constexpr (kCounts) child_counts.resize(steps.nodes);
  std::optional<parser::StepTreeWriter> writer;
  parser::StepTreeWriter::State state{};
  if constexpr (kTree) {
    writer.emplace(text, count);
    state = writer->take_state();
  }
  QuorlixNode* const records = out.data();
  std::uint32_t* const counts = child_counts.data();
  Utf16Counter counter(text);

  // The open nodes around the innermost one, which the tree writer shares:
  // it keeps only the innermost one's start, and takes a node's kind from
  // its record. Each entry also keeps what its node needs at its finish:
  // the first child the writer gathered for it, whose distance from the
  // next one is the node's child count.
  struct Open {
    std::uint32_t record;
    std::uint32_t node;  // its place among the nodes
    std::uint32_t children;
    std::uint32_t start;  // in bytes, for the tree
    base::GreenChild* first;
  };
  base::Vec<Open> open_store(64);
  Open* open = open_store.data();  // the next slot
  Open* open_end = open + open_store.size();
  records[0] = QuorlixNode{syntax::raw(syntax::SyntaxKind::Root), QUORLIX_ELEMENT_NODE, 0, 0, kNoIndex,
                            1, kNoIndex};
  base::GreenChild* const root_first = state.gathered;
  std::uint32_t parent = 0;
  std::uint32_t node = 0;
  std::uint32_t children = 0;
  std::uint32_t next = 1;
  std::uint32_t nodes = 1;
  // The last node closed, whose next sibling is the last link written when
  // a finish comes next.
  std::uint32_t last_closed = 0;
  // The innermost node's last link, which its finish takes back: its first
  // child's when it has none; else its last child's next sibling, that
  // child being the last record when it is its child, else the node closed
  // last.
  auto last_link = [&]() -> std::uint32_t& {
    const std::uint32_t last = next - 1;
    std::uint32_t* const first_child = &records[last].first_child;
    std::uint32_t* const sibling = &records[records[last].parent == parent ? last : last_closed].next_sibling;
    return *(last == parent ? first_child : sibling);
  };
  // The walk's place in the text, and its UTF-16 offset: the same number in
  // a text of single-byte characters. Bytes before `high` have a unit each.
  const char* at = text.data();
  const char* high = text.data() + (kSingleByte ? text.size() : counter.high());
  std::uint64_t units = 0;
  auto byte = [&]() { return static_cast<std::uint32_t>(at - text.data()); };
  auto at16 = [&]() -> std::uint32_t { return kSingleByte ? byte() : static_cast<std::uint32_t>(units); };
  const std::span<const parser::Token> tokens = steps.tokens;
  const parser::Token* const token_list = tokens.data();
  const std::size_t token_count = tokens.size();
  // The tokens the tree will place, as StepTreeWriter shares one-byte ones:
  // the kind of the last placed token of each byte, or none.
  constexpr std::uint16_t kNoKind = 0xFFFF;
  std::uint16_t byte_kinds[257];
  if constexpr (kPlaced) {
    for (std::uint16_t& k : byte_kinds) k = kNoKind;
  }
  std::size_t placed_tokens = 0;
  // Counts the token at `at` if the tree will place it. Branch-free, as
  // one-byte tokens come mixed with others: a longer token looks at a spare
  // entry and always counts. The byte read for an empty token at the end is
  // the terminator of the handle's text.
  auto count_placed = [&](std::uint32_t length, std::uint16_t kind) {
    const auto first = static_cast<unsigned char>(*at);
    const std::size_t entry = length == 1 ? first : 256;
    placed_tokens += (length != 1) | (byte_kinds[entry] != kind);
    byte_kinds[entry] = kind;
  };
  // A token by the general way: one with characters of several bytes
  // before its end, a token part, or one that is a fault.
  auto general_token = [&](std::uint16_t kind, const char* data, std::uint32_t length)
                           __attribute__((always_inline)) {
    check_kind(kind);
    if (next == count) [[unlikely]]
      QUORLIX_FATAL("more steps than counted");
    if (length > static_cast<std::size_t>(text.data() + text.size() - at)) [[unlikely]]
      QUORLIX_FATAL("offset outside the offset table");
    if constexpr (kTree) {
      writer->token(state, kind, data, byte(), length);
    } else if constexpr (kPlaced) {
      count_placed(length, kind);
    }
    const std::uint32_t start16 = at16();
    std::uint32_t end16;
    if constexpr (kSingleByte) {
      end16 = byte() + length;
    } else {
      units += counter.units(byte(), length);
      if (units > std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
        QUORLIX_FATAL("UTF-16 offset past 32 bits");
      end16 = static_cast<std::uint32_t>(units);
      high = text.data() + counter.high();
    }
    ++children;
    records[next] = token_record(kind, start16, end16, parent, next + 1);
    ++next;
    at += length;
  };
  const parser::ParseEvent* step = steps.events.data();
  const parser::ParseEvent* const steps_end = step + steps.events.size();
  for (; step != steps_end; ++step) {
    const parser::ParseEvent& e = *step;
    // Tokens first, the most frequent steps, and those of single-unit
    // characters up to their end without a call.
    if (e.tag == parser::EventTag::Token) [[likely]] {
      if (e.token >= token_count) [[unlikely]]
        QUORLIX_FATAL("token event past the last token");
      const parser::Token& t = token_list[e.token];
      const std::uint16_t kind = syntax::raw(t.kind);
      const std::uint32_t length = t.size;
      if (kind > 40 || next == count || length > static_cast<std::size_t>(high - at)) [[unlikely]] {
        general_token(kind, t.data, length);
        continue;
      }
      if constexpr (kTree) {
        if (t.data != at) [[unlikely]]
          QUORLIX_FATAL("token steps out of the text's order");
        writer->token_counted(state, kind, at, byte(), length);
      } else if constexpr (kPlaced) {
        count_placed(length, kind);
      }
      std::uint32_t start16;
      if constexpr (kSingleByte) {
        start16 = byte();
      } else {
        start16 = static_cast<std::uint32_t>(units);
        units += length;
      }
      records[next] = token_record(kind, start16, start16 + length, parent, next + 1);
      ++next;
      ++children;
      at += length;
    } else if (e.tag == parser::EventTag::Start) {
      const std::uint16_t kind = syntax::raw(e.kind);
      check_kind(kind);
      if (next == count || nodes == steps.nodes) [[unlikely]]
        QUORLIX_FATAL("more steps than counted");
      ++children;
      records[next] = QuorlixNode{kind, QUORLIX_ELEMENT_NODE, at16(), 0, parent, next + 1, kNoIndex};
      if (open == open_end) [[unlikely]] {
        const auto used = static_cast<std::size_t>(open - open_store.data());
        open_store.resize(open_store.size() * 2);
        open = open_store.data() + used;
        open_end = open_store.data() + open_store.size();
      }
      *open++ = Open{parent, kCounts ? node : 0, kCounts ? children : 0, kTree ? state.top_start : 0,
                     kTree ? state.gathered : nullptr};
      if constexpr (kTree) writer->open_kept(state, byte());
      parent = next++;
      if constexpr (kCounts) node = nodes;
      ++nodes;
      children = 0;
    } else if (e.tag == parser::EventTag::Finish) {
      // The Root node is the bottom entry; closing it here would leave the
      // following steps outside any node.
      if (open == open_store.data()) [[unlikely]]
        QUORLIX_FATAL("finish event without an open node");
      const Open& up = *--open;
      // The node's last link: its last child has no next sibling, or an
      // empty node no first child.
      last_link() = kNoIndex;
      QuorlixNode& closed = records[parent];
      closed.end = at16();
      closed.next_sibling = next;
      if constexpr (kTree) {
        writer->finish_kept(state, closed.kind, static_cast<std::uint32_t>(state.gathered - up.first),
                            byte(), up.start);
      } else if constexpr (kCounts) {
        counts[node] = children;
      }
      last_closed = parent;
      parent = up.record;
      if constexpr (kCounts) node = up.node;
      children = up.children;
    } else if (e.tag == parser::EventTag::TokenPart) {
      const std::string_view part = parser::token_part_text(tokens, e.token, e.start, e.end);
      general_token(syntax::raw(syntax::SyntaxKind::Word), part.data(), static_cast<std::uint32_t>(part.size()));
    }
    // Else a tombstone.
  }
  if (open != open_store.data()) QUORLIX_FATAL("parse events left nodes open");
  if (byte() != text.size()) QUORLIX_FATAL("the records do not cover the text");
  if (next != count || nodes != steps.nodes) QUORLIX_FATAL("fewer steps than counted");
  last_link() = kNoIndex;
  records[0].end = at16();
  tree_bytes = 0;
  if constexpr (kTree) {
    *tree = writer->done(state, static_cast<std::uint32_t>(state.gathered - root_first), byte(), count);
  } else if constexpr (kCounts) {
    counts[0] = children;
    if constexpr (kPlaced) tree_bytes = base::GreenBlockWriter::block_bytes(steps.nodes, count, placed_tokens);
  }
}

void fill_diagnostics(QuorlixTree& tree, base::Vec<ParseError>& errors, bool multi_byte) {
  base::Vec<std::uint32_t> ranges;
  map_error_offsets(tree.text, !multi_byte, errors, ranges);
  tree.diagnostic_messages.reserve(errors.size());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    tree.diagnostic_messages.push_back(
        QuorlixTree::Message{std::move(errors[i].message), ranges[2 * i], ranges[2 * i + 1]});
  }
  // Built after every message has its place: the records point into them.
  tree.diagnostics.reserve(tree.diagnostic_messages.size());
  for (const QuorlixTree::Message& m : tree.diagnostic_messages) {
    tree.diagnostics.push_back(QuorlixDiagnostic{m.start, m.end,
                                                 reinterpret_cast<const uint8_t*>(m.text.data()),
                                                 static_cast<uint32_t>(m.text.size())});
  }
}

// The bytes of the text from `byte` on that hold `units` UTF-16 code units.
std::uint32_t bytes_of_units(std::string_view text, std::uint32_t byte, std::uint32_t units) {
  const char* p = text.data() + byte;
  const char* end = text.data() + text.size();
  while (units != 0) {
    // Runs of ASCII, one unit per byte, eight bytes at a time.
    if (units >= 8 && end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        p += 8;
        units -= 8;
        continue;
      }
    }
    if (p == end) QUORLIX_FATAL("a record ends past the text");
    const std::uint32_t n = base::utf8_length_of_lead(static_cast<unsigned char>(*p));
    const std::uint32_t u = n == 4 ? 2 : 1;
    if (u > units) QUORLIX_FATAL("a record ends inside a character");
    units -= u;
    p += n;
  }
  if (p > end) QUORLIX_FATAL("a record ends past the text");
  return static_cast<std::uint32_t>(p - (text.data() + byte));
}

// What the tree of the records of a text of single-byte characters takes
// (GreenBlockWriter::block_bytes): the tokens it places are those that the
// block writer does not share, a one-byte token being shared with the last
// one placed for the same byte when that one has its kind. A one-byte token
// outside the text is left to the writer, which reports it.
std::size_t single_byte_tree_bytes(std::span<const QuorlixNode> records, std::size_t nodes,
                                   std::string_view text) {
  if (records.empty() || nodes == 0) return 0;
  constexpr std::uint32_t kNoKind = 0xFFFFFFFF;
  std::uint32_t byte_kinds[256];
  std::fill(std::begin(byte_kinds), std::end(byte_kinds), kNoKind);
  std::size_t placed = 0;
  for (const QuorlixNode& r : records) {
    if (r.element_class == QUORLIX_ELEMENT_NODE) continue;
    if (r.end - r.start != 1 || r.start >= text.size()) {
      ++placed;
      continue;
    }
    std::uint32_t& known = byte_kinds[static_cast<unsigned char>(text[r.start])];
    placed += known != r.kind;
    known = r.kind;
  }
  return base::GreenBlockWriter::block_bytes(nodes, records.size(), placed);
}

// The tree of the records, given the child counts of their nodes in
// preorder: each node's block (its header and room for its children) is
// placed when its record comes, and each element's entry goes straight into
// its parent's block, so nothing is gathered and copied. The open nodes are
// kept to find a record's parent and, in a text of several-byte characters,
// to give a node its length in bytes when it closes.
template <bool kSingleByte>
base::GreenRoot write_tree_from_records(std::span<const QuorlixNode> records,
                                        std::span<const std::uint32_t> child_counts,
                                        std::string_view text, std::size_t bytes) {
  if (records.empty() || records[0].element_class != QUORLIX_ELEMENT_NODE || child_counts.empty()) {
    QUORLIX_FATAL("node records without a root node");
  }
  base::GreenBlockWriter writer(text, records.size(), bytes);
  char* out = writer.cursor();
  struct Open {
    std::uint32_t record;
    std::uint32_t start;  // in bytes
    base::GreenNode* node;
  };
  base::Vec<Open> open_store(64);
  Open* open = open_store.data();
  std::size_t depth = 0;
  std::size_t next_node = 0;
  // A node's room is its child count, kept in its header's spare word until
  // it closes, when the count must have been reached exactly.
  auto place_node = [&](std::uint16_t kind, std::uint32_t length) {
    if (next_node == child_counts.size()) [[unlikely]]
      QUORLIX_FATAL("more node records than child counts");
    const std::uint32_t room = child_counts[next_node++];
    auto* node = const_cast<base::GreenNode*>(writer.node(out, kind, length, nullptr, 0, room));
    node->reserved2 = room;
    return node;
  };
  std::uint32_t byte = 0;
  auto close = [&] {
    base::GreenNode* node = open[--depth].node;
    if (!kSingleByte) node->length = byte - open[depth].start;
    if (node->child_count != node->reserved2) [[unlikely]]
      QUORLIX_FATAL("a node's records do not match its child count");
    node->reserved2 = 0;
  };
  base::GreenNode* root = place_node(records[0].kind, records[0].end - records[0].start);
  open[depth++] = Open{0, 0, root};
  const QuorlixNode* r = records.data() + 1;
  const QuorlixNode* const end = records.data() + records.size();
  for (auto i = std::uint32_t{1}; r != end; ++r, ++i) {
    while (open[depth - 1].record != r->parent) {
      close();
      if (depth == 0) [[unlikely]]
        QUORLIX_FATAL("a record's parent is not an open node");
    }
    const Open& parent = open[depth - 1];
    if (parent.node->child_count == parent.node->reserved2) [[unlikely]]
      QUORLIX_FATAL("a node's records do not match its child count");
    base::GreenChild& entry = const_cast<base::GreenChild&>(parent.node->child(parent.node->child_count++));
    if (r->end < r->start) [[unlikely]]
      QUORLIX_FATAL("a record ends before it starts");
    if (r->element_class == QUORLIX_ELEMENT_NODE) {
      base::GreenNode* node = place_node(r->kind, kSingleByte ? r->end - r->start : 0);
      entry = base::GreenChild{reinterpret_cast<std::uintptr_t>(node), byte - parent.start, r->kind, 0};
      if (depth == open_store.size()) [[unlikely]] {
        open_store.resize(open_store.size() * 2);
        open = open_store.data();
      }
      open[depth++] = Open{i, byte, node};
      continue;
    }
    const std::uint32_t length =
        kSingleByte ? r->end - r->start : bytes_of_units(text, byte, r->end - r->start);
    const base::GreenToken* t = writer.token(out, r->kind, byte, length);
    entry = base::GreenChild{reinterpret_cast<std::uintptr_t>(t) | 1u, byte - parent.start, r->kind, 0};
    byte += length;
  }
  while (depth != 0) close();
  if (next_node != child_counts.size()) QUORLIX_FATAL("fewer node records than child counts");
  // A block sized for the tree is filled exactly, so that the handle keeps
  // no slack.
  if (bytes != 0 && out != writer.cursor() + bytes) QUORLIX_FATAL("a tree's block was sized for another tree");
  if (!kSingleByte) root->length = byte;
  return writer.finish(root, records.size(), out);
}

}  // namespace

QuorlixTree* build_tree_handle_from_steps(base::String text, semantic::ParsedSteps parsed,
                                          bool multi_byte) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  auto* tree = make_handle<QuorlixTree>();
  tree->text = std::move(text);
  // Writing the tree costs a few milliseconds per million records, which a
  // first completion call on a large text cannot afford on top of its own
  // work: such a handle gets its tree now. The tree the driver wrote for the
  // definitions serves when it points into the handle's text (the text was
  // moved in, its buffer kept); else the tree is written from the steps in
  // the walk that writes the records, while their tokens point into that
  // buffer, or from the records after them.
  const parser::PassSteps& steps = parsed.steps;
  const bool eager = steps.nodes + steps.token_steps >= kEagerTreeRecords;
  const base::GreenRoot& first = parsed.first_tree;
  const bool first_serves =
      first && first.text().data() == tree->text.data() && first.text().size() == tree->text.size();
  const bool fused = eager && !first_serves && !steps.tokens.empty() &&
                     steps.tokens.front().data == tree->text.data();
  // A handle whose tree serves needs neither child counts nor its size.
  auto write = [&]<Beside kBeside>(base::GreenRoot* root) {
    if (multi_byte) {
      write_records<false, kBeside>(steps, tree->text, tree->nodes, tree->child_counts, tree->tree_bytes,
                                    root);
    } else {
      write_records<true, kBeside>(steps, tree->text, tree->nodes, tree->child_counts, tree->tree_bytes,
                                   root);
    }
  };
  if (fused) {
    write.template operator()<Beside::kTree>(&tree->root);
  } else if (eager && first_serves) {
    write.template operator()<Beside::kNothing>(nullptr);
  } else {
    write.template operator()<Beside::kCounts>(nullptr);
  }
  fill_diagnostics(*tree, parsed.steps.errors, multi_byte);
  if (eager && !fused) {
    if (first_serves) {
      tree->root = first;
    } else {
      tree->root = tree_from_records(tree->nodes, tree->child_counts, tree->text, tree->tree_bytes);
    }
  }
  return tree;
}

base::GreenRoot tree_from_records(std::span<const QuorlixNode> records,
                                  std::span<const std::uint32_t> child_counts, std::string_view text,
                                  std::size_t bytes) {
  // A text of single-byte characters ends at the same offset in both units.
  const bool single_byte = !records.empty() && records[0].end == text.size();
  if (!single_byte) return write_tree_from_records<false>(records, child_counts, text, bytes);
  if (bytes == 0) bytes = single_byte_tree_bytes(records, child_counts.size(), text);
  return write_tree_from_records<true>(records, child_counts, text, bytes);
}

base::GreenRoot tree_from_records(std::span<const QuorlixNode> records, std::string_view text) {
  if (records.size() >= kNoIndex) QUORLIX_FATAL("more node records than 32-bit indices");
  // The place of each node among the nodes, then each node's child count.
  base::Vec<std::uint32_t> node_of(records.size(), kNoIndex);
  base::Vec<std::uint32_t> counts;
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    if (records[i].element_class == QUORLIX_ELEMENT_NODE) {
      node_of[i] = static_cast<std::uint32_t>(counts.size());
      counts.push_back(0);
    }
    if (i == 0) continue;
    const std::uint32_t parent = records[i].parent;
    if (parent >= i || node_of[parent] == kNoIndex) QUORLIX_FATAL("a record's parent is not an open node");
    ++counts[node_of[parent]];
  }
  return tree_from_records(records, counts, text);
}

const base::GreenRoot& tree_root(const QuorlixTree& tree) {
  std::call_once(tree.root_once, [&tree] {
    if (!tree.root) tree.root = tree_from_records(tree.nodes, tree.child_counts, tree.text, tree.tree_bytes);
  });
  return tree.root;
}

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

  fill_diagnostics(*tree, document.errors, multi_byte);
  tree->root = std::move(document.root);
  return tree;
}

}  // namespace quorlix::ffi

using namespace quorlix;

extern "C" {

QUORLIX_API QuorlixStatus quorlix_parse_utf16(const uint16_t* text, size_t len,
                                              QuorlixTree** out) noexcept {
  if (out == nullptr) return QUORLIX_INVALID_ARGUMENT;
  if (text == nullptr && len != 0) return QUORLIX_INVALID_ARGUMENT;
  *out = nullptr;
  if (len > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;

  // A text too large never reaches the allocator: below a third of 4 Gi
  // units the UTF-8 form cannot reach 4 GiB, so only longer texts are
  // measured, and checked, on their own first. The conversion takes a byte
  // per unit before it checks the rest, and gives it back for a text it
  // refuses.
  if (len > std::numeric_limits<std::uint32_t>::max() / 3) {
    std::optional<std::size_t> bytes = base::utf8_length_of_utf16(text, len);
    if (!bytes || *bytes > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;
  }
  base::String utf8;
  if (len != 0 && !base::utf16_to_utf8(text, len, utf8)) return QUORLIX_INVALID_INPUT;
  if (utf8.size() > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;
  // Every unit became one byte exactly when the text is ASCII.
  const bool multi_byte = utf8.size() != len;

  // The records are written from the grammar's steps; completion writes
  // the tree from them if it ever asks for one.
  semantic::ParsedSteps parsed = semantic::parse_latex_steps(utf8);
  QuorlixTree* tree =
      ffi::build_tree_handle_from_steps(std::move(utf8), std::move(parsed), multi_byte);
  if (tree == nullptr) return QUORLIX_INVALID_INPUT;
  *out = tree;
  return QUORLIX_OK;
}

QUORLIX_API const QuorlixNode* quorlix_tree_nodes(const QuorlixTree* tree,
                                                  uint32_t* count) noexcept {
  if (tree == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(tree->nodes.size());
  return tree->nodes.empty() ? &ffi::kNoNode : tree->nodes.data();
}

QUORLIX_API const QuorlixDiagnostic* quorlix_tree_diagnostics(const QuorlixTree* tree,
                                                              uint32_t* count) noexcept {
  if (tree == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(tree->diagnostics.size());
  return tree->diagnostics.empty() ? &ffi::kNoDiagnostic : tree->diagnostics.data();
}

QUORLIX_API void quorlix_tree_free(QuorlixTree* tree) noexcept { ffi::free_handle(tree); }

}  // extern "C"
