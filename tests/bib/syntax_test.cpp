// The checked kind conversion and the child finders over parsed trees and
// over hand-made trees that no parse makes.
#include <gtest/gtest.h>

#include <string>

#include "bib/grammar.h"
#include "bib/syntax.h"
#include "bib_support.h"

namespace quorlix::test {
namespace {

using bib::BibSyntaxKind;

// Pins the conversion of raw kind numbers at both ends of its range, then drives the finders along
// one path: text goes through parse_bib, a TreeView wraps the resulting root, and cursors from
// that view are handed to the finders. Where a test needs a shape that no parse gives, a
// GreenBuilder makes the root and the same kind of view reads it. A part that is absent comes back
// as an empty result, while a kind number above 27 ends the process.
TEST(BibSyntaxKind, ConvertsUpToRootAndStopsAbove) {
  for (std::uint16_t k = 0; k <= 27; ++k) EXPECT_EQ(bib::raw(bib::bib_syntax_kind_from_raw(k)), k);
  EXPECT_EQ(bib::bib_syntax_kind_from_raw(13), BibSyntaxKind::Reserved13);
  EXPECT_EQ(bib::bib_syntax_kind_name(BibSyntaxKind::QuotedString), "QuotedString");
  // 28 is the first number past the range and 65535 the largest a uint16_t holds. The newline in
  // the pattern makes the number end there, so a message about 280 would not match.
  EXPECT_DEATH(bib::bib_syntax_kind_from_raw(28), "invalid bib SyntaxKind discriminant: 28\n");
  EXPECT_DEATH(bib::bib_syntax_kind_from_raw(65535), "invalid bib SyntaxKind discriminant: 65535\n");
}

// The first top-level child node of the document, as a cursor of `view`.
base::SyntaxNode first_entry(const base::TreeView& view) { return view.root().first_child(); }

TEST(BibAccessors, FindDirectChildNodesOnly) {
  // Offsets count from the at sign at 0: `article` fills 1 to 7, the brace is at 8, and `key`
  // fills 9 to 11. The range {9, 12} below therefore excludes its end.
  const std::string text = "@article{key, title = {T}, year = 2000}";
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  base::TreeView view(doc.root);
  base::SyntaxNode entry = first_entry(view);
  ASSERT_EQ(entry.raw_kind(), bib::raw(BibSyntaxKind::Entry));

  auto type = bib::entry_type_node(entry);
  ASSERT_TRUE(type);
  EXPECT_EQ(type->text(), "article");
  auto key_node = bib::entry_key_node(entry);
  ASSERT_TRUE(key_node);
  EXPECT_EQ(key_node->range(), (base::TextRange{9, 12}));
  auto field = bib::first_field_node(entry);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "title = {T}");
  EXPECT_EQ(bib::field_name_node(*field)->text(), "title");
  EXPECT_EQ(bib::field_value_node(*field)->text(), "{T}");
  // The values are grandchildren of the entry.
  EXPECT_FALSE(bib::field_value_node(entry));
  EXPECT_FALSE(bib::field_name_node(entry));

  auto k = bib::entry_key(entry);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->text.view(), "key");
  EXPECT_EQ(k->range, (base::TextRange{9, 12}));
}

TEST(BibAccessors, AbsentPartsGiveNone) {
  // Each piece lacks something different: a field stands where the key would be, a body is empty,
  // a definition has a value but no name, and an entry has no body at all.
  bib::ParsedBibDocument doc = bib::parse_bib("@article{title = {T}} @string{} @string{ = x} @misc");
  base::TreeView view(doc.root);
  base::SyntaxNode entry = first_entry(view);
  EXPECT_FALSE(bib::entry_key_node(entry));
  EXPECT_FALSE(bib::entry_key(entry));
  base::SyntaxNode empty_string = entry.next_sibling();
  ASSERT_EQ(empty_string.raw_kind(), bib::raw(BibSyntaxKind::StringEntry));
  EXPECT_FALSE(bib::first_field_node(empty_string));
  EXPECT_FALSE(bib::string_definition_name(empty_string));
  base::SyntaxNode nameless = empty_string.next_sibling();
  ASSERT_EQ(nameless.raw_kind(), bib::raw(BibSyntaxKind::StringEntry));
  EXPECT_FALSE(bib::string_definition_name(nameless));
  // The junk after `@string{ = x`, then `@misc` without a body.
  base::SyntaxNode misc = nameless.next_sibling().next_sibling();
  ASSERT_EQ(misc.raw_kind(), bib::raw(BibSyntaxKind::Entry));
  EXPECT_TRUE(bib::entry_type_node(misc));
  EXPECT_FALSE(bib::entry_key(misc));
}

TEST(BibAccessors, StringDefinitionNameAsWritten) {
  // The name starts at 9, after the brace at 7 and the space at 8. Its mixed case must survive, so
  // the finder may not fold it.
  const std::string text = "@STRING{ AcM = \"x\" }";
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  base::TreeView view(doc.root);
  auto name = bib::string_definition_name(first_entry(view));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text.view(), "AcM");
  EXPECT_EQ(name->range, (base::TextRange{9, 12}));
}

// Trees that no parse makes, built directly.
base::GreenRoot hand_made(void (*build)(base::GreenBuilder&)) {
  // The callback is a plain function pointer, so the lambdas passed in can't capture anything.
  // Each one closes the nodes it starts before finish() takes the tree.
  base::GreenBuilder builder;
  build(builder);
  return builder.finish();
}

TEST(BibAccessors, WordTextJoinsWordsAndIntegersOnly) {
  base::GreenRoot root = hand_made([](base::GreenBuilder& b) {
    b.start_node(bib::raw(BibSyntaxKind::EntryKey));
    b.token(bib::raw(BibSyntaxKind::Word), "ab");
    b.token(bib::raw(BibSyntaxKind::Whitespace), " ");
    // This Word lies one level deeper. It must not reach the result, which shows that only direct
    // tokens of the node are joined.
    b.start_node(bib::raw(BibSyntaxKind::Literal));
    b.token(bib::raw(BibSyntaxKind::Word), "skipped");
    b.finish_node();
    b.token(bib::raw(BibSyntaxKind::Integer), "12");
    b.token(bib::raw(BibSyntaxKind::Comma), ",");
    b.finish_node();
  });
  base::TreeView view(root);
  EXPECT_EQ(bib::word_text(view.root())->view(), "ab12");

  // With no word or integer to join, the result is none rather than an empty string.
  base::GreenRoot none = hand_made([](base::GreenBuilder& b) {
    b.start_node(bib::raw(BibSyntaxKind::EntryKey));
    b.token(bib::raw(BibSyntaxKind::Whitespace), " ");
    b.finish_node();
  });
  base::TreeView none_view(none);
  EXPECT_FALSE(bib::word_text(none_view.root()));
}

TEST(BibAccessors, StopOnAKindAboveRoot) {
  base::GreenRoot root = hand_made([](base::GreenBuilder& b) {
    b.start_node(bib::raw(BibSyntaxKind::Entry));
    // The bad kind sits on a token, yet entry_key_node, which looks for a node, must stop on it
    // too.
    b.token(28, "x");
    b.finish_node();
  });
  base::TreeView view(root);
  EXPECT_DEATH(bib::entry_key_node(view.root()), "invalid bib SyntaxKind discriminant: 28");
  EXPECT_DEATH(bib::word_text(view.root()), "invalid bib SyntaxKind discriminant: 28");
}

}  // namespace
}  // namespace quorlix::test
