/*
 * Builds green trees from the compact notation and checks them both ways: rendering a tree gives
 * back the notation it came from, and the root's text is the unescaped token texts joined in
 * order.
 */
#include "support/tree_notation.h"

#include <gtest/gtest.h>

namespace quorlix::test {
namespace {

TEST(TreeNotation, RoundTrips) {
  const char* notation =
      R"(Root(Paragraph(Command(ControlWord"\foo" BraceGroup(LBrace"{" Word"a\"b" RBrace"}")) Newline"\n")))";
  base::GreenRoot root = build_tree_from_notation(notation);
  EXPECT_EQ(render(root), notation);
  EXPECT_EQ(root.text(), "\\foo{a\"b}\n");
}

TEST(TreeNotation, HexEscapeForBackslashes) {
  base::GreenRoot root = build_tree_from_notation(
      R"(Root(Command(ControlWord"\x{5C}ref" BraceGroup(LBrace"{" Word"a" RBrace"}")) Newline"\n"))");
  EXPECT_EQ(root.text(), "\\ref{a}\n");
}

}  // namespace
}  // namespace quorlix::test
