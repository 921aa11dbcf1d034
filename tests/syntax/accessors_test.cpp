#include "syntax/accessors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/tree_notation.h"
#include "syntax/kind.h"

namespace quorlix::syntax {
namespace {

using base::SyntaxNode;
using base::TextRange;

// A notation tree with a view on it, and the n-th node of a kind in preorder.
struct Tree {
  explicit Tree(std::string_view notation) : view(test::build_tree_from_notation(notation)) {}

  SyntaxNode nth(SyntaxKind kind, int n = 0) const {
    SyntaxNode found;
    base::for_each_node_preorder(view.root(), [&](SyntaxNode node) {
      if (!found && node.raw_kind() == raw(kind) && n-- == 0) found = node;
    });
    if (!found) ADD_FAILURE() << "no such node in " << test::render(view.root());
    return found;
  }
  std::string text() const { return std::string(view.text()); }

  base::TreeView view;
};

std::optional<std::string> str(const std::optional<base::String>& s) {
  if (!s) return std::nullopt;
  return std::string(*s);
}

// \cmd[o]{a}[p]{b}
constexpr const char* kMixedArguments =
    R"(Root(Paragraph(Command(ControlWord"\cmd" BracketGroup(LBracket"[" Word"o" RBracket"]")
       BraceGroup(LBrace"{" Word"a" RBrace"}") BracketGroup(LBracket"[" Word"p" RBracket"]")
       BraceGroup(LBrace"{" Word"b" RBrace"}")))))";

TEST(ArgumentGroup, CountsBraceGroupsOnly) {
  Tree t(kMixedArguments);
  ASSERT_EQ(t.text(), "\\cmd[o]{a}[p]{b}");
  SyntaxNode cmd = t.nth(SyntaxKind::Command);
  ASSERT_TRUE(argument_group(cmd, 0));
  EXPECT_EQ(argument_group(cmd, 0)->range(), (TextRange{7, 10}));
  ASSERT_TRUE(argument_group(cmd, 1));
  EXPECT_EQ(argument_group(cmd, 1)->range(), (TextRange{13, 16}));
  EXPECT_FALSE(argument_group(cmd, 2));
  EXPECT_FALSE(argument_group(cmd, 0xFFFFFFFFu));
  ASSERT_TRUE(bracket_group_child(cmd));
  EXPECT_EQ(bracket_group_child(cmd)->range(), (TextRange{4, 7}));
  EXPECT_EQ(str(argument_text(cmd, 1)), "b");
  auto ranged = argument_text_with_range(cmd, 1);
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->text, "b");
  EXPECT_EQ(ranged->range, (TextRange{14, 15}));
  EXPECT_FALSE(argument_text(cmd, 2));
  EXPECT_FALSE(argument_text_with_range(cmd, 2));
}

TEST(ArgumentGroup, ArgumentHoldingANodeHasNoText) {
  // \label{a\b}
  Tree t(R"(Root(Command(ControlWord"\label" BraceGroup(LBrace"{" Word"a"
            Command(ControlWord"\b") RBrace"}"))))");
  SyntaxNode cmd = t.nth(SyntaxKind::Command);
  EXPECT_TRUE(argument_group(cmd, 0));
  EXPECT_FALSE(argument_text(cmd, 0));
  EXPECT_FALSE(argument_text_with_range(cmd, 0));
}

struct PlainCase {
  const char* name;
  const char* notation;  // the first node of `kind` is the one read
  SyntaxKind kind;
  std::optional<std::string> text;
  TextRange range;  // checked when there is a text
};

class PlainGroupText : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainGroupText, FollowsTheRules) {
  const PlainCase& c = GetParam();
  Tree t(c.notation);
  SyntaxNode node = t.nth(c.kind);
  EXPECT_EQ(str(plain_group_text(node)), c.text);
  auto ranged = plain_group_text_with_range(node);
  ASSERT_EQ(ranged.has_value(), c.text.has_value());
  if (ranged) {
    EXPECT_EQ(std::string(ranged->text), *c.text);
    EXPECT_EQ(ranged->range, c.range) << ranged->range.start << ".." << ranged->range.end;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainGroupText,
    testing::Values(
        // "{ a b }": both blanks kept, and inside the range.
        PlainCase{"spaces", R"(Root(BraceGroup(LBrace"{" Whitespace" " Word"a" Whitespace" "
                  Word"b" Whitespace" " RBrace"}")))",
                  SyntaxKind::BraceGroup, " a b ", {1, 6}},
        // "x{}": empty text, empty range right after the `{`.
        PlainCase{"empty", R"(Root(Word"x" BraceGroup(LBrace"{" RBrace"}")))",
                  SyntaxKind::BraceGroup, "", {2, 2}},
        // "{ x }"
        PlainCase{"padded", R"(Root(BraceGroup(LBrace"{" Whitespace" " Word"x" Whitespace" "
                  RBrace"}")))",
                  SyntaxKind::BraceGroup, " x ", {1, 4}},
        // "ab{" left open: empty range after the brace.
        PlainCase{"unclosed empty", R"(Root(Word"ab" BraceGroup(LBrace"{")))",
                  SyntaxKind::BraceGroup, "", {3, 3}},
        // "ab{c" left open: the range runs to the end of the last token.
        PlainCase{"unclosed", R"(Root(Word"ab" BraceGroup(LBrace"{" Word"c")))",
                  SyntaxKind::BraceGroup, "c", {3, 4}},
        // "ab[]": no brace, so the empty range lies at the node's start.
        PlainCase{"bracket empty", R"(Root(Word"ab" BracketGroup(LBracket"[" RBracket"]")))",
                  SyntaxKind::BracketGroup, "[]", {2, 4}},
        // Comments and line ends are text too: "{a%c\n}".
        PlainCase{"trivia", R"(Root(BraceGroup(LBrace"{" Word"a" Comment"%c" Newline"\n"
                  RBrace"}")))",
                  SyntaxKind::BraceGroup, "a%c\n", {1, 5}},
        // A brace token inside the group is left out of the text, while the
        // range spans it: "{a{b}".
        PlainCase{"inner brace", R"(Root(BraceGroup(LBrace"{" Word"a" LBrace"{" Word"b"
                  RBrace"}")))",
                  SyntaxKind::BraceGroup, "ab", {1, 4}},
        // "é{ü}": offsets are bytes.
        PlainCase{"multibyte", R"(Root(Word"é" BraceGroup(LBrace"{" Word"ü" RBrace"}")))",
                  SyntaxKind::BraceGroup, "ü", {3, 5}},
        // A node with no children at all: empty text at its start ("ab" then
        // an empty paragraph).
        PlainCase{"no children", R"(Root(Word"ab" Paragraph()))", SyntaxKind::Paragraph, "",
                  {2, 2}},
        // "{a {b} c}" and "{\foo}": a child node means no plain text.
        PlainCase{"nested group", R"(Root(BraceGroup(LBrace"{" Word"a" Whitespace" "
                  BraceGroup(LBrace"{" Word"b" RBrace"}") Whitespace" " Word"c" RBrace"}")))",
                  SyntaxKind::BraceGroup, std::nullopt, {}},
        PlainCase{"command", R"(Root(BraceGroup(LBrace"{" Command(ControlWord"\foo")
                  RBrace"}")))",
                  SyntaxKind::BraceGroup, std::nullopt, {}}),
    [](const testing::TestParamInfo<PlainCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST(GroupSourceText, StripsOneLeadingAndOneTrailingBrace) {
  struct Case {
    const char* notation;
    SyntaxKind kind;
    const char* expected;
  };
  const Case cases[] = {
      {R"(Root(BraceGroup(LBrace"{" Word"a" BraceGroup(LBrace"{" Word"b" RBrace"}") Word"c"
          RBrace"}")))",
       SyntaxKind::BraceGroup, "a{b}c"},
      // The command `\foo{x}` loses its closing brace only.
      {R"(Root(Command(ControlWord"\foo" BraceGroup(LBrace"{" Word"x" RBrace"}"))))",
       SyntaxKind::Command, "\\foo{x"},
      {R"(Root(BracketGroup(LBracket"[" Word"x" RBracket"]")))", SyntaxKind::BracketGroup, "[x]"},
      {R"(Root(BraceGroup(LBrace"{" Word"ab")))", SyntaxKind::BraceGroup, "ab"},
      {R"(Root(Paragraph(Word"ab" RBrace"}")))", SyntaxKind::Paragraph, "ab"},
      {R"(Root(BraceGroup(LBrace"{" RBrace"}")))", SyntaxKind::BraceGroup, ""},
      {R"(Root(BraceGroup(LBrace"{")))", SyntaxKind::BraceGroup, ""},
      {R"(Root(Word"x" Paragraph()))", SyntaxKind::Paragraph, ""},
      // Comments and nested commands are part of the source.
      {R"(Root(BraceGroup(LBrace"{" Comment"%}" Newline"\n" Command(ControlWord"\x"
          BraceGroup(LBrace"{" RBrace"}")) RBrace"}")))",
       SyntaxKind::BraceGroup, "%}\n\\x{}"},
  };
  for (const Case& c : cases) {
    Tree t(c.notation);
    EXPECT_EQ(std::string(group_source_text(t.nth(c.kind))), c.expected) << c.notation;
  }
}

TEST(CommandName, TokenTextAndRange) {
  // "%c\n\foo{x}" with the comment run as the command's first child.
  Tree t(R"(Root(Paragraph(Command(LeadingComments(Comment"%c" Newline"\n") ControlWord"\foo"
            BraceGroup(LBrace"{" ControlWord"\bar" RBrace"}")))))");
  SyntaxNode cmd = t.nth(SyntaxKind::Command);
  auto token = command_name_token(cmd);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->text(), "\\foo");
  EXPECT_EQ(command_name_range(cmd), (TextRange{3, 7}));
  EXPECT_EQ(command_name_text(*token), "foo");
  EXPECT_EQ(command_name_view(*token), "foo");
  // Given a node instead of a token: empty text.
  EXPECT_EQ(command_name_text(base::SyntaxElement(cmd)), "");
  EXPECT_EQ(command_name_text(base::SyntaxElement(*token)), "foo");
  // Tokens inside child nodes are not looked at.
  EXPECT_FALSE(command_name_token(t.nth(SyntaxKind::Paragraph)));
}

TEST(CommandName, ControlSymbolIsNoName) {
  // "\\[1]\\\foo", built by hand: the notation cannot end a token in a
  // backslash.
  base::GreenBuilder b;
  b.start_node(raw(SyntaxKind::Root));
  b.start_node(raw(SyntaxKind::Command));
  b.token(raw(SyntaxKind::ControlSymbol), "\\\\");
  b.start_node(raw(SyntaxKind::BracketGroup));
  b.token(raw(SyntaxKind::LBracket), "[");
  b.token(raw(SyntaxKind::Word), "1");
  b.token(raw(SyntaxKind::RBracket), "]");
  b.finish_node();
  b.finish_node();
  b.start_node(raw(SyntaxKind::Command));
  b.token(raw(SyntaxKind::ControlWord), "\\\\\\foo");
  b.finish_node();
  b.finish_node();
  base::TreeView view(b.finish());
  SyntaxNode symbol = view.root().first_child();
  EXPECT_FALSE(command_name_token(symbol));
  EXPECT_FALSE(command_name_range(symbol));
  // Every leading backslash goes, not only the first; `\\` leaves nothing.
  EXPECT_EQ(command_name_text(symbol.first_token()), "");
  auto word = command_name_token(symbol.next_sibling());
  ASSERT_TRUE(word);
  EXPECT_EQ(command_name_text(*word), "foo");
}

TEST(ChildFinders, FirstMatchAmongChildNodes) {
  // \begin{itemize}\item a\end{itemize}
  Tree t(R"(Root(Environment(Begin(ControlWord"\begin" EnvironmentName(LBrace"{" Word"itemize"
            RBrace"}")) Paragraph(Command(ControlWord"\item") Whitespace" " Word"a")
            End(ControlWord"\end" EnvironmentName(LBrace"{" Word"itemize" RBrace"}")))))");
  SyntaxNode env = t.nth(SyntaxKind::Environment);
  auto begin = begin_child(env);
  ASSERT_TRUE(begin);
  EXPECT_EQ(begin->range(), (TextRange{0, 15}));
  auto name = environment_name_child(*begin);
  ASSERT_TRUE(name);
  EXPECT_EQ(str(plain_group_text(*name)), "itemize");
  auto end_name = environment_name_child(t.nth(SyntaxKind::End));
  ASSERT_TRUE(end_name);
  EXPECT_EQ(end_name->range(), (TextRange{26, 35}));
  // Only direct children count.
  EXPECT_FALSE(environment_name_child(env));
  EXPECT_FALSE(command_child(env));
  EXPECT_FALSE(begin_child(t.nth(SyntaxKind::Root)));
  auto item = command_child(t.nth(SyntaxKind::Paragraph));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->range(), (TextRange{15, 20}));
  EXPECT_FALSE(bracket_group_child(*item));
}

TEST(GroupCommandName, CommandOrVerbatimToken) {
  struct Case {
    const char* notation;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"(BraceGroup(LBrace"{" Command(ControlWord"\foo") RBrace"}"))", "foo"},
      {R"(BraceGroup(LBrace"{" Whitespace" " Command(ControlWord"\foo" Whitespace" ") Word"bar"
          Whitespace" " RBrace"}"))",
       "foo"},
      {R"(BraceGroup(LBrace"{" Word"foo" RBrace"}"))", std::nullopt},
      {R"(BraceGroup(LBrace"{" RBrace"}"))", std::nullopt},
      // The first command names the group, even after a word.
      {R"(BraceGroup(LBrace"{" Word"x" Command(ControlWord"\a") Command(ControlWord"\b")
          RBrace"}"))",
       "a"},
      // Verbatim tokens: trimmed, then `\` and name characters only.
      {R"(BraceGroup(InlineVerbatim" \foo@bar "))", "foo@bar"},
      {R"(BraceGroup(InlineVerbatim"\foo_bar:Nn"))", "foo_bar:Nn"},
      {R"(BraceGroup(InlineVerbatim"\foo-bar"))", std::nullopt},
      {R"(BraceGroup(InlineVerbatim" \ "))", std::nullopt},  // a lone backslash
      {R"(BraceGroup(InlineVerbatim"  "))", std::nullopt},
      {R"(BraceGroup(InlineVerbatim"foo"))", std::nullopt},
      {R"(BraceGroup(InlineVerbatim"\\foo"))", std::nullopt},
      // Unicode letters and digits count; a no-break space trims.
      {"BraceGroup(InlineVerbatim\"\xC2\xA0\\f\xC3\xBC\xC3\x9F\xD9\xA3\xC2\xA0\")",
       "f\xC3\xBC\xC3\x9F\xD9\xA3"},
      {"BraceGroup(InlineVerbatim\"\\a\xE2\x80\x94\")", std::nullopt},  // an em dash
      // Only the first verbatim token is tried.
      {R"(BraceGroup(InlineVerbatim"\x-" InlineVerbatim"\y"))", std::nullopt},
      // Tokens and nodes before the verbatim token are passed over.
      {R"(BraceGroup(Word"a" BracketGroup(LBracket"[" RBracket"]") InlineVerbatim"\y"))", "y"},
      // A command without a control word falls through to the verbatim token.
      {R"(BraceGroup(Command(ControlSymbol"\;") InlineVerbatim"\z"))", "z"},
      {R"(BraceGroup(Command(ControlSymbol"\;") Word"z"))", std::nullopt},
      // A command with a name wins over a verbatim token.
      {R"(BraceGroup(InlineVerbatim"\v" Command(ControlWord"\c")))", "c"},
  };
  for (const Case& c : cases) {
    Tree t(std::string("Root(") + c.notation + ")");
    EXPECT_EQ(str(group_command_name(t.nth(SyntaxKind::BraceGroup))), c.expected) << c.notation;
  }
}

TEST(RangeThroughFirstArgument, EndsAtTheFirstBraceGroup) {
  // "x \section[short]{Title}{y}" and "\item[a] b"
  Tree t(R"(Root(Word"x" Whitespace" " Command(ControlWord"\section" BracketGroup(LBracket"["
            Word"short" RBracket"]") BraceGroup(LBrace"{" Word"Title" RBrace"}")
            BraceGroup(LBrace"{" Word"y" RBrace"}")) Command(ControlWord"\item"
            BracketGroup(LBracket"[" Word"a" RBracket"]") Whitespace" ") Word"b"))");
  EXPECT_EQ(range_through_first_argument(t.nth(SyntaxKind::Command, 0)), (TextRange{2, 24}));
  EXPECT_EQ(range_through_first_argument(t.nth(SyntaxKind::Command, 1)), (TextRange{27, 36}));
}

TEST(Accessors, KindAboveTheEnumerationIsFatal) {
  base::GreenBuilder b;
  b.start_node(raw(SyntaxKind::Root));
  b.start_node(raw(SyntaxKind::Command));
  b.token(41, "\\x");
  b.finish_node();
  b.finish_node();
  base::TreeView view(b.finish());
  SyntaxNode cmd = view.root().first_child();
  EXPECT_DEATH(command_name_token(cmd), "invalid SyntaxKind discriminant: 41");
  EXPECT_DEATH(plain_group_text(cmd), "invalid SyntaxKind discriminant: 41");
  EXPECT_DEATH(argument_group(cmd, 0), "invalid SyntaxKind discriminant: 41");
  EXPECT_DEATH(group_command_name(cmd), "invalid SyntaxKind discriminant: 41");
  // The reserved numbers are valid kinds.
  base::GreenBuilder r;
  r.start_node(raw(SyntaxKind::Command));
  r.token(20, "a");
  r.token(23, "b");
  r.token(38, "c");
  r.finish_node();
  base::TreeView reserved(r.finish());
  EXPECT_FALSE(command_name_token(reserved.root()));
  EXPECT_EQ(str(plain_group_text(reserved.root())), "abc");
}

TEST(CheckedRange, StartAfterEndIsFatal) {
  EXPECT_EQ(checked_range(3, 3), (TextRange{3, 3}));
  EXPECT_DEATH(checked_range(4, 3), "range start lies after its end");
}

}  // namespace
}  // namespace quorlix::syntax
