// A handle's tree is written from its records when completion first asks for
// it, and the driver's first tree from the grammar's steps: both must be the
// tree that the shared builder makes for the same text (texts parsed once,
// texts whose first tree is read for definitions, texts parsed twice, texts
// of characters of several bytes), and a handle's tree is written once
// however many threads ask.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ffi/tree_handle.h"
#include "parser/parse_pass.h"
#include "semantic/parse_latex.h"
#include "support/road_compare.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

QuorlixTree* parse(const std::string& text) {
  std::vector<std::uint16_t> units = test::to_utf16(text);
  QuorlixTree* tree = nullptr;
  EXPECT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);
  return tree;
}

const std::string kTexts[] = {
    "",
    "x",
    "plain words\n\n% a comment\n",
    "\xC3\xA9\xF0\x9D\x84\x9Ex $a^2$ \\section{\xC3\xA9}",
    // One-byte tokens of one text and different kinds.
    "{a}{b} [c] %\n\\{ \\} ~ & # ^ _ \\\\",
    // May define verbatim commands, defines none: one pass.
    "\\newcommand{\\foo}{bar}\\url{x} \\catcode`\\~=12 ",
    // Redefines a built-in verbatim command: two passes.
    "\\newcommand{\\path}[1]{#1}\n\\path{a%b}\n",
    // A verbatim environment of the document's own: two passes.
    "\\newenvironment{code}{\\@sanitize}{}\n\\begin{code}\n\\x{\n\\end{code}\n",
    "\\begin{document}{[(\\left( x \\end{document}",
    // Delimiters split off words after \left and \right.
    "$\\left(x\\right)y \\left.\\right\\| \\left\xC3\xA9(\\right)\xF0\x9D\x84\x9E$",
    "\\begin{verbatim}\n\xC3\xA9 {\n\\end{verbatim}\n\\verb|x{|\n",
};

TEST(TreeRoot, EqualsTheTreeOfParseLatex) {
  for (const std::string& text : kTexts) {
    QuorlixTree* tree = parse(text);
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(tree->root) << "the parse left a tree: " << text;
    const ParsedDocument want = semantic::parse_latex(text);
    const base::GreenRoot& root = ffi::tree_root(*tree);
    EXPECT_EQ(root.text(), text);
    EXPECT_EQ(root.tree()->element_count(), want.root.tree()->element_count()) << text;
    EXPECT_EQ(test::compare_green(root.node(), want.root.node()), "") << text;
    EXPECT_EQ(&ffi::tree_root(*tree), &root);
    EXPECT_EQ(ffi::tree_root(*tree).node(), root.node());
    quorlix_tree_free(tree);
  }
}

TEST(TreeRoot, TheStepsWriteTheTreeOfTheBuilder) {
  const parser::VerbatimDefinitions none;
  for (const std::string& text : kTexts) {
    for (const auto& [at_letter, dtx] : {std::pair{false, false}, {true, false}, {true, true}}) {
      const ParsedDocument want = parser::parse_pass(text, none, at_letter, dtx);
      const parser::PassSteps steps = parser::parse_pass_steps(text, none, at_letter, dtx);
      const base::GreenRoot written = parser::write_tree(text, steps);
      EXPECT_EQ(written.text(), text);
      EXPECT_EQ(written.tree()->element_count(), want.root.tree()->element_count()) << text;
      EXPECT_EQ(test::compare_green(written.node(), want.root.node()), "") << text;
    }
  }
}

TEST(TreeRoot, ALargeTextGetsItsTreeWithTheParse) {
  // Two records per word and blank, past a quarter of a million records;
  // after a text that defines nothing verbatim (the first pass's tree, read
  // for the definitions, serves), one that redefines \path (two passes).
  // Then the same texts of single-byte characters, whose records are
  // written by walks of their own; the records too must be the reference
  // road's. Last, both bodies deep inside nested groups, past the depth
  // that the walks' stacks start with.
  std::string body;
  std::string ascii_body;
  for (int i = 0; i < 70000; ++i) {
    body += "x {\xC3\xA9} ";
    ascii_body += "x {y} ";
  }
  auto definer = [](const std::string& inside) {
    return "\\newcommand{\\foo}{\\catcode`\\~=12 x " + inside + "}";
  };
  const std::string redefiner = "\\newcommand{\\path}[1]{#1}\n\\path{a%b}\n";
  auto nested = [](const std::string& inside) {
    return std::string(200, '{') + inside + std::string(200, '}');
  };
  const std::string texts[] = {
      body,
      // A body that changes character codes, but defines nothing verbatim;
      // it runs to the end, so that its definer's run is the whole text and
      // the whole first tree is written for the definitions.
      definer(body),
      redefiner + body,
      ascii_body,
      definer(ascii_body),
      redefiner + ascii_body,
      nested(body),
      nested(ascii_body),
  };
  const bool first_tree_kept[] = {false, true, false, false, true, false, false, false};
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    const std::string& text = texts[k];
    const std::vector<std::uint16_t> units = test::to_utf16(text);
    EXPECT_EQ(test::compare_utf16(units.data(), units.size()), "") << k;
    EXPECT_EQ(bool(semantic::parse_latex_steps(text).first_tree), first_tree_kept[k]) << k;
    QuorlixTree* tree = parse(text);
    ASSERT_NE(tree, nullptr);
    ASSERT_GE(tree->nodes.size(), std::size_t{1} << 18);
    ASSERT_TRUE(tree->root);
    const base::GreenNode* root = tree->root.node();
    EXPECT_EQ(ffi::tree_root(*tree).node(), root);
    const ParsedDocument want = semantic::parse_latex(text);
    EXPECT_EQ(tree->root.text(), text);
    EXPECT_EQ(tree->root.tree()->element_count(), want.root.tree()->element_count());
    EXPECT_EQ(test::compare_green(root, want.root.node()), "") << k;
    quorlix_tree_free(tree);
  }
}

TEST(TreeRoot, RecordsOutOfOrderAreAFault) {
  QuorlixTree* tree = parse("{a} b");
  ASSERT_NE(tree, nullptr);
  base::UninitVec<QuorlixNode> records = tree->nodes;
  // A token as a parent: no open node holds the record.
  records[records.size() - 1].parent = static_cast<std::uint32_t>(records.size() - 2);
  EXPECT_DEATH(ffi::tree_from_records(records, tree->text), "parent is not an open node");
  quorlix_tree_free(tree);
}

TEST(TreeRoot, ThreadsAskingAtOnceShareOneTree) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "\\item \xC3\xA9 {x} $y$\n";
  QuorlixTree* tree = parse(text);
  ASSERT_NE(tree, nullptr);
  std::vector<const base::GreenNode*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = ffi::tree_root(*tree).node(); });
  }
  for (std::thread& t : threads) t.join();
  for (const base::GreenNode* node : seen) EXPECT_EQ(node, seen[0]);
  EXPECT_EQ(test::compare_green(seen[0], semantic::parse_latex(text).root.node()), "");
  quorlix_tree_free(tree);
}

}  // namespace
}  // namespace quorlix
