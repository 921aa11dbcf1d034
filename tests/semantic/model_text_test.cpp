// The semantic model of parsed texts: the same rules as model_test.cpp, on
// the trees the grammar really builds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/parse_pass.h"
#include "semantic/model.h"
#include "semantic/notation.h"

namespace quorlix::semantic {
namespace {

using base::SmallString;
using base::TextRange;
using test::find_range;

// A parsed document with a view on its tree.
struct Parsed {
  // Parses the text and computes its model at once. The initializers run in the order in which the
  // members are declared: the view needs the root of the document, and the model needs the view.
  explicit Parsed(std::string_view text)
      : document(parser::parse_pass(text, parser::VerbatimDefinitions{}, false, false)),
        view(document.root),
        model(semantic_model(view.root())) {}
  // Rendered on demand for failure messages, since a wrong record often comes from a tree of
  // another shape than expected.
  std::string tree() const { return test::render(view.root()); }

  // Must stay the first member: moving it below the view or the model would make them read a
  // document that is not constructed yet.
  ParsedDocument document;
  base::TreeView view;
  SemanticModel model;
};

// The part of a label that the table below compares. It leaves out the referenced flag, which the
// test on resolution covers.
struct Named {
  std::string name;
  TextRange range;
  TextRange name_range;
  friend bool operator==(const Named&, const Named&) = default;
};

// Keeps the order of the model, so a comparison with the result also checks document order.
std::vector<Named> labels(const SemanticModel& m) {
  std::vector<Named> out;
  for (const auto& l : m.labels) out.push_back({std::string(l.name.view()), l.range, l.name_range});
  return out;
}

// Found by gtest through the namespace of Named, and prints the command range before the name
// range.
void PrintTo(const Named& n, std::ostream* os) {
  *os << '"' << n.name << "\" [" << n.range.start << ',' << n.range.end << ") ["
      << n.name_range.start << ',' << n.name_range.end << ')';
}

// An empty list means no label: the argument is blank or absent, it holds a command, as in a\b, or
// the name differs in case.
TEST(SemanticModelOfText, Labels) {
  struct Case {
    const char* text;
    std::vector<Named> expected;
  };
  // In the case with accents the command starts at 2 and its argument at 9. The no-break space
  // takes two bytes, so the name covers 11 to 16: two bytes, one for t, and two more. The newline
  // and the brace bring the end to 18.
  const Case cases[] = {
      {"\\label{ sec:intro }", {{"sec:intro", {0, 19}, {8, 17}}}},
      {"\\label{}", {}},
      {"\\label{  }", {}},
      {"\\label and text", {}},
      {"\\label{a\\b}", {}},
      {"\\Label{a}", {}},
      // Commands inside arguments are visited, after the command around them.
      {"\\section{Intro\\label{sec}}\\label{b}",
       {{"sec", {14, 25}, {21, 24}}, {"b", {26, 35}, {33, 34}}}},
      // A comment run before the command belongs to its node and its range.
      {"%c\n\\label{a}", {{"a", {0, 12}, {10, 11}}}},
      // Multi-byte names, Unicode white space around them.
      {"x \\label{\xC2\xA0\xC3\xA9t\xC3\xA9\n}", {{"\xC3\xA9t\xC3\xA9", {2, 18}, {11, 16}}}},
      // Brackets are never brace arguments.
      {"\\label[o]{a}{b}", {{"a", {0, 12}, {10, 11}}}},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(labels(p.model), c.expected) << c.text << "\n" << p.tree();
  }
}

// Mixes a command that takes one name with commands that take lists, and puts the only label after
// the references to it.
TEST(SemanticModelOfText, ReferencesAndResolution) {
  const std::string text = "\\ref{a,b} \\cref{a, b,,c}\n\\label{b} \\Cref{ \xC3\xBC }";
  Parsed p(text);
  const auto& r = p.model.references;
  // One from \ref, three from \cref, where the empty piece is dropped, and one from \Cref. The
  // check is fatal because fixed indices follow.
  ASSERT_EQ(r.size(), 5u) << p.tree();
  const TextRange ref{0, 9}, cref{10, 24};
  EXPECT_EQ(r[0].name.view(), "a,b");
  EXPECT_EQ(r[0].range, ref);
  EXPECT_EQ(r[0].name_range, (TextRange{5, 8}));
  EXPECT_EQ(r[0].kind, ReferenceKind::Ref);
  const char* keys[] = {"a", "b", "c"};
  const TextRange key_ranges[] = {{16, 17}, {19, 20}, {22, 23}};
  // The three keys sit at indices 1 to 3 and share the range of \cref; only their name ranges
  // differ.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[1 + i].name.view(), keys[i]);
    EXPECT_EQ(r[1 + i].range, cref);
    EXPECT_EQ(r[1 + i].name_range, key_ranges[i]);
    EXPECT_EQ(r[1 + i].kind, ReferenceKind::CRef);
  }
  EXPECT_EQ(r[4].name.view(), "\xC3\xBC");
  EXPECT_EQ(r[4].kind, ReferenceKind::CapitalCRef);
  EXPECT_EQ(r[4].range, find_range(text, "\\Cref{ \xC3\xBC }"));
  // The letter occurs once in the text, so the search gives its two bytes without the blanks
  // around it.
  EXPECT_EQ(r[4].name_range, find_range(text, "\xC3\xBC"));
  // Only `b` has a label.
  EXPECT_FALSE(r[0].resolved);
  // The first reference above stays unresolved although it contains b, because \ref looks for a
  // label named a,b as a whole.
  EXPECT_FALSE(r[1].resolved);
  EXPECT_TRUE(r[2].resolved);
  EXPECT_FALSE(r[3].resolved);
  ASSERT_EQ(p.model.labels.size(), 1u);
  EXPECT_TRUE(p.model.labels[0].referenced);
}

// The blank line starts a new paragraph, so the last citation also shows that the order holds
// across paragraphs. \Supercite leaves no record.
TEST(SemanticModelOfText, Citations) {
  const std::string text =
      "\\citep[p.~3]{a, b} \\Citeauthor{k} \\Supercite{s} \\nocite{*,x}\n\n\\cite{*}";
  Parsed p(text);
  // Strings in pairs replace the records here because gtest can print them without help.
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& c : p.model.citations) {
    got.emplace_back(std::string(c.command.view()), std::string(c.key.view()));
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"citep", "a"},
                                                                   {"citep", "b"},
                                                                   {"Citeauthor", "k"},
                                                                   {"nocite", "*"},
                                                                   {"nocite", "x"},
                                                                   {"cite", "*"}}))
      << p.tree();
  // The comparison above does not stop the test when it fails, so the count is checked again
  // before indexing.
  ASSERT_EQ(p.model.citations.size(), 6u);
  EXPECT_EQ(p.model.citations[0].range, (TextRange{0, 18}));
  EXPECT_EQ(p.model.citations[1].key_range, (TextRange{16, 17}));
  const TextRange nocite = find_range(text, "\\nocite{*,x}");
  // The text \nocite{ takes eight bytes, which puts the star at 8 and x at 10 from the start of
  // the command.
  EXPECT_EQ(p.model.citations[3].key_range, (TextRange{nocite.start + 8, nocite.start + 9}));
  EXPECT_EQ(p.model.citations[4].key_range, (TextRange{nocite.start + 10, nocite.start + 11}));
  // Neither the star in a list with x nor the one in \cite sets the flag; that takes a \nocite
  // with nothing but the star.
  EXPECT_FALSE(p.model.cites_all);
  for (const char* all : {"\\nocite{*}", "\\nocite{ * }"}) {
    Parsed q(all);
    EXPECT_TRUE(q.model.cites_all) << all;
    EXPECT_TRUE(q.model.citations.empty()) << all;
  }
}

// The bracket is part of the range but not a name: 11 bytes of command word and 8 of bracket put
// the brace at 19 and ab at 20 to 22. The range then ends at 23, before {AB}.
TEST(SemanticModelOfText, GlossaryEntriesAndColors) {
  const std::string text = "\\newacronym[sort=x]{ab}{AB}{A B}\n\\colorlet{light}{red!20}";
  Parsed p(text);
  ASSERT_EQ(p.model.glossary_entries.size(), 1u) << p.tree();
  EXPECT_EQ(p.model.glossary_entries[0].name.view(), "ab");
  EXPECT_EQ(p.model.glossary_entries[0].kind, GlossaryEntryKind::Acronym);
  EXPECT_EQ(p.model.glossary_entries[0].range, (TextRange{0, 23}));
  EXPECT_EQ(p.model.glossary_entries[0].name_range, (TextRange{20, 22}));
  ASSERT_EQ(p.model.colors.size(), 1u);
  EXPECT_EQ(p.model.colors[0].name.view(), "light");
  EXPECT_EQ(p.model.colors[0].kind, ColorDefinitionKind::ColorLet);
  // The first line has 32 bytes and a newline, so the command starts at 33. The nine bytes of
  // \colorlet and the brace put the name at 43.
  EXPECT_EQ(p.model.colors[0].range, (TextRange{33, 49}));
  EXPECT_EQ(p.model.colors[0].name_range, (TextRange{43, 48}));
}

// Of the two \ProvidesPackage lines only the first counts. The starred options differ in what
// stands before the star: nothing, a blank or a line break.
TEST(SemanticModelOfText, PackageSources) {
  const std::string text =
      "\\NeedsTeXFormat{LaTeX2e}[1995/12/01]\n"
      "\\ProvidesPackage{foo}[2024/01/15 v1.2 Foo tools]\n"
      "\\ProvidesPackage{bar}\n"
      "\\DeclareOption{final}{\\x}\n"
      "\\DeclareOption*{\\y}\n"
      "\\DeclareOption *{\\y}\n"
      "\\DeclareOption\n*{\\y}\n";
  Parsed p(text);
  ASSERT_TRUE(p.model.format_requirement) << p.tree();
  // The range has the 15 bytes of the command word only, although the name and date come from the
  // arguments after it.
  EXPECT_EQ(*p.model.format_requirement,
            (FormatRequirement{"LaTeX2e", SmallString("1995/12/01"), {0, 15}}));
  ASSERT_TRUE(p.model.package_metadata);
  // The description is the whole bracket text, so it repeats the date and version that are also
  // given separately.
  EXPECT_EQ(*p.model.package_metadata,
            (PackageMetadata{"foo", SmallString("2024/01/15"), SmallString("v1.2"),
                             SmallString("2024/01/15 v1.2 Foo tools"),
                             find_range(text, "\\ProvidesPackage"), ProvidesKind::Package}));
  // Converted to standard strings so that gtest can print them; an option declared with a star has
  // no name and becomes nullopt.
  std::vector<std::optional<std::string>> names;
  for (const auto& o : p.model.declared_options) {
    names.push_back(o.name ? std::optional<std::string>(std::string(o.name->view()))
                           : std::nullopt);
  }
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"final", std::nullopt, std::nullopt,
                                                            std::nullopt}));
  ASSERT_EQ(p.model.declared_options.size(), 4u);
  EXPECT_EQ(p.model.declared_options[0].range, find_range(text, "\\DeclareOption"));
}

// Date and version are read from the front of the bracket text, and the description keeps that
// text as written.
TEST(SemanticModelOfText, PackageMetadataForms) {
  using Opt = std::optional<SmallString>;
  struct Case {
    const char* text;
    Opt date, version, description;
  };
  // An empty bracket gives an empty description, a missing one gives none. After v2 the date is no
  // longer looked for, and a command in the bracket discards the three values together. A comment
  // is skipped when looking for the version but stays in the description. \ProvidesExplPackage
  // takes its values from separate groups instead.
  const Case cases[] = {
      {"\\ProvidesPackage{foo}[2024/01/15 v1.2 Foo tools]", Opt("2024/01/15"), Opt("v1.2"),
       Opt("2024/01/15 v1.2 Foo tools")},
      {"\\ProvidesPackage{foo}", std::nullopt, std::nullopt, std::nullopt},
      {"\\ProvidesPackage{foo}[]", std::nullopt, std::nullopt, Opt("")},
      {"\\ProvidesPackage{foo}[v2 2024/01/15]", std::nullopt, Opt("v2"), Opt("v2 2024/01/15")},
      {"\\ProvidesPackage{foo}[2024/01/15 the \\LaTeX{} kit]", std::nullopt, std::nullopt,
       std::nullopt},
      {"\\ProvidesPackage{foo}[2024/01/15 % note\nv1]", Opt("2024/01/15"), Opt("v1"),
       Opt("2024/01/15 % note\nv1")},
      {"\\ProvidesExplPackage{foo}{2024-01-15}{1.0}{Desc}", Opt("2024-01-15"), Opt("1.0"),
       Opt("Desc")},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    // Fatal because the value is dereferenced next; a failure here ends the test, and the
    // remaining cases do not run.
    ASSERT_TRUE(p.model.package_metadata) << c.text << "\n" << p.tree();
    const PackageMetadata& m = *p.model.package_metadata;
    EXPECT_EQ(m.name.view(), "foo") << c.text;
    EXPECT_EQ(m.date, c.date) << c.text;
    EXPECT_EQ(m.version, c.version) << c.text;
    EXPECT_EQ(m.description, c.description) << c.text;
    // Each text begins with its command, so the range has to start at 0.
    EXPECT_EQ(m.range.start, 0u);
  }
}

}  // namespace
}  // namespace quorlix::semantic
