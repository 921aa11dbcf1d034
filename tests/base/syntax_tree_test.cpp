/*
 * Builds small trees with GreenBuilder and checks them from two sides: as green nodes, which may
 * be shared between places, and through TreeView cursors, which know their parent and absolute
 * offset. Builder calls have to balance: start_node, tokens and inner nodes, finish_node, and at
 * last finish, which hands over a GreenRoot that keeps the tree alive. Many tests use the same
 * sample text, so its offsets 0, 3, 8 and 12 recur throughout. The helper render writes a tree as
 * one string for comparison.
 */
#include "base/syntax_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorlix::base {
namespace {

// Node kinds start at 100 and token kinds stay below 10, which keeps them apart in the output of
// render.
enum : std::uint16_t { kRoot = 100, kGroup = 101, kWord = 1, kSpace = 2, kOpen = 3, kClose = 4 };

// Root(Word"ab" Space" " Group(Open"{" Word"ab" Close"}") Space" " Group(Open"{" Word"ab" Close"}"))
GreenRoot sample_tree(std::string_view text) {
  GreenBuilder b(text);
  // The slices point into the text given to the builder. Their offsets are fixed and fit only the
  // layout of kSample.
  auto slice = [&](std::size_t at, std::size_t n) { return text.substr(at, n); };
  b.start_node(kRoot);
  b.token(kWord, slice(0, 2));
  b.token(kSpace, slice(2, 1));
  b.start_node(kGroup);
  b.token(kOpen, slice(3, 1));
  b.token(kWord, slice(4, 2));
  b.token(kClose, slice(6, 1));
  b.finish_node();
  b.token(kSpace, slice(7, 1));
  b.start_node(kGroup);
  b.token(kOpen, slice(8, 1));
  b.token(kWord, slice(9, 2));
  b.token(kClose, slice(11, 1));
  b.finish_node();
  b.finish_node();
  return b.finish();
}

constexpr std::string_view kSample = "ab {ab} {ab}";

// Writes a node as its kind and its children in parentheses, and a token as its kind and quoted
// text. It recurses once per level, so it suits shallow trees only.
std::string render(SyntaxNode node) {
  std::string out = std::to_string(node.raw_kind()) + "(";
  bool first = true;
  for (SyntaxElement e : node.children_with_tokens()) {
    if (!first) out += ' ';
    first = false;
    if (e.is_node()) {
      out += render(e.as_node());
    } else {
      out += std::to_string(e.raw_kind()) + "\"" + std::string(e.as_token().text()) + "\"";
    }
  }
  return out + ")";
}

TEST(GreenBuilder, SharesIdenticalTokensAndSmallNodes) {
  GreenRoot root = sample_tree(kSample);
  const GreenNode* r = root.node();
  ASSERT_EQ(r->child_count, 5u);
  EXPECT_EQ(r->length, kSample.size());
  EXPECT_EQ(root.text(), kSample);
  // Both spaces are one token, both groups one node, and the word inside the
  // groups is the same token as the first word.
  EXPECT_EQ(r->child(1).bits, r->child(3).bits);
  EXPECT_EQ(r->child(2).bits, r->child(4).bits);
  EXPECT_EQ(r->child(2).node()->child(1).token(), r->child(0).token());
  // The widths of the earlier children add up to the offset: 2 + 1 + 4 + 1 = 8.
  EXPECT_EQ(r->child(4).offset, 8u);
  // Counts places in the tree, not stored objects: the root, its 5 children and 3 tokens in each
  // of the 2 groups make 1 + 5 + 6 = 12, though only 6 of them are distinct.
  EXPECT_EQ(root.tree()->element_count(), 12u);
}

TEST(GreenBuilder, TextOfTokensFromElsewhere) {
  GreenBuilder b;  // no source: every token is copied
  std::string first = "x";
  b.start_node(kRoot);
  b.token(kWord, first);
  // Changing the string after the call shows that the builder took its own copy. The temporary
  // holding "yz" is likewise gone before finish.
  first = "changed";
  b.token(kWord, std::string("yz"));
  b.finish_node();
  GreenRoot root = b.finish();
  EXPECT_EQ(root.text(), "xyz");
  TreeView view(root);
  EXPECT_EQ(render(view.root()), "100(1\"x\" 1\"yz\")");
}

TEST(GreenBuilder, OutOfOrderSlicesRebuildTheText) {
  std::string_view src = "abcd";
  GreenBuilder b(src);
  b.start_node(kRoot);
  // Both slices come from the source but in swapped order, so "cdab" is no contiguous piece of it
  // and the root's text cannot be a plain view of the source.
  b.token(kWord, src.substr(2, 2));
  b.token(kWord, src.substr(0, 2));
  b.finish_node();
  GreenRoot root = b.finish();
  EXPECT_EQ(root.text(), "cdab");
}

// Misuse of the builder ends the process instead of producing a malformed tree. Each case has its
// own builder, since a death test runs its statement in a separate process.
TEST(GreenBuilderDeath, UnbalancedSteps) {
  EXPECT_DEATH(
      {
        GreenBuilder b;
        b.finish_node();
      },
      "finish_node without an open node");
  EXPECT_DEATH(
      {
        GreenBuilder b;
        b.start_node(kRoot);
        (void)b.finish();
      },
      "nodes left open");
  EXPECT_DEATH(
      {
        GreenBuilder b;
        b.token(kWord, "x");
      },
      "outside of any node");
}

TEST(TreeView, NavigatesWithAbsoluteOffsets) {
  // The temporary root is gone after this statement, so the view has to keep the tree alive for
  // the cursors below.
  TreeView view(sample_tree(kSample));
  SyntaxNode root = view.root();
  EXPECT_EQ(root.range(), (TextRange{0, 12}));
  SyntaxNode g1 = root.first_child();
  SyntaxNode g2 = g1.next_sibling();
  ASSERT_TRUE(g1 && g2);
  EXPECT_FALSE(g2.next_sibling());
  EXPECT_EQ(g2.prev_sibling(), g1);
  EXPECT_EQ(g1.range(), (TextRange{3, 7}));
  EXPECT_EQ(g2.range(), (TextRange{8, 12}));
  EXPECT_EQ(g2.text(), "{ab}");
  EXPECT_EQ(g2.parent(), root);
  // The shared green group sits at two places; its cursors differ.
  EXPECT_EQ(g1.green(), g2.green());
  EXPECT_FALSE(g1 == g2);
  // Starts at the "{" at 8 and steps to the word at 9. The green token is shared by three places,
  // so the range 9 to 11 can only come from the cursor.
  SyntaxToken word = g2.first_token().next_token();
  EXPECT_EQ(word.text(), "ab");
  EXPECT_EQ(word.range(), (TextRange{9, 11}));
  EXPECT_EQ(word.parent(), g2);
  EXPECT_EQ(root.last_token().range(), (TextRange{11, 12}));
  // Token steps cross node borders: after the "}" of the first group comes the space at 7, a child
  // of the root.
  EXPECT_EQ(g1.last_token().next_token().text(), " ");
  EXPECT_EQ(g2.first_token().prev_token().range(), (TextRange{7, 8}));
  EXPECT_FALSE(root.first_token().prev_token());
  EXPECT_FALSE(root.last_token().next_token());
}

TEST(TreeView, TokenAtOffset) {
  TreeView view(sample_tree(kSample));
  SyntaxNode root = view.root();
  auto at = [&](std::uint32_t offset) { return token_at_offset(root, offset); };
  // Inside a token, at the start and at the end: one token.
  EXPECT_EQ(at(1).shape, TokenAtOffset::Shape::Single);
  EXPECT_EQ(at(1).left.range(), (TextRange{0, 2}));
  EXPECT_EQ(at(0).shape, TokenAtOffset::Shape::Single);
  EXPECT_EQ(at(0).right.range(), (TextRange{0, 2}));
  EXPECT_EQ(at(12).shape, TokenAtOffset::Shape::Single);
  EXPECT_EQ(at(12).left.text(), "}");
  // On a boundary across node levels: the token ending there and the one
  // starting there.
  TokenAtOffset b = at(8);
  ASSERT_EQ(b.shape, TokenAtOffset::Shape::Between);
  EXPECT_EQ(b.left.range(), (TextRange{7, 8}));
  EXPECT_EQ(b.right.range(), (TextRange{8, 9}));
  EXPECT_EQ(b.right.parent().range(), (TextRange{8, 12}));
  // Offset 12, the end of the text, is still accepted; 13 is the first one outside.
  EXPECT_DEATH(token_at_offset(root, 13), "offset outside the node");
}

TEST(TreeView, TokenAtOffsetSkipsEmptyNodes) {
  std::string_view src = "ab";
  GreenBuilder b(src);
  b.start_node(kRoot);
  b.token(kWord, src.substr(0, 1));
  // This group has no width and sits at offset 1, between the two words. The lookup has to pass
  // over it to find "b" as the right-hand token.
  b.start_node(kGroup);
  b.finish_node();
  b.token(kWord, src.substr(1, 1));
  b.finish_node();
  TreeView view(b.finish());
  TokenAtOffset t = token_at_offset(view.root(), 1);
  ASSERT_EQ(t.shape, TokenAtOffset::Shape::Between);
  EXPECT_EQ(t.left.text(), "a");
  EXPECT_EQ(t.right.text(), "b");
  TreeView empty([] {
    GreenBuilder e;
    e.start_node(kRoot);
    e.finish_node();
    return e.finish();
  }());
  // With no tokens in the tree, even the valid offset 0 has nothing to return.
  EXPECT_EQ(token_at_offset(empty.root(), 0).shape, TokenAtOffset::Shape::None);
}

TEST(TreeView, ChildrenAndSiblingsWithAndWithoutTokens) {
  TreeView view(sample_tree(kSample));
  SyntaxNode root = view.root();
  std::vector<std::uint32_t> node_starts;
  for (SyntaxNode child : root.children()) node_starts.push_back(child.range().start);
  EXPECT_EQ(node_starts, (std::vector<std::uint32_t>{3, 8}));
  std::vector<std::string> all;
  for (SyntaxElement e : root.children_with_tokens()) all.emplace_back(e.text());
  EXPECT_EQ(all, (std::vector<std::string>{"ab", " ", "{ab}", " ", "{ab}"}));
  EXPECT_EQ(root.child_count_with_tokens(), 5u);

  SyntaxElement third = root.child_or_token(2);
  ASSERT_TRUE(third.is_node());
  // The index counts tokens as well as nodes: this group is the first child node but the third
  // element.
  EXPECT_EQ(third.as_node().index(), 2u);
  EXPECT_EQ(third.prev_sibling_or_token().text(), " ");
  EXPECT_EQ(third.next_sibling_or_token().range(), (TextRange{7, 8}));
  EXPECT_EQ(root.first_child_or_token().text(), "ab");
  EXPECT_FALSE(root.first_child_or_token().prev_sibling_or_token());
  EXPECT_EQ(root.last_child_or_token().range(), (TextRange{8, 12}));
  EXPECT_FALSE(root.last_child_or_token().next_sibling_or_token());
  EXPECT_EQ(root.last_child().range(), (TextRange{8, 12}));
  EXPECT_FALSE(root.next_sibling_or_token());
  EXPECT_FALSE(root.parent());
  // A token's siblings stay inside its parent.
  SyntaxToken open = third.as_node().first_token();
  EXPECT_FALSE(open.prev_sibling_or_token());
  EXPECT_EQ(open.next_sibling_or_token().text(), "ab");
  EXPECT_EQ(open.index(), 0u);
  // Leaves have no children of either kind.
  SyntaxNode leafless = third.as_node();
  // The group does hold three tokens; first_child and last_child look at nodes only.
  EXPECT_FALSE(leafless.first_child());
  EXPECT_FALSE(leafless.last_child());
  EXPECT_EQ(leafless.children().begin(), leafless.children().end());
  EXPECT_DEATH(root.child_or_token(5), "child index outside the node");
}

TEST(GreenRoot, CopiesAndMovesShareOneTreeThatOutlivesItsBuilder) {
  GreenRoot a = sample_tree(kSample);
  const GreenTree* tree = a.tree();
  GreenRoot b = a;
  EXPECT_EQ(b.tree(), tree);
  GreenRoot c = std::move(a);
  EXPECT_FALSE(a);  // NOLINT: moved-from handles are empty
  EXPECT_EQ(c.tree(), tree);
  b = GreenRoot();
  GreenRoot& alias = c;
  // Here c is the last handle, so an assignment that released the old tree before taking the new
  // one would free the very tree it is about to keep.
  c = alias;
  EXPECT_EQ(c.text(), kSample);  // still alive through `c` alone
  // The total includes the nodes and tokens, so it exceeds the 12 bytes of text.
  EXPECT_GT(c.tree()->memory_bytes(), kSample.size());
  // Kinds are plain 16-bit numbers to the tree.
  GreenBuilder builder;
  // These are the two highest 16-bit values, so no bit of a kind may be set aside for internal
  // use.
  builder.start_node(0xFFFF);
  builder.token(0xFFFE, "k");
  builder.finish_node();
  GreenRoot wide = builder.finish();
  EXPECT_EQ(wide.kind(), 0xFFFF);
  EXPECT_EQ(wide.node()->child(0).kind(), 0xFFFE);
}

TEST(Preorder, EntersAndLeavesInOrder) {
  TreeView view(sample_tree(kSample));
  std::vector<std::string> steps;
  Preorder walk(view.root());
  while (auto s = walk.next()) {
    steps.push_back((s->event == WalkEvent::Enter ? "+" : "-") + std::to_string(s->node.range().start));
  }
  // Tokens are passed over, so three nodes give six steps, and each node is left before its next
  // sibling is entered.
  EXPECT_EQ(steps, (std::vector<std::string>{"+0", "+3", "-3", "+8", "-8", "-0"}));

  std::vector<std::string> elements;
  // The walk begins at the first group and ends when it leaves that group; the space and the
  // second group after it are not visited.
  PreorderWithTokens all(view.root().first_child());
  while (auto s = all.next()) {
    if (s->event == WalkEvent::Enter) elements.push_back(std::string(s->element.text()));
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"{ab}", "{", "ab", "}"}));
}

TEST(Preorder, SkipSubtree) {
  TreeView view(sample_tree(kSample));
  Preorder walk(view.root());
  std::vector<std::uint32_t> entered;
  while (auto s = walk.next()) {
    if (s->event != WalkEvent::Enter) continue;
    entered.push_back(s->node.range().start);
    // The root must not be skipped, or the groups below it would never be entered.
    if (s->node.raw_kind() == kRoot) continue;
    // Called right after entering a group, this drops only that group's inside: the walk still
    // goes on from the group at 3 to its sibling at 8.
    walk.skip_subtree();
  }
  EXPECT_EQ(entered, (std::vector<std::uint32_t>{0, 3, 8}));
}

// 100,000 nested nodes: building, walking and releasing use no recursion.
TEST(GreenBuilder, DeepTreesNeedNoRecursion) {
  constexpr int kDepth = 100000;
  std::string text(kDepth * 2, ' ');
  // Fills the text from both ends, giving 100,000 opening braces followed by as many closing ones.
  for (int i = 0; i < kDepth; ++i) {
    text[i] = '{';
    text[kDepth * 2 - 1 - i] = '}';
  }
  // Declared outside the block so that the tree outlives the builder.
  GreenRoot root;
  {
    GreenBuilder b(text);
    b.start_node(kRoot);
    for (int i = 0; i < kDepth; ++i) {
      b.start_node(kGroup);
      b.token(kOpen, std::string_view(text).substr(i, 1));
    }
    for (int i = 0; i < kDepth; ++i) {
      // Closing braces are taken from left to right, starting at kDepth, so the tokens follow the
      // order of the source while the groups close from the innermost outwards.
      b.token(kClose, std::string_view(text).substr(kDepth + i, 1));
      b.finish_node();
    }
    b.finish_node();
    root = b.finish();
  }
  EXPECT_EQ(root.text(), text);
  TreeView view(root);
  std::size_t nodes = 0;
  for_each_node_preorder(view.root(), [&](SyntaxNode) { ++nodes; });
  // One node for each group, plus the root.
  EXPECT_EQ(nodes, static_cast<std::size_t>(kDepth) + 1);
  String copy;
  append_green_text(root.node(), copy);
  EXPECT_EQ(std::string_view(copy), text);
  // Offset kDepth lies between the innermost "{" and "}", so the lookup has to descend through all
  // the levels.
  EXPECT_EQ(token_at_offset(view.root(), kDepth).shape, TokenAtOffset::Shape::Between);
}

// Views on several threads share one tree; only the tree's count is shared.
TEST(GreenRoot, ViewsOnManyThreads) {
  GreenRoot root = sample_tree(kSample);
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates; each thread writes only its
  // own slot, and the slots are read after the joins.
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // A new view in each round makes 1,600 views in all, with threads taking and dropping
        // shares of the tree at the same time.
        TreeView view(root);
        results[t] = render(view.root());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) {
    EXPECT_EQ(r, "100(1\"ab\" 2\" \" 101(3\"{\" 1\"ab\" 4\"}\") 2\" \" 101(3\"{\" 1\"ab\" 4\"}\"))");
  }
}

}  // namespace
}  // namespace quorlix::base
