// The bibliography model: entries with their types, keys and duplicates,
// string definitions, references and whether they are defined, the cite-name
// list and model equality; keys and names lowercased in full Unicode, broken
// bytes kept.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bib/grammar.h"
#include "bib/semantic.h"
#include "bib_support.h"

namespace quorlix::test {
namespace {

using bib::semantic::Model;

Model model_of(std::string_view text) {
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  base::TreeView view(doc.root);
  return bib::semantic::bib_semantic_model(view.root());
}

std::vector<std::string> names_of(const base::Vec<base::SmallString>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.emplace_back(s.view());
  return out;
}

// "name" for a defined reference, "name?" for an undefined one.
std::vector<std::string> refs_of(const Model& m) {
  std::vector<std::string> out;
  for (const auto& r : m.string_refs) out.push_back(std::string(r.name.view()) + (r.defined ? "" : "?"));
  return out;
}

// "key" or "key*" for a duplicate.
std::vector<std::string> keys_of(const Model& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries) out.push_back(std::string(e.key.view()) + (e.duplicate ? "*" : ""));
  return out;
}

using Strings = std::vector<std::string>;

TEST(BibModel, EmptyFile) {
  Model m = model_of("");
  EXPECT_TRUE(m.entries.empty() && m.strings.empty() && m.string_refs.empty());
  EXPECT_TRUE(bib::semantic::cite_names(m).empty());
}

TEST(BibModel, EntriesWithRangesAndTypes) {
  const std::string text = "@ARTICLE{x, a = {1}}\n@article{title = {T}}\n@misc(y)";
  Model m = model_of(text);
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0].entry_type.view(), "article");
  EXPECT_EQ(m.entries[0].key.view(), "x");
  EXPECT_EQ(m.entries[0].key_range, (base::TextRange{9, 10}));
  EXPECT_EQ(m.entries[0].range, (base::TextRange{0, 20}));
  EXPECT_EQ(m.entries[1].entry_type.view(), "misc");
  EXPECT_EQ(m.entries[1].range, (base::TextRange{43, 51}));
}

TEST(BibModel, DuplicatesAndCiteNames) {
  struct Case {
    const char* text;
    Strings keys;
    Strings cite_names;
  };
  const Case cases[] = {
      {"@article{Key1, a = b} @book{key1, a = b}", {"Key1", "key1*"}, {"Key1", "key1"}},
      {"@a{k} @b{k} @c{K}", {"k", "k*", "K*"}, {"K", "k"}},
      {"@a{b} @a{B} @a{a}", {"b", "B*", "a"}, {"B", "a", "b"}},
      // Full Unicode lowercasing: Ä and ä, and U+0130 lowercasing to i and a
      // combining dot above.
      {"@a{\xC3\x84X} @a{\xC3\xA4x}", {"\xC3\x84X", "\xC3\xA4x*"}, {"\xC3\x84X", "\xC3\xA4x"}},
      {"@a{\xC4\xB0} @a{i\xCC\x87} @a{i}", {"\xC4\xB0", "i\xCC\x87*", "i"}, {"i", "i\xCC\x87", "\xC4\xB0"}},
      // Bytes that are not UTF-8 stay as they are, around lowercased letters.
      {"@a{\xFF" "AB} @a{\xFF" "ab} @a{\xC3\x84\xC3} @a{\xC3\xA4\xC3}",
       {"\xFF" "AB", "\xFF" "ab*", "\xC3\x84\xC3", "\xC3\xA4\xC3*"},
       {"\xC3\x84\xC3", "\xC3\xA4\xC3", "\xFF" "AB", "\xFF" "ab"}},
  };
  for (const Case& c : cases) {
    Model m = model_of(c.text);
    EXPECT_EQ(keys_of(m), c.keys) << c.text;
    EXPECT_EQ(names_of(bib::semantic::cite_names(m)), c.cite_names) << c.text;
  }
}

TEST(BibModel, StringDefinitionsAndReferences) {
  struct Case {
    const char* text;
    Strings strings;
    Strings refs;
  };
  const Case cases[] = {
      {"@string{Foo = \"x\"} @misc{m, month = jan, howpublished = FOO, year = 2020, note = bar}",
       {"foo"},
       {"jan", "foo", "bar?"}},
      // Defined later in the file still counts.
      {"@misc{m, a = later} @string{LATER = 1}", {"later"}, {"later"}},
      {"@string{a = b # \"c\"}", {"a"}, {"b?"}},
      {"@string{a = b # \"c\"} @string{b = 1}", {"a", "b"}, {"b"}},
      {"@string{} @string{ = x}", {}, {}},
      {"@misc{m, title = {jan}, note = \"feb\"}", {}, {}},
      {"@preamble{ foo } @comment{ foo }", {}, {}},
      {"@misc{m, month = MAR # \" 1\" # Dec}", {}, {"mar", "dec"}},
      // Keyless entries give no entry, but their references count.
      {"@article{title = foo}", {}, {"foo?"}},
      // An `@string` whose kind is not chosen by ASCII lowercasing is an entry.
      {"@STR\xC4\xB0NG{k, a = x}", {}, {"x?"}},
      {"@string{\xFE" "FOO = 1} @misc{m, a = \xFE" "Foo}", {"\xFE" "foo"}, {"\xFE" "foo"}},
  };
  for (const Case& c : cases) {
    Model m = model_of(c.text);
    Strings strings;
    for (const auto& s : m.strings) strings.emplace_back(s.name.view());
    EXPECT_EQ(strings, c.strings) << c.text;
    EXPECT_EQ(refs_of(m), c.refs) << c.text;
  }
}

TEST(BibModel, RangesOfDefinitionsAndReferences) {
  const std::string text = "@string{ Ab = x }";
  Model m = model_of(text);
  ASSERT_EQ(m.strings.size(), 1u);
  EXPECT_EQ(m.strings[0].range, (base::TextRange{9, 11}));
  ASSERT_EQ(m.string_refs.size(), 1u);
  EXPECT_EQ(m.string_refs[0].range, (base::TextRange{14, 15}));
}

TEST(BibModel, ReferencesAfterNestedGroupsInAValue) {
  // Words after a group that holds groups, in the same value and in the
  // fields after it, are still references, in order.
  const std::string text = "@misc{m, a = {x{y}} # foo # \"q{r}\" # bar, b = baz}";
  Model m = model_of(text);
  ASSERT_EQ(refs_of(m), (std::vector<std::string>{"foo?", "bar?", "baz?"}));
  EXPECT_EQ(m.string_refs[0].range, (base::TextRange{22, 25}));
  EXPECT_EQ(m.string_refs[1].range, (base::TextRange{37, 40}));
  EXPECT_EQ(m.string_refs[2].range, (base::TextRange{46, 49}));
  // Words inside the groups are not.
  EXPECT_EQ(refs_of(model_of("@misc{m, a = {{jan}} # {x {feb}}, b = {{y}}}")), (std::vector<std::string>{}));
}

TEST(BibModel, EntryTypeLowercasedInFull) {
  Model m = model_of("@STR\xC4\xB0NG{k}");
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(m.entries[0].entry_type.view(), "stri\xCC\x87ng");
}

TEST(BibModel, ShortAsciiNamesLowercaseOnlyTheirLetters) {
  // Short names are lowercased eight bytes at a time: the bytes next to the
  // letters stay, at every place in a name of up to 23 bytes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"@AZ[`az{", "@az[`az{"},
      {"0123456789:;<=>?@ABCDEFG", "0123456789:;<=>?@abcdefg"},  // 24 bytes: the other road
      {"Knuth:1984A", "knuth:1984a"},
      {"ABCDEFGHIJKLMNOPQRSTUVW", "abcdefghijklmnopqrstuvw"},
      {"\x7F\x01Zz", "\x7F\x01zz"},
      {"ABCDEFGHIJKLMNOPQRSTUV\xC3", "abcdefghijklmnopqrstuv\xC3"},  // a high byte last
  };
  for (const auto& [text, lowered] : cases) {
    EXPECT_EQ(bib::semantic::lowercase_name(text).view(), lowered) << text;
  }
}

TEST(BibModel, LowercasingKeepsBrokenBytesAndFinalSigma) {
  using bib::semantic::lowercase_name;
  EXPECT_EQ(lowercase_name("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3").view(), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
  EXPECT_EQ(lowercase_name("\xC4\xB0X\xFF\xFE" "A").view(), "i\xCC\x87x\xFF\xFE" "a");
  EXPECT_EQ(lowercase_name("A\xC3").view(), "a\xC3");
  EXPECT_EQ(lowercase_name("\xED\xA0\x80Z").view(), "\xED\xA0\x80z");
  EXPECT_EQ(lowercase_name("\xF0\x9F\x98").view(), "\xF0\x9F\x98");
  // Long names take the other road.
  EXPECT_EQ(lowercase_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ\x80").view(), "abcdefghijklmnopqrstuvwxyz\x80");
  EXPECT_EQ(lowercase_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ").view(), "abcdefghijklmnopqrstuvwxyz");
}

TEST(BibModel, Equality) {
  const std::string text = "@string{s = 1} @misc{m, a = s, b = t}";
  Model a = model_of(text);
  Model b = model_of(text);
  EXPECT_TRUE(bib::semantic::bib_model_equal(a, b));
  b.string_refs[1].defined = true;
  EXPECT_FALSE(bib::semantic::bib_model_equal(a, b));
  b = model_of(text);
  b.entries[0].key_range.end += 1;
  EXPECT_FALSE(bib::semantic::bib_model_equal(a, b));
  b = model_of(text);
  b.strings.pop_back();
  EXPECT_FALSE(bib::semantic::bib_model_equal(a, b));
  EXPECT_FALSE(bib::semantic::bib_model_equal(model_of("@a{k}"), model_of("@b{k}")));
}

TEST(BibModel, ReferencesOfAnEntryComeBeforeThoseOfAnEntryInsideIt) {
  // No parse nests entries: an entry's own references are all collected
  // when it is reached, the inner entry's when the walk reaches that one.
  // The field that holds the inner entry has a name or none.
  for (bool named : {true, false}) {
    using bib::BibSyntaxKind;
    base::GreenBuilder b;
    auto node = [&b](BibSyntaxKind kind) { b.start_node(bib::raw(kind)); };
    auto word = [&b](std::string_view text) { b.token(bib::raw(BibSyntaxKind::Word), text); };
    auto field = [&](std::string_view name) {
      node(BibSyntaxKind::Field);
      node(BibSyntaxKind::FieldName);
      word(name);
      b.finish_node();
      b.token(bib::raw(BibSyntaxKind::Equals), "=");
      node(BibSyntaxKind::Value);
    };
    node(BibSyntaxKind::Root);
    node(BibSyntaxKind::Entry);
    node(BibSyntaxKind::EntryKey);
    word("a");
    b.finish_node();
    if (named) {
      field("f");
    } else {
      node(BibSyntaxKind::Field);
      b.token(bib::raw(BibSyntaxKind::Equals), "=");
      node(BibSyntaxKind::Value);
    }
    node(BibSyntaxKind::Entry);  // inside the value of the first field
    node(BibSyntaxKind::EntryKey);
    word("b");
    b.finish_node();
    field("g");
    node(BibSyntaxKind::Literal);
    word("inner");
    b.finish_node();
    b.finish_node();  // Value
    b.finish_node();  // Field
    b.finish_node();  // inner Entry
    b.finish_node();  // Value
    b.finish_node();  // Field
    field("h");
    node(BibSyntaxKind::Literal);
    word("outer");
    b.finish_node();
    b.finish_node();  // Value
    b.finish_node();  // Field
    b.finish_node();  // Entry
    b.finish_node();  // Root
    base::GreenRoot root = b.finish();
    base::TreeView view(root);
    Model m = bib::semantic::bib_semantic_model(view.root());
    const std::uint32_t shift = named ? 0 : 1;  // the name "f" is one byte
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[0].key.view(), "a");
    EXPECT_EQ(m.entries[1].key.view(), "b");
    ASSERT_EQ(m.string_refs.size(), 2u);
    EXPECT_EQ(m.string_refs[0].name.view(), "outer");
    EXPECT_EQ(m.string_refs[0].range, (base::TextRange{13 - shift, 18 - shift}));
    EXPECT_EQ(m.string_refs[1].name.view(), "inner");
    EXPECT_EQ(m.string_refs[1].range, (base::TextRange{6 - shift, 11 - shift}));
  }
}

TEST(BibModel, WalkFindsEntriesAnywhereAndChecksEveryKind) {
  // No parse puts an entry inside junk; the walk still finds it there.
  base::GreenBuilder b;
  using bib::BibSyntaxKind;
  b.start_node(bib::raw(BibSyntaxKind::Root));
  b.start_node(bib::raw(BibSyntaxKind::Junk));
  b.token(bib::raw(BibSyntaxKind::Word), "xx");
  b.start_node(bib::raw(BibSyntaxKind::Entry));
  b.start_node(bib::raw(BibSyntaxKind::EntryKey));
  b.token(bib::raw(BibSyntaxKind::Word), "k");
  b.finish_node();
  b.finish_node();
  b.finish_node();
  b.finish_node();
  base::GreenRoot root = b.finish();
  base::TreeView view(root);
  Model m = bib::semantic::bib_semantic_model(view.root());
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(m.entries[0].key.view(), "k");
  EXPECT_EQ(m.entries[0].key_range, (base::TextRange{2, 3}));
  EXPECT_EQ(m.entries[0].entry_type.view(), "");

  base::GreenBuilder bad;
  bad.start_node(bib::raw(BibSyntaxKind::Root));
  bad.start_node(bib::raw(BibSyntaxKind::Junk));
  bad.start_node(28);
  bad.token(bib::raw(BibSyntaxKind::Word), "x");
  bad.finish_node();
  bad.finish_node();
  bad.finish_node();
  base::GreenRoot bad_root = bad.finish();
  base::TreeView bad_view(bad_root);
  EXPECT_DEATH(bib::semantic::bib_semantic_model(bad_view.root()), "invalid bib SyntaxKind discriminant: 28");
}

}  // namespace
}  // namespace quorlix::test
