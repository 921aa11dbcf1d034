// The parse call's status rules, the offset table, the diagnostics and the
// record accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ffi/tree_handle.h"
#include "parser/parse_pass.h"
#include "parser/parser_state.h"
#include "quorlix.h"
#include "support/node_records.h"
#include "support/utf16.h"
#include "syntax/kind.h"

namespace quorlix {
namespace {

using test::check_node_records;
using test::to_utf16;

// A handle value that no call returns, to see whether `*out` was written.
QuorlixTree* const kUntouched = reinterpret_cast<QuorlixTree*>(std::uintptr_t{0x5A5A5A50});

std::span<const QuorlixNode> nodes_of(const QuorlixTree* tree) {
  uint32_t count = 0;
  const QuorlixNode* nodes = quorlix_tree_nodes(tree, &count);
  return {nodes, count};
}

std::span<const QuorlixDiagnostic> diagnostics_of(const QuorlixTree* tree) {
  uint32_t count = 0;
  const QuorlixDiagnostic* d = quorlix_tree_diagnostics(tree, &count);
  return {d, count};
}

TEST(ParseUtf16, StatusRulesInOrder) {
  const std::vector<std::uint16_t> ok_text = to_utf16("ab cd");

  // 1. A null `out` comes first, whatever else is wrong.
  EXPECT_EQ(quorlix_parse_utf16(ok_text.data(), ok_text.size(), nullptr), QUORLIX_INVALID_ARGUMENT);
  EXPECT_EQ(quorlix_parse_utf16(nullptr, 5, nullptr), QUORLIX_INVALID_ARGUMENT);

  // 2. A null text of non-zero length leaves `*out` as it was.
  QuorlixTree* out = kUntouched;
  EXPECT_EQ(quorlix_parse_utf16(nullptr, 5, &out), QUORLIX_INVALID_ARGUMENT);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(quorlix_parse_utf16(nullptr, std::size_t{0x100000000}, &out), QUORLIX_INVALID_ARGUMENT);
  EXPECT_EQ(out, kUntouched);

  // 4. Too many code units: refused before a unit is read. The buffer holds
  // four units; reading a fifth would be caught by the sanitizer build.
  const std::uint16_t four[4] = {'a', 'b', 'c', 'd'};
  for (std::size_t len : {std::size_t{0x100000000}, std::numeric_limits<std::size_t>::max()}) {
    out = kUntouched;
    EXPECT_EQ(quorlix_parse_utf16(four, len, &out), QUORLIX_INVALID_INPUT) << len;
    EXPECT_EQ(out, nullptr);
  }

  // 5. Unpaired surrogates at the start, in the middle and at the end.
  const std::vector<std::vector<std::uint16_t>> bad = {
      {0xD800, 'a', 'b'}, {'a', 0xDC00, 'b'}, {'a', 'b', 0xD800}, {'a', 'b', 0xDC00},
      {0xDC00, 0xD800},   {0xD800},
  };
  for (const auto& units : bad) {
    out = kUntouched;
    EXPECT_EQ(quorlix_parse_utf16(units.data(), units.size(), &out), QUORLIX_INVALID_INPUT);
    EXPECT_EQ(out, nullptr);
  }

  out = kUntouched;
  ASSERT_EQ(quorlix_parse_utf16(ok_text.data(), ok_text.size(), &out), QUORLIX_OK);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, kUntouched);
  EXPECT_EQ(check_node_records(nodes_of(out), ok_text), "");
  quorlix_tree_free(out);
}

TEST(ParseUtf16, EmptyTextIsOneRootRecord) {
  const std::uint16_t some[1] = {'x'};
  for (const std::uint16_t* text : {static_cast<const std::uint16_t*>(nullptr), some}) {
    QuorlixTree* tree = kUntouched;
    ASSERT_EQ(quorlix_parse_utf16(text, 0, &tree), QUORLIX_OK);
    auto nodes = nodes_of(tree);
    ASSERT_EQ(nodes.size(), 1u);
    const QuorlixNode& root = nodes[0];
    EXPECT_EQ(root.kind, QUORLIX_KIND_ROOT);
    EXPECT_EQ(root.element_class, QUORLIX_ELEMENT_NODE);
    EXPECT_EQ(root.start, 0u);
    EXPECT_EQ(root.end, 0u);
    EXPECT_EQ(root.parent, QUORLIX_NO_INDEX);
    EXPECT_EQ(root.first_child, QUORLIX_NO_INDEX);
    EXPECT_EQ(root.next_sibling, QUORLIX_NO_INDEX);
    auto diagnostics = diagnostics_of(tree);
    EXPECT_EQ(diagnostics.size(), 0u);
    EXPECT_NE(diagnostics.data(), nullptr);
    quorlix_tree_free(tree);
  }
}

TEST(ParseUtf16, AccessorsOnNullHandles) {
  uint32_t count = 99;
  EXPECT_EQ(quorlix_tree_nodes(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  count = 99;
  EXPECT_EQ(quorlix_tree_diagnostics(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  quorlix_tree_free(nullptr);
}

// A host that passes no count gets the records all the same instead of a
// write through a null pointer.
TEST(ParseUtf16, NullCountIsLeftUnwritten) {
  static const uint16_t text[] = {'{', 'x'};
  QuorlixTree* tree = nullptr;
  ASSERT_EQ(quorlix_parse_utf16(text, 2, &tree), QUORLIX_OK);
  const QuorlixNode* nodes = quorlix_tree_nodes(tree, nullptr);
  ASSERT_NE(nodes, nullptr);
  EXPECT_EQ(nodes[0].kind, QUORLIX_KIND_ROOT);
  EXPECT_NE(quorlix_tree_diagnostics(tree, nullptr), nullptr);
  EXPECT_EQ(quorlix_tree_nodes(nullptr, nullptr), nullptr);
  EXPECT_EQ(quorlix_tree_diagnostics(nullptr, nullptr), nullptr);
  QuorlixCompletion* completion = nullptr;
  ASSERT_EQ(quorlix_tree_complete(tree, 1, &completion), QUORLIX_OK);
  EXPECT_NE(quorlix_completion_candidates(completion, nullptr), nullptr);
  EXPECT_EQ(quorlix_completion_candidates(nullptr, nullptr), nullptr);
  quorlix_completion_free(completion);
  quorlix_tree_free(tree);
}

// é (2 bytes, 1 unit), U+1D11E (4 bytes, 2 units), x (1 byte, 1 unit).
constexpr std::string_view kMixed = "\xC3\xA9\xF0\x9D\x84\x9Ex";

TEST(OffsetTable, MapsCharacterBoundariesToUtf16) {
  base::Vec<std::uint32_t> table;
  ASSERT_TRUE(ffi::build_offset_table(kMixed, table));
  ASSERT_EQ(table.size(), kMixed.size() + 1);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[2], 1u);
  EXPECT_EQ(table[6], 3u);
  EXPECT_EQ(table[7], 4u);

  // Single-byte texts need no table: byte and UTF-16 offsets agree.
  base::Vec<std::uint32_t> none;
  ASSERT_TRUE(ffi::build_offset_table("plain \\text{ascii}", none));
  EXPECT_TRUE(none.empty());

  // Through the C interface: the root spans four units, and the tokens (all
  // words; one word once the lexer joins characters) meet only on character
  // boundaries.
  std::vector<std::uint16_t> units = to_utf16(kMixed);
  ASSERT_EQ(units.size(), 4u);
  QuorlixTree* tree = nullptr;
  ASSERT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);
  auto nodes = nodes_of(tree);
  EXPECT_EQ(check_node_records(nodes, units), "");
  EXPECT_EQ(nodes[0].start, 0u);
  EXPECT_EQ(nodes[0].end, 4u);
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].element_class == QUORLIX_ELEMENT_NODE) continue;
    EXPECT_EQ(nodes[i].kind, QUORLIX_KIND_WORD);
    for (std::uint32_t at : {nodes[i].start, nodes[i].end}) {
      EXPECT_TRUE(at == 0 || at == 1 || at == 3 || at == 4) << at;
    }
  }
  quorlix_tree_free(tree);
}

// A parse with errors made by hand: the grammar's error functions on a state
// over the text, one at the end of input and one over the musical symbol.
ParsedDocument parse_with_errors(std::string_view text) {
  parser::VerbatimDefinitions none;
  ParsedDocument document = parser::parse_pass(text, none, false, false);
  parser::ParserState state({}, none);
  state.starts.push_back(static_cast<std::uint32_t>(text.size()));
  parser::push_error(state, "unexpected end of input");
  parser::push_error_at(state, 2, 6, "symbol");
  for (ParseError& e : state.errors) document.errors.push_back(std::move(e));
  return document;
}

TEST(Diagnostics, RangesInUtf16AndMessagesInOrder) {
  ParsedDocument document = parse_with_errors(kMixed);
  ASSERT_EQ(document.errors.size(), 2u);
  EXPECT_EQ(document.errors[0].start, 7u);
  EXPECT_EQ(document.errors[0].end, 7u);
  QuorlixTree* tree = ffi::build_tree_handle(base::to_string(kMixed), std::move(document));
  ASSERT_NE(tree, nullptr);
  auto diagnostics = diagnostics_of(tree);
  ASSERT_EQ(diagnostics.size(), 2u);
  // At the end of input: an empty range at the UTF-16 length.
  EXPECT_EQ(diagnostics[0].start, 4u);
  EXPECT_EQ(diagnostics[0].end, 4u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(diagnostics[0].message),
                             diagnostics[0].message_len),
            "unexpected end of input");
  EXPECT_EQ(diagnostics[1].start, 1u);
  EXPECT_EQ(diagnostics[1].end, 3u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(diagnostics[1].message),
                             diagnostics[1].message_len),
            "symbol");
  EXPECT_EQ(check_node_records(nodes_of(tree), to_utf16(kMixed)), "");
  quorlix_tree_free(tree);
}

TEST(Diagnostics, ErrorAtTheEndOfAnAsciiText) {
  constexpr std::string_view text = "hello world!";  // 12 bytes
  ParsedDocument document = parse_with_errors(text);
  document.errors.pop_back();
  QuorlixTree* tree = ffi::build_tree_handle(base::to_string(text), std::move(document));
  auto diagnostics = diagnostics_of(tree);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].start, 12u);
  EXPECT_EQ(diagnostics[0].end, 12u);
  quorlix_tree_free(tree);
}

base::GreenRoot nested_groups(std::string& text, int depth) {
  text.assign(static_cast<std::size_t>(depth) * 2, '{');
  for (int i = 0; i < depth; ++i) text[static_cast<std::size_t>(depth + i)] = '}';
  base::GreenBuilder b(text);
  b.start_node(syntax::raw(syntax::SyntaxKind::Root));
  for (int i = 0; i < depth; ++i) {
    b.start_node(syntax::raw(syntax::SyntaxKind::BraceGroup));
    b.token(syntax::raw(syntax::SyntaxKind::LBrace), std::string_view(text).substr(i, 1));
  }
  for (int i = 0; i < depth; ++i) {
    b.token(syntax::raw(syntax::SyntaxKind::RBrace), std::string_view(text).substr(depth + i, 1));
    b.finish_node();
  }
  b.finish_node();
  return b.finish();
}

// 100,000 nested groups flatten without recursion, into preorder records.
TEST(Flatten, DeepTreesOnAnExplicitStack) {
  constexpr int kDepth = 100000;
  std::string text;
  base::GreenRoot root = nested_groups(text, kDepth);
  base::UninitVec<QuorlixNode> records;
  ffi::flatten_syntax_tree(root.node(), {}, records);
  ASSERT_EQ(records.size(), 1u + 3u * kDepth);
  std::vector<std::uint16_t> units(text.begin(), text.end());
  EXPECT_EQ(check_node_records(records, units), "");
  // Group i is record 1 + 2i, its `{` the next record; its `}` comes after
  // the whole inner group.
  EXPECT_EQ(records[1].kind, QUORLIX_KIND_BRACE_GROUP);
  EXPECT_EQ(records[2].kind, QUORLIX_KIND_L_BRACE);
  EXPECT_EQ(records[2].next_sibling, 3u);
  EXPECT_EQ(records[3].parent, 1u);
  const QuorlixNode& innermost = records[1 + 2 * (kDepth - 1)];
  EXPECT_EQ(innermost.start, static_cast<std::uint32_t>(kDepth - 1));
  EXPECT_EQ(innermost.end, static_cast<std::uint32_t>(kDepth + 1));
}

TEST(FlattenDeathTest, KindsAboveTheRootAreFatal) {
  base::GreenBuilder b;
  b.start_node(syntax::raw(syntax::SyntaxKind::Root));
  b.token(41, "x");
  b.finish_node();
  base::GreenRoot root = b.finish();
  base::UninitVec<QuorlixNode> records;
  EXPECT_DEATH(ffi::flatten_syntax_tree(root.node(), {}, records),
               "invalid SyntaxKind discriminant: 41\n");
}

// One text parsed on many threads at once gives the same records everywhere.
TEST(ParseUtf16, ConcurrentCallsAreIndependent) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\\section{T\xC3\xADtulo} $x^2$ \xE4\xB8\xAD\xF0\x9F\x98\x80\r\n";
  const std::vector<std::uint16_t> units = to_utf16(text);
  QuorlixTree* reference = nullptr;
  ASSERT_EQ(quorlix_parse_utf16(units.data(), units.size(), &reference), QUORLIX_OK);
  auto expected = nodes_of(reference);
  std::vector<int> same(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        QuorlixTree* tree = nullptr;
        if (quorlix_parse_utf16(units.data(), units.size(), &tree) != QUORLIX_OK) return;
        auto got = nodes_of(tree);
        bool equal = got.size() == expected.size() &&
                     std::memcmp(got.data(), expected.data(), got.size_bytes()) == 0;
        same[t] += equal ? 1 : 0;
        quorlix_tree_free(tree);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 10) << t;
  quorlix_tree_free(reference);
}

}  // namespace
}  // namespace quorlix
