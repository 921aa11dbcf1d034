// Properties of the node records over generated texts: the records describe a
// lossless preorder tree, and each token record's UTF-16 range holds exactly
// the text of its token in the tree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/syntax_tree.h"
#include "base/text.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "support/latex_generator.h"
#include "support/node_records.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

using test::check_node_records;

// Pieces of every script and line-end convention a host may send.
const std::vector<std::string_view> kPieces = {
    // ASCII text and LaTeX syntax
    "a", "word", " ", "  ", "\t", "\\", "\\section", "\\\\", "\\%", "{", "}", "[", "]", "$", "$$",
    "&", "#", "^", "_", "~", "%", "% comment", "\\begin{itemize}", "\\end{itemize}", "\\item",
    "\\verb|x|", "@", "0123",
    // accented Latin
    "\xC3\xA9", "\xC3\xBC", "\xC3\xB1", "\xC3\x9F", "Gr\xC3\xB6\xC3\x9F" "e",
    // CJK and other BMP scripts
    "\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xD0\x96", "\xCE\xA3",
    "\xE3\x80\x80",  // ideographic space
    // characters above U+FFFF
    "\xF0\x9D\x84\x9E", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80", "\xF0\x9D\x90\x80",
    // line ends and their mixes
    "\n", "\r\n", "\r", "\n\r", "\r\r\n", "\n\n",
};

std::string random_text(std::mt19937& rng) {
  std::string text;
  std::size_t pieces = rng() % 60;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[rng() % kPieces.size()];
  return text;
}

// The token texts of the tree in order, as the handle holds it.
std::vector<std::string_view> tree_tokens(const QuorlixTree* tree) {
  std::vector<std::string_view> out;
  base::TreeView view(ffi::tree_root(*tree));
  base::PreorderWithTokens walk(view.root());
  while (auto step = walk.next()) {
    if (step->event == base::WalkEvent::Enter && step->element.is_token()) {
      out.push_back(step->element.as_token().text());
    }
  }
  return out;
}

void check_text(const std::string& utf8) {
  SCOPED_TRACE(testing::PrintToString(utf8));
  std::vector<std::uint16_t> units = test::to_utf16(utf8);
  QuorlixTree* tree = nullptr;
  ASSERT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);
  uint32_t count = 0;
  const QuorlixNode* nodes = quorlix_tree_nodes(tree, &count);
  std::span<const QuorlixNode> records(nodes, count);
  ASSERT_EQ(check_node_records(records, units), "");

  // Slicing the input by the token records' ranges gives the input back, and
  // each slice is the text of the matching token of the tree.
  std::vector<std::string_view> tokens = tree_tokens(tree);
  std::vector<std::uint16_t> joined;
  std::size_t k = 0;
  for (const QuorlixNode& r : records) {
    if (r.element_class == QUORLIX_ELEMENT_NODE) continue;
    ASSERT_LT(k, tokens.size());
    base::String slice;
    ASSERT_TRUE(base::utf16_to_utf8(units.data() + r.start, r.end - r.start, slice));
    EXPECT_EQ(std::string_view(slice), tokens[k]) << "token " << k;
    joined.insert(joined.end(), units.begin() + r.start, units.begin() + r.end);
    ++k;
  }
  EXPECT_EQ(k, tokens.size());
  EXPECT_EQ(joined, units);
  EXPECT_EQ(std::string_view(tree->text), utf8);
  quorlix_tree_free(tree);
}

TEST(NodeRecords, HoldForRandomMixedScriptTexts) {
  std::mt19937 rng(1227);
  for (int round = 0; round < 1500; ++round) {
    check_text(random_text(rng));
    if (HasFatalFailure()) return;
  }
}

TEST(NodeRecords, HoldForTextsEndingInsideConstructs) {
  const std::string document =
      "\\documentclass{article}\r\n\\begin{document}\n\\section{\xC3\x89t\xC3\xA9}\n"
      "Text $x^{2}_i$ and \\verb|\xF0\x9F\x98\x80| % note\n\\begin{itemize}\\item \xE4\xB8\xAD"
      "\\end{itemize}\n\\end{document}\n";
  // Every prefix that ends on a character boundary.
  for (std::size_t n = 0; n <= document.size(); ++n) {
    if (!base::is_utf8_boundary(document, n)) continue;
    check_text(document.substr(0, n));
    if (HasFatalFailure()) return;
  }
}

TEST(NodeRecords, HoldForGeneratedArticles) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    std::string text = test::LatexGenerator(seed).document(20000);
    // The generator is deterministic and keeps to its size and form.
    ASSERT_EQ(text, test::LatexGenerator(seed).document(20000));
    ASSERT_GE(text.size(), 20000u);
    ASSERT_EQ(base::find_invalid_utf8(text), std::string_view::npos);
    ASSERT_TRUE(text.ends_with("\\end{document}\n"));
    check_text(text);
  }
}

// The checker itself: every kind of fault in a small record array is caught.
TEST(NodeRecordChecker, CatchesBrokenRecords) {
  // Root(BraceGroup(LBrace"{" Word"a" RBrace"}") Whitespace" ")
  const std::vector<std::uint16_t> text = {'{', 'a', '}', ' '};
  const std::vector<QuorlixNode> good = {
      {QUORLIX_KIND_ROOT, QUORLIX_ELEMENT_NODE, 0, 4, QUORLIX_NO_INDEX, 1, QUORLIX_NO_INDEX},
      {QUORLIX_KIND_BRACE_GROUP, QUORLIX_ELEMENT_NODE, 0, 3, 0, 2, 5},
      {QUORLIX_KIND_L_BRACE, QUORLIX_ELEMENT_TOKEN, 0, 1, 1, QUORLIX_NO_INDEX, 3},
      {QUORLIX_KIND_WORD, QUORLIX_ELEMENT_TOKEN, 1, 2, 1, QUORLIX_NO_INDEX, 4},
      {QUORLIX_KIND_R_BRACE, QUORLIX_ELEMENT_TOKEN, 2, 3, 1, QUORLIX_NO_INDEX, QUORLIX_NO_INDEX},
      {QUORLIX_KIND_WHITESPACE, QUORLIX_ELEMENT_TRIVIA, 3, 4, 0, QUORLIX_NO_INDEX, QUORLIX_NO_INDEX},
  };
  ASSERT_EQ(check_node_records(good, text), "");
  struct Break {
    const char* what;
    void (*apply)(std::vector<QuorlixNode>&);
  };
  const Break breaks[] = {
      {"root kind", [](auto& r) { r[0].kind = QUORLIX_KIND_PARAGRAPH; }},
      {"root range", [](auto& r) { r[0].end = 3; }},
      {"parent above", [](auto& r) { r[2].parent = 3; }},
      {"class of trivia", [](auto& r) { r[5].element_class = QUORLIX_ELEMENT_TOKEN; }},
      {"class of a node", [](auto& r) { r[1].element_class = QUORLIX_ELEMENT_TOKEN; }},
      {"reserved kind", [](auto& r) { r[3].kind = 23; }},
      {"token with child", [](auto& r) { r[3].first_child = 4; }},
      {"skipped sibling", [](auto& r) { r[2].next_sibling = 4; }},
      {"walk runs on", [](auto& r) { r[4].next_sibling = 5; }},
      {"first child start", [](auto& r) { r[2].start = 1; }},
      {"last child end", [](auto& r) { r[1].end = 4; }},
      {"gap between tokens", [](auto& r) { r[3].start = 2; }},
  };
  for (const Break& b : breaks) {
    std::vector<QuorlixNode> broken = good;
    b.apply(broken);
    EXPECT_NE(check_node_records(broken, text), "") << b.what;
  }
  // A token boundary between the two units of a surrogate pair.
  const std::vector<std::uint16_t> pair = {0xD834, 0xDD1E};
  const std::vector<QuorlixNode> split = {
      {QUORLIX_KIND_ROOT, QUORLIX_ELEMENT_NODE, 0, 2, QUORLIX_NO_INDEX, 1, QUORLIX_NO_INDEX},
      {QUORLIX_KIND_WORD, QUORLIX_ELEMENT_TOKEN, 0, 1, 0, QUORLIX_NO_INDEX, 2},
      {QUORLIX_KIND_WORD, QUORLIX_ELEMENT_TOKEN, 1, 2, 0, QUORLIX_NO_INDEX, QUORLIX_NO_INDEX},
  };
  EXPECT_NE(check_node_records(split, pair), "");
}

}  // namespace
}  // namespace quorlix
