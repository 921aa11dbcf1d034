/*
 * Checks how LaTeX declarations such as `\ProvidesPackage`, `\DeclareOption` and `\NeedsTeXFormat`
 * are read from a syntax tree into records. The table tests describe a small tree per case, build
 * it through ElementTree, take the first Command node in preorder and compare the optional record
 * that the reader returns. An empty optional means that no record could be made, while an absent
 * field inside a record means that only this detail is missing. Ranges are byte offsets into the
 * text of the whole tree, so they depend on the tokens before the control word. The name, date and
 * trimming helpers are tested directly on strings.
 */
#include "semantic/pkgmeta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "semantic/notation.h"

namespace quorlix::semantic {
namespace {

using base::SmallString;
using base::TextRange;
using test::brace;
using test::bracket;
using test::bracket_of;
using test::cmd;
using test::ElementTree;
using test::flat;
using test::par;
using test::root;
using test::tok;

using Opt = std::optional<SmallString>;
// Differs from Opt(""), which is a value that is present but empty; the expected records below
// rely on that difference.
const Opt kAbsent = std::nullopt;

// The name comes without its backslash, and the flag in the result is true for the Expl spellings.
TEST(ProvidesKind, ExactNames) {
  EXPECT_EQ(provides_kind("ProvidesPackage"), (ProvidesForm{ProvidesKind::Package, false}));
  EXPECT_EQ(provides_kind("ProvidesClass"), (ProvidesForm{ProvidesKind::Class, false}));
  EXPECT_EQ(provides_kind("ProvidesFile"), (ProvidesForm{ProvidesKind::File, false}));
  EXPECT_EQ(provides_kind("ProvidesExplPackage"), (ProvidesForm{ProvidesKind::Package, true}));
  EXPECT_EQ(provides_kind("ProvidesExplClass"), (ProvidesForm{ProvidesKind::Class, true}));
  EXPECT_EQ(provides_kind("ProvidesExplFile"), (ProvidesForm{ProvidesKind::File, true}));
  // The match is on the whole name and is case-sensitive: a trailing star, a bare prefix or an
  // empty name gives no form.
  for (const char* name : {"providespackage", "ProvidesPackage*", "Provides", "", "ProvidesExpl"}) {
    EXPECT_FALSE(provides_kind(name)) << name;
  }
}

// The check is on shape, not on the calendar: three runs of digits with exactly two slashes. Runs
// may have any length of one or more, so "0/0/0" and "123456/7/89012" pass.
TEST(LooksLikeDate, ThreeDigitRunsBetweenSlashes) {
  for (const char* yes : {"2024/01/15", "2024/1/5", "0/0/0", "123456/7/89012"}) {
    EXPECT_TRUE(looks_like_date(yes)) << yes;
  }
  // An empty run fails wherever it stands ("/1/2", "2024//15", "1/2/"), and so does a trailing
  // blank, so callers must split or trim first. The last entry starts with an Arabic-Indic digit
  // one, which shows that only ASCII digits count.
  for (const char* no : {"", "2024-01-15", "1/2/3/4", "1/2", "2024//15", "/1/2", "1/2/",
                         "2024/01/1a", "2024/01/15 ", "\xD9\xA1/2/3"}) {
    EXPECT_FALSE(looks_like_date(no)) << no;
  }
}

// Absent, empty and all-blank input collapse into one absent result, so a caller cannot tell them
// apart afterwards.
TEST(TrimmedNonEmpty, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimmed_non_empty(std::nullopt), kAbsent);
  EXPECT_EQ(trimmed_non_empty(""), kAbsent);
  // The last three bytes are the ideographic space U+3000, so trimming has to decode UTF-8 instead
  // of testing single bytes.
  EXPECT_EQ(trimmed_non_empty(" \n\t\xE3\x80\x80"), kAbsent);
  // The leading no-break space and the final line end go, while the blank between the words stays.
  EXPECT_EQ(trimmed_non_empty("\xC2\xA0 a b\n"), Opt("a b"));
}

struct MetadataCase {
  test::El tree;  // its first Command is read
  // Empty when the command must give no record at all.
  std::optional<PackageMetadata> expected;
};

// The classic commands split one bracket text into date and version and also keep it whole, so an
// empty bracket gives Opt(""). The Expl commands take date, version and description from the brace
// groups after the name, where a blank group counts as absent and the date is not checked for
// slashes. In both forms an empty name group still makes a record, but a missing one does not.
TEST(ReadPackageMetadata, ClassicAndExpl3Forms) {
  // The command is the first thing in each tree, so its name token starts at 0 and ends at its own
  // length, backslash included.
  const TextRange name16{0, 16};  // `\ProvidesPackage`
  const TextRange name14{0, 14};  // `\ProvidesClass`
  // Expected fields run name, date, version, full text or description, range, kind. In "x 1/2/3 v
  // vx v1 v2" the first word is no date, so the date is absent; "v" and "vx" have no digit after
  // the v, so "v1" is the version and "v2" is ignored.
  const MetadataCase cases[] = {
      {root({cmd("\\ProvidesPackage", {brace("foo"), bracket("2024/01/15 v1.2 Foo tools")})}),
       PackageMetadata{"foo", Opt("2024/01/15"), Opt("v1.2"), Opt("2024/01/15 v1.2 Foo tools"),
                       name16, ProvidesKind::Package}},
      {root({cmd("\\ProvidesPackage", {brace("foo")})}),
       PackageMetadata{"foo", kAbsent, kAbsent, kAbsent, name16, ProvidesKind::Package}},
      {root({cmd("\\ProvidesPackage", {brace(" foo "), bracket("")})}),
       PackageMetadata{"foo", kAbsent, kAbsent, Opt(""), name16, ProvidesKind::Package}},
      // The date must be the first word; the version is the first v-digit
      // word that is no date.
      {root({cmd("\\ProvidesPackage", {brace("foo"), bracket("v2 2024/01/15")})}),
       PackageMetadata{"foo", kAbsent, Opt("v2"), Opt("v2 2024/01/15"), name16,
                       ProvidesKind::Package}},
      {root({cmd("\\ProvidesClass", {brace("c"), bracket("2024-01-15 V3 x")})}),
       PackageMetadata{"c", kAbsent, Opt("V3"), Opt("2024-01-15 V3 x"), name14,
                       ProvidesKind::Class}},
      {root({cmd("\\ProvidesClass", {brace("c"), bracket("2024/1/5")})}),
       PackageMetadata{"c", Opt("2024/1/5"), kAbsent, Opt("2024/1/5"), name14,
                       ProvidesKind::Class}},
      {root({cmd("\\ProvidesClass", {brace("c"), bracket("1/2/3/4")})}),
       PackageMetadata{"c", kAbsent, kAbsent, Opt("1/2/3/4"), name14, ProvidesKind::Class}},
      {root({cmd("\\ProvidesClass", {brace("c"), bracket("x 1/2/3 v vx v1 v2")})}),
       PackageMetadata{"c", kAbsent, Opt("v1"), Opt("x 1/2/3 v vx v1 v2"), name14,
                       ProvidesKind::Class}},
      // Words split at any Unicode white space (here a no-break space).
      {root({cmd("\\ProvidesClass", {brace("c"), bracket("1/2/3\xC2\xA0v4")})}),
       PackageMetadata{"c", Opt("1/2/3"), Opt("v4"), Opt("1/2/3\xC2\xA0v4"), name14,
                       ProvidesKind::Class}},
      // A node in the bracket group drops all three details, not the record.
      {root({cmd("\\ProvidesPackage",
                 {brace("foo"), bracket_of({flat("2024/01/15 the "), cmd("\\LaTeX", {brace("")}),
                                            flat(" kit")})})}),
       PackageMetadata{"foo", kAbsent, kAbsent, kAbsent, name16, ProvidesKind::Package}},
      // A comment and a line break are part of the text.
      {root({cmd("\\ProvidesPackage", {brace("foo"), bracket("2024/01/15 % note\nv1")})}),
       PackageMetadata{"foo", Opt("2024/01/15"), Opt("v1"), Opt("2024/01/15 % note\nv1"), name16,
                       ProvidesKind::Package}},
      {root({cmd("\\ProvidesExplPackage",
                 {brace("foo"), brace("2024-01-15"), brace("1.0"), brace("Desc")})}),
       PackageMetadata{
           "foo", Opt("2024-01-15"), Opt("1.0"), Opt("Desc"), {0, 20}, ProvidesKind::Package}},
      {root({cmd("\\ProvidesExplClass", {brace("c"), brace(""), brace(" "), brace("")})}),
       PackageMetadata{"c", kAbsent, kAbsent, kAbsent, {0, 18}, ProvidesKind::Class}},
      // The expl3 form ignores a bracket group, and misses absent arguments.
      {root({cmd("\\ProvidesExplFile", {bracket("1/2/3 v1"), brace("f"), brace(" 2 ")})}),
       PackageMetadata{"f", Opt("2"), kAbsent, kAbsent, {0, 17}, ProvidesKind::File}},
      {root({cmd("\\ProvidesPackage", {brace("")})}),
       PackageMetadata{"", kAbsent, kAbsent, kAbsent, name16, ProvidesKind::Package}},
      {root({cmd("\\ProvidesPackage")}), std::nullopt},
      {root({cmd("\\ProvidesPackage", {bracket("1/2/3")})}), std::nullopt},
      {root({cmd("\\ProvidesPackage", {test::brace_of({cmd("\\x")})})}), std::nullopt},
      {root({cmd("\\providespackage", {brace("foo")})}), std::nullopt},
      {root({cmd("\\NeedsTeXFormat", {brace("foo")})}), std::nullopt},
  };
  for (const MetadataCase& c : cases) {
    ElementTree t(c.tree);
    // The first Command in preorder is the outer one, so a command nested in an argument, such as
    // `\LaTeX` above, is not the one read.
    EXPECT_EQ(read_package_metadata(t.command()), c.expected) << t.notation();
  }
}

// The Command node starts at its leading comments, before the control word, so a range taken from
// the node would begin at 2 instead of at the name.
TEST(ReadPackageMetadata, RangeIsTheNameTokenWhereverItIs) {
  // "x %c\n\ProvidesFile{f}" with leading comments inside the Command node.
  ElementTree t(
      root({flat("x "),
            test::node(syntax::SyntaxKind::Command,
                       {test::node(syntax::SyntaxKind::LeadingComments, {flat("%c\n")}),
                        tok(syntax::SyntaxKind::ControlWord, "\\ProvidesFile"), brace("f")})}));
  auto meta = read_package_metadata(t.command());
  ASSERT_TRUE(meta);
  // "x " takes 2 bytes and "%c\n" 3, so the name starts at 5; `\ProvidesFile` has 13 bytes and
  // ends at 18.
  EXPECT_EQ(meta->range, (TextRange{5, 18}));
  EXPECT_EQ(meta->kind, ProvidesKind::File);
}

// Blanks, the comment and the line break inside the brackets come back unchanged, and the second
// bracket group is ignored. A group that holds a node yields nothing, not a partial text.
TEST(OptionalArgumentText, FirstBracketGroupVerbatim) {
  ElementTree t(root({cmd("\\x", {brace("a"), bracket(" p %c\n q "), bracket("r")}),
                      cmd("\\y", {bracket_of({cmd("\\z")})}), cmd("\\w", {brace("b")})}));
  EXPECT_EQ(optional_argument_text(t.command(0)), std::optional<base::String>(" p %c\n q "));
  EXPECT_EQ(optional_argument_text(t.command(1)), std::nullopt);
  // Index 3 is `\w`, because preorder also counts the `\z` nested inside `\y` as number 2.
  EXPECT_EQ(optional_argument_text(t.command(3)), std::nullopt);
}

// An absent name still comes with a record: it stands for the star form, a missing argument or an
// argument that holds a node. Only a different command name gives no record. An empty group is a
// present, empty name.
TEST(ReadDeclaredOption, NameAndStarForm) {
  struct Case {
    test::El tree;  // its first Command is read
    std::optional<DeclaredOption> expected;
  };
  const TextRange name{0, 14};  // `\DeclareOption`
  // Most trees wrap the command in a paragraph because the star is its sibling, not its child, so
  // the reader has to look past the node it is given. Blanks and a comment may come between the
  // two.
  const Case cases[] = {
      {root({par({cmd("\\DeclareOption", {brace("final"), brace("\\x")})})}),
       DeclaredOption{Opt("final"), name}},
      {root({par({cmd("\\DeclareOption", {brace(" draft ")})})}),
       DeclaredOption{Opt("draft"), name}},
      {root({par({cmd("\\DeclareOption", {brace("")})})}), DeclaredOption{Opt(""), name}},
      // `\DeclareOption*{...}`: the star is a word after the Command node.
      {root({par({cmd("\\DeclareOption"), test::word("*"), brace("x")})}),
       DeclaredOption{kAbsent, name}},
      {root({par({cmd("\\DeclareOption"), flat(" "), test::word("*"), brace("x")})}),
       DeclaredOption{kAbsent, name}},
      {root({par(
           {cmd("\\DeclareOption"), tok(syntax::SyntaxKind::Comment, "%c"), test::word("*")})}),
       DeclaredOption{kAbsent, name}},
      // A line end, a longer word, a node or the end of the parent is no star.
      {root({par({cmd("\\DeclareOption"), flat(" \n"), test::word("*"), brace("x")})}),
       DeclaredOption{kAbsent, name}},
      {root({par({cmd("\\DeclareOption", {brace("a")}), flat("\n*")})}),
       DeclaredOption{Opt("a"), name}},
      {root({par({cmd("\\DeclareOption", {brace("a")}), flat("**")})}),
       DeclaredOption{Opt("a"), name}},
      {root({par({cmd("\\DeclareOption", {brace("a")}), cmd("\\relax"), flat("*")})}),
       DeclaredOption{Opt("a"), name}},
      {root({cmd("\\DeclareOption")}), DeclaredOption{kAbsent, name}},
      {root({cmd("\\DeclareOption", {test::brace_of({cmd("\\x")})})}),
       DeclaredOption{kAbsent, name}},
      {root({cmd("\\DeclareOptionX", {brace("a")})}), std::nullopt},
      {root({cmd("\\declareoption", {brace("a")})}), std::nullopt},
  };
  for (const Case& c : cases) {
    ElementTree t(c.tree);
    EXPECT_EQ(read_declared_option(t.command()), c.expected) << t.notation();
  }
}

// The date is trimmed but not checked, so "not a date" is kept, unlike in the classic
// `\Provides...` commands. A blank bracket, or one holding a node, leaves the date absent, while a
// missing format group gives no record.
TEST(ReadFormatRequirement, FormatAndDate) {
  struct Case {
    test::El tree;
    std::optional<FormatRequirement> expected;
  };
  const TextRange name{0, 15};  // `\NeedsTeXFormat`
  const Case cases[] = {
      {root({cmd("\\NeedsTeXFormat", {brace("LaTeX2e"), bracket("1995/12/01")})}),
       FormatRequirement{"LaTeX2e", Opt("1995/12/01"), name}},
      {root({cmd("\\NeedsTeXFormat", {brace(" LaTeX2e "), bracket(" ")})}),
       FormatRequirement{"LaTeX2e", kAbsent, name}},
      {root({cmd("\\NeedsTeXFormat", {brace("LaTeX2e"), bracket(" not a date ")})}),
       FormatRequirement{"LaTeX2e", Opt("not a date"), name}},
      {root({cmd("\\NeedsTeXFormat", {brace("LaTeX2e"), bracket_of({cmd("\\x")})})}),
       FormatRequirement{"LaTeX2e", kAbsent, name}},
      {root({cmd("\\NeedsTeXFormat", {brace("")})}), FormatRequirement{"", kAbsent, name}},
      {root({cmd("\\NeedsTeXFormat", {bracket("1995/12/01")})}), std::nullopt},
      {root({cmd("\\NeedsTeXFormat")}), std::nullopt},
      {root({cmd("\\ProvidesPackage", {brace("LaTeX2e")})}), std::nullopt},
  };
  for (const Case& c : cases) {
    ElementTree t(c.tree);
    EXPECT_EQ(read_format_requirement(t.command()), c.expected) << t.notation();
  }
}

}  // namespace
}  // namespace quorlix::semantic
