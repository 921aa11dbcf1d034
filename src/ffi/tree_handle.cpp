#include <cstring>
#include <limits>
#include <optional>

#include "base/fatal.h"
#include "base/text.h"
#include "ffi/tree_handle.h"
#include "semantic/parse_latex.h"
#include "syntax/kind.h"

namespace quorlix::ffi {
namespace {

constexpr std::uint32_t kNoIndex = QUORLIX_NO_INDEX;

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
                         base::Vec<QuorlixNode>& out) {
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

QuorlixTree* build_tree_handle(base::String text, ParsedDocument document) {
  base::Vec<std::uint32_t> offsets;
  if (!build_offset_table(text, offsets)) return nullptr;

  auto* tree = make_handle<QuorlixTree>();
  tree->text = std::move(text);
  tree->nodes.reserve(document.root.tree()->element_count());
  flatten_syntax_tree(document.root.node(), offsets, tree->nodes);

  OffsetMap map{offsets};
  tree->diagnostic_messages.reserve(document.errors.size());
  for (ParseError& error : document.errors) {
    tree->diagnostic_messages.push_back(
        QuorlixTree::Message{std::move(error.message), map(error.start), map(error.end)});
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

}  // namespace quorlix::ffi

using namespace quorlix;

extern "C" {

QUORLIX_API QuorlixStatus quorlix_parse_utf16(const uint16_t* text, size_t len,
                                              QuorlixTree** out) noexcept {
  if (out == nullptr) return QUORLIX_INVALID_ARGUMENT;
  if (text == nullptr && len != 0) return QUORLIX_INVALID_ARGUMENT;
  *out = nullptr;
  if (len > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;

  // Validate and measure before allocating anything: a text that is refused
  // costs no memory, and one too large never reaches the allocator.
  if (len != 0) {
    std::optional<std::size_t> bytes = base::utf8_length_of_utf16(text, len);
    if (!bytes || *bytes > std::numeric_limits<std::uint32_t>::max()) return QUORLIX_INVALID_INPUT;
  }
  base::String utf8;
  if (len != 0 && !base::utf16_to_utf8(text, len, utf8)) return QUORLIX_INVALID_INPUT;

  ParsedDocument document = semantic::parse_latex(utf8);
  QuorlixTree* tree = ffi::build_tree_handle(std::move(utf8), std::move(document));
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
