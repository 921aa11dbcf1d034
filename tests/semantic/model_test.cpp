/*
 * Checks semantic_model on syntax trees put together by hand, so the expected records do not
 * depend on what a parser builds. A test describes a document as nested elements, turns it into an
 * ElementTree, passes the root through model_of and compares the recorded labels, references,
 * citations, glossary entries, colors and package facts with literal records. Expected ranges are
 * byte offsets into the text of the tree, either written as numbers or located with find_range.
 * The first tests call split_key_list and the name classifiers directly, and the last one alters a
 * model one place at a time to check semantic_model_equal.
 */
#include "semantic/model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "semantic/notation.h"

namespace quorlix::base {
// Readable failure output for the records compared below.
static std::ostream& operator<<(std::ostream& os, TextRange r) {
  // The end is one past the last byte, so {8, 17} prints as [8,17) and covers nine bytes. The
  // operator lives in the namespace of TextRange so that argument-dependent lookup finds it from
  // the PrintTo functions below.
  return os << '[' << r.start << ',' << r.end << ')';
}
}  // namespace quorlix::base

namespace quorlix::semantic {
// gtest finds PrintTo by argument-dependent lookup, so these overloads must stay in the namespace
// of the records and outside the unnamed namespace. Without them a failed comparison would fall
// back to gtest's generic output.
static void PrintTo(const KeyPiece& p, std::ostream* os) {
  *os << '"' << p.key.view() << '"' << p.range;
}
// The first range is that of the command, the second that of the name inside it. The suffix
// appears only when the flag is set, so two labels that differ just in that flag still print
// differently.
static void PrintTo(const LabelDefinition& l, std::ostream* os) {
  *os << '"' << l.name.view() << '"' << l.range << l.name_range << (l.referenced ? " ref" : "");
}
// The kind is printed as its number, because a scoped enum has no stream output of its own.
static void PrintTo(const LabelReference& r, std::ostream* os) {
  *os << '"' << r.name.view() << '"' << r.range << r.name_range << " kind " << int(r.kind)
      << (r.resolved ? " resolved" : "");
}
static void PrintTo(const Citation& c, std::ostream* os) {
  *os << c.command.view() << " \"" << c.key.view() << '"' << c.range << c.key_range;
}
static void PrintTo(const GlossaryEntry& g, std::ostream* os) {
  *os << '"' << g.name.view() << '"' << g.range << g.name_range << " kind " << int(g.kind);
}
static void PrintTo(const ColorDefinition& c, std::ostream* os) {
  *os << '"' << c.name.view() << '"' << c.range << c.name_range << " kind " << int(c.kind);
}

namespace {

using base::SmallString;
using base::TextRange;
using test::brace;
using test::brace_of;
using test::bracket;
using test::cmd;
using test::ElementTree;
using test::find_range;
using test::flat;
using test::par;
using test::root;
using test::tok;

// Copies the result into a std::vector, so that it can be compared with a literal list. start is
// the document offset of the first byte of text and is what makes the returned ranges absolute;
// split says whether commas separate keys.
std::vector<KeyPiece> pieces(std::string_view text, std::uint32_t start, bool split) {
  base::Vec<KeyPiece> got = split_key_list(text, start, split);
  return {got.begin(), got.end()};
}

// A piece never includes the blanks around it, and a piece that is blank after trimming is dropped
// instead of being returned empty.
TEST(SplitKeyList, TrimmedPiecesWithAbsoluteRanges) {
  // The blank sits at offset 7, so the nine bytes of the name run from 8 to 17.
  EXPECT_EQ(pieces(" sec:intro ", 7, false), (std::vector<KeyPiece>{{"sec:intro", {8, 17}}}));
  // Without splitting, the comma is an ordinary part of the key.
  EXPECT_EQ(pieces("a,b", 0, false), (std::vector<KeyPiece>{{"a,b", {0, 3}}}));
  EXPECT_EQ(pieces("  ", 5, false), std::vector<KeyPiece>{});
  EXPECT_EQ(pieces("", 5, true), std::vector<KeyPiece>{});
  // Starting at 10, the commas are at 11, 14 and 15 and the blank at 12. The empty piece between
  // 14 and 15 vanishes, but its comma still counts, which puts c at 16.
  EXPECT_EQ(pieces("a, b,,c", 10, true),
            (std::vector<KeyPiece>{{"a", {10, 11}}, {"b", {13, 14}}, {"c", {16, 17}}}));
  EXPECT_EQ(pieces(",, ,", 0, true), std::vector<KeyPiece>{});
  // Line breaks trim like blanks: the comma is at 3 and the newline at 4, so y starts at 5.
  EXPECT_EQ(pieces(" x ,\ny", 0, true), (std::vector<KeyPiece>{{"x", {1, 2}}, {"y", {5, 6}}}));
  // Offsets are bytes; no-break spaces (two bytes) trim like blanks.
  EXPECT_EQ(pieces("\xC3\xA9,\xC2\xA0\xC3\xBC\xC2\xA0", 100, true),
            (std::vector<KeyPiece>{{"\xC3\xA9", {100, 102}}, {"\xC3\xBC", {105, 107}}}));
  // An ideographic space takes three bytes in UTF-8, so the key starts at 3, not at 1.
  EXPECT_EQ(pieces("\xE3\x80\x80k\xE3\x80\x80", 0, false),
            (std::vector<KeyPiece>{{"k", {3, 4}}}));  // ideographic spaces
}

// Names are passed without the backslash and matched exactly, including case. The result is either
// a kind or empty, which is why it can be compared with a kind and also tested as a condition.
TEST(Classifiers, ReferenceAndGlossaryEntryKinds) {
  const std::pair<const char*, ReferenceKind> refs[] = {
      {"ref", ReferenceKind::Ref},          {"pageref", ReferenceKind::PageRef},
      {"eqref", ReferenceKind::EqRef},      {"autoref", ReferenceKind::AutoRef},
      {"nameref", ReferenceKind::NameRef},  {"cref", ReferenceKind::CRef},
      {"Cref", ReferenceKind::CapitalCRef}, {"vref", ReferenceKind::VRef},
      {"Vref", ReferenceKind::CapitalVRef}, {"cpageref", ReferenceKind::CPageRef}};
  for (auto [name, kind] : refs) EXPECT_EQ(reference_kind(name), kind) << name;
  // Near misses: a capital form that has no kind, an extra letter, the empty name, and a command
  // that defines instead of refers.
  for (const char* name : {"Ref", "refs", "", "Cpageref", "label"}) {
    EXPECT_FALSE(reference_kind(name)) << name;
  }
  // The long and provide variants share one kind with the plain entry command; only acronyms and
  // abbreviations are told apart.
  const std::pair<const char*, GlossaryEntryKind> entries[] = {
      {"newglossaryentry", GlossaryEntryKind::Entry},
      {"longnewglossaryentry", GlossaryEntryKind::Entry},
      {"provideglossaryentry", GlossaryEntryKind::Entry},
      {"longprovideglossaryentry", GlossaryEntryKind::Entry},
      {"newacronym", GlossaryEntryKind::Acronym},
      {"newabbreviation", GlossaryEntryKind::Abbreviation}};
  for (auto [name, kind] : entries) EXPECT_EQ(glossary_entry_kind(name), kind) << name;
  // A known name cut short, as in newglossary, must not match, and neither must one in other
  // capitals.
  for (const char* name : {"NewAcronym", "newglossary", "gls"}) {
    EXPECT_FALSE(glossary_entry_kind(name)) << name;
  }
}

TEST(Classifiers, CitationCommands) {
  // The star belongs to the name here, so cite* has to be recognized as a name of its own.
  for (const char* yes :
       {"cite",      "citep",     "citeauthor", "Cite",      "Citeauthor",   "cite*",
        "nocite",    "footcite",  "textcite",   "Textcite",  "autocite",     "Autocite",
        "fullcite",  "notecite",  "Notecite",   "parencite", "Parencite",    "smartcite",
        "Smartcite", "supercite", "pnotecite",  "fnotecite", "footcitetext", "footfullcite"}) {
    EXPECT_TRUE(is_citation_command(yes)) << yes;
  }
  // Capital forms are accepted one by one, not by a general rule: Textcite and Smartcite count as
  // citations, while Supercite and Footcite do not.
  for (const char* no :
       {"cit", "CITE", "Supercite", "Nocite", "Footcite", "footcites", "", "xcite", "Fullcite"}) {
    EXPECT_FALSE(is_citation_command(no)) << no;
  }
}

TEST(Classifiers, GlossaryReferenceCommands) {
  // Three capitalizations exist side by side for some commands, such as gls, Gls and GLS, and the
  // plural suffix stays in lower case even after capitals, as in GLSpl.
  for (const char* yes : {"gls",
                          "Gls",
                          "GLS",
                          "glspl",
                          "Glspl",
                          "GLSpl",
                          "glstext",
                          "Glstext",
                          "glsfirst",
                          "Glsfirst",
                          "glsplural",
                          "Glsplural",
                          "glsfirstplural",
                          "Glsfirstplural",
                          "glsdesc",
                          "Glsdesc",
                          "glsname",
                          "Glsname",
                          "glssymbol",
                          "Glssymbol",
                          "glslink",
                          "glsdisp",
                          "glsadd",
                          "glsxtrshort",
                          "Glsxtrshort",
                          "glsxtrlong",
                          "Glsxtrlong",
                          "glsxtrfull",
                          "Glsxtrfull",
                          "acrlong",
                          "acrfull",
                          "acrshort",
                          "acrlongpl",
                          "acrfullpl",
                          "acrshortpl",
                          "Acrshortpl",
                          "ACRlong",
                          "ACRfullpl"}) {
    EXPECT_TRUE(is_glossary_reference_command(yes)) << yes;
  }
  // These guard against loose matching of prefix, form and suffix: acr lacks a form, acrlongx and
  // Acrlongpls carry extra letters, aCrlong and GLSPL mix case in a way that is not accepted, and
  // Glslink has no capital form although glslink counts.
  for (const char* no : {"acrlongx", "ac", "acr", "", "ACRLONG", "Acrlongpls", "aCrlong", "GLSPL",
                         "glsadds", "Glslink"}) {
    EXPECT_FALSE(is_glossary_reference_command(no)) << no;
  }
}

// Each call computes a new model, so a test can change one result without touching another taken
// from the same tree.
SemanticModel model_of(const ElementTree& t) { return semantic_model(t.root()); }

// A label is recorded only if its first brace argument is plain text that is not blank after
// trimming. An empty expected list means that the command must leave no record at all.
TEST(SemanticModel, LabelNameAndRanges) {
  struct Case {
    test::El tree;
    std::vector<LabelDefinition> expected;
  };
  // "\label{ sec:intro }": the name range covers the nine bytes of the name.
  const Case cases[] = {
      {root({par({cmd("\\label", {brace(" sec:intro ")})})}),
       {{"sec:intro", {0, 19}, {8, 17}, false}}},
      // Multi-byte and Unicode white space: "\label{\u00A0é\n}x".
      {root({par({cmd("\\label", {brace("\xC2\xA0\xC3\xA9\n")}), flat("x")})}),
       {{"\xC3\xA9", {0, 13}, {9, 11}, false}}},
      // Only the first brace argument counts, brackets not at all:
      // "\label[o]{a}{b}".
      {root({cmd("\\label", {bracket("o"), brace("a"), brace("b")})}),
       {{"a", {0, 12}, {10, 11}, false}}},
      {root({cmd("\\label", {brace("")})}), {}},
      {root({cmd("\\label", {brace("  ")})}), {}},
      {root({cmd("\\label")}), {}},
      {root({cmd("\\label", {brace_of({flat("a"), cmd("\\b")})})}), {}},
      {root({cmd("\\Label", {brace("a")})}), {}},
  };
  // In the bracket case the command range ends at 12, after the six bytes of the command word and
  // three bytes each for [o] and {a}; the group {b} lies outside it.
  for (const Case& c : cases) {
    ElementTree t(c.tree);
    SemanticModel m = model_of(t);
    // The labels are copied into a std::vector so that both sides have the same type. The notation
    // of the tree is added because the failing case has no other name.
    EXPECT_EQ(std::vector<LabelDefinition>(m.labels.begin(), m.labels.end()), c.expected)
        << t.notation();
  }
}

// A label must be found at whatever depth it sits, even within the argument of a command that is
// itself recorded or examined by the model.
TEST(SemanticModel, CommandsInsideArgumentsAreVisitedInDocumentOrder) {
  // "\section{Intro\label{sec}}\label{b}\ref{\label{c}}"
  ElementTree t(root({par(
      {cmd("\\section", {brace_of({flat("Intro"), cmd("\\label", {brace("sec")})})}),
       cmd("\\label", {brace("b")}), cmd("\\ref", {brace_of({cmd("\\label", {brace("c")})})})})}));
  const std::string src = t.text();
  SemanticModel m = model_of(t);
  // This check is fatal because the lines after it index the list.
  ASSERT_EQ(m.labels.size(), 3u);
  EXPECT_EQ(m.labels[0].name.view(), "sec");
  // The text before the inner command is \section{ with nine bytes and Intro with five, hence 14.
  // Its own \label{ takes seven more, so the name starts at 21.
  EXPECT_EQ(m.labels[0].range, (TextRange{14, 25}));
  EXPECT_EQ(m.labels[0].name_range, (TextRange{21, 24}));
  EXPECT_EQ(m.labels[1].name.view(), "b");
  EXPECT_EQ(m.labels[2].name.view(), "c");
  // Searching for the key with its braces avoids hitting the c in \section; adding one steps over
  // the brace.
  EXPECT_EQ(m.labels[2].name_range.start, find_range(src, "{c}").start + 1);
  // The reference holds a node, so it records nothing.
  EXPECT_TRUE(m.references.empty());
}

// Shows which commands take a list: \ref keeps a,b as one name, while \cref yields one reference
// per key. An empty argument, as in \eqref{}, yields none.
TEST(SemanticModel, ReferenceKeysAndRanges) {
  // "\ref{a,b} \cref{a, b,,c} \Cref{ é } \eqref{}"
  ElementTree t(root(
      {par({cmd("\\ref", {brace("a,b")}), flat(" "), cmd("\\cref", {brace("a, b,,c")}), flat(" "),
            cmd("\\Cref", {brace(" \xC3\xA9 ")}), flat(" "), cmd("\\eqref", {brace("")})})}));
  const std::string src = t.text();
  // The offsets below are written as numbers, so the test stops here if the helper ever renders
  // the elements differently.
  ASSERT_EQ(src, "\\ref{a,b} \\cref{a, b,,c} \\Cref{ \xC3\xA9 } \\eqref{}");
  SemanticModel m = model_of(t);
  // References from one list share the range of their command and differ only in the name range.
  const TextRange ref{0, 9}, cref{10, 24}, capital{25, 36};
  // There is no label in this document, so each reference stays unresolved. The accented key takes
  // two bytes, from 32 to 34, after the blank at 31.
  const std::vector<LabelReference> expected = {
      {ref, {5, 8}, "a,b", ReferenceKind::Ref, false},
      {cref, {16, 17}, "a", ReferenceKind::CRef, false},
      {cref, {19, 20}, "b", ReferenceKind::CRef, false},
      {cref, {22, 23}, "c", ReferenceKind::CRef, false},
      {capital, {32, 34}, "\xC3\xA9", ReferenceKind::CapitalCRef, false},
  };
  EXPECT_EQ(std::vector<LabelReference>(m.references.begin(), m.references.end()), expected);
}

// Matching works by exact name, in both directions and regardless of position: \cref{z,x} comes
// before the label z and still resolves.
TEST(SemanticModel, ResolvesReferencesAgainstLabelsOfTheFile) {
  ElementTree t(root(
      {par({cmd("\\label", {brace("x")}), cmd("\\ref", {brace("x")}), cmd("\\label", {brace("x")}),
            cmd("\\ref", {brace("y")}), cmd("\\label", {brace("X")}), cmd("\\cref", {brace("z,x")}),
            cmd("\\label", {brace("z")}), cmd("\\label", {brace("w")})})}));
  SemanticModel m = model_of(t);
  std::vector<std::pair<std::string, bool>> labels, refs;
  for (const auto& l : m.labels) labels.emplace_back(std::string(l.name.view()), l.referenced);
  for (const auto& r : m.references) refs.emplace_back(std::string(r.name.view()), r.resolved);
  // Both labels named x are marked, since a duplicate does not hide the other one. X stays
  // unmarked because case matters, and w because nothing refers to it.
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, bool>>{
                        {"x", true}, {"x", true}, {"X", false}, {"z", true}, {"w", false}}));
  EXPECT_EQ(refs, (std::vector<std::pair<std::string, bool>>{
                      {"x", true}, {"y", false}, {"z", true}, {"x", true}}));
}

TEST(SemanticModel, ResolutionMatchesEveryPairOfNames) {
  // Many labels and references over a small pool of names, duplicates and
  // lists included; the expected flags compare every reference with every
  // label.
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed gives the same document on each run. The unsigned product
  // wraps by definition, and the upper 16 bits are used because the low bits of such a generator
  // repeat after few steps.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  test::El doc = root({});
  std::vector<std::string> label_names, reference_names;
  for (int i = 0; i < 400; ++i) {
    // With 200 possible names and 400 commands, both repeated names and names present on one side
    // only are to be expected. Both names are drawn before the switch, even where b goes unused.
    std::string a = "k" + std::to_string(next() % 200);
    std::string b = "k" + std::to_string(next() % 200);
    switch (next() % 3) {
      case 0:
        doc.children.push_back(cmd("\\label", {brace(a)}));
        label_names.push_back(a);
        break;
      case 1:
        doc.children.push_back(cmd("\\ref", {brace(a)}));
        reference_names.push_back(a);
        break;
      // The blank after the comma makes the list depend on trimming as well. Both names are
      // expected as separate references, in the order written, even when they are equal.
      default:
        doc.children.push_back(cmd("\\cref", {brace(a + ", " + b)}));
        reference_names.push_back(a);
        reference_names.push_back(b);
        break;
    }
  }
  ElementTree t(doc);
  SemanticModel m = model_of(t);
  // The loops below pair the records with the names by index, which needs equal counts and
  // document order on both sides.
  ASSERT_EQ(m.labels.size(), label_names.size());
  ASSERT_EQ(m.references.size(), reference_names.size());
  int referenced_count = 0, resolved_count = 0;
  for (std::size_t i = 0; i < label_names.size(); ++i) {
    bool referenced = false;
    // The plain comparison of all pairs is slow but obvious, which makes it a suitable yardstick
    // for the result of the model.
    for (const std::string& r : reference_names) referenced = referenced || r == label_names[i];
    EXPECT_EQ(m.labels[i].referenced, referenced) << label_names[i];
    referenced_count += referenced;
  }
  for (std::size_t i = 0; i < reference_names.size(); ++i) {
    bool resolved = false;
    for (const std::string& l : label_names) resolved = resolved || l == reference_names[i];
    EXPECT_EQ(m.references[i].resolved, resolved) << reference_names[i];
    resolved_count += resolved;
  }
  // Both outcomes occur on both sides.
  EXPECT_GT(referenced_count, 0);
  // If the flags were the same for each label, a model that sets them without looking would pass
  // the loops above. The bounds rule that out for labels here and for references below.
  EXPECT_LT(referenced_count, static_cast<int>(label_names.size()));
  EXPECT_GT(resolved_count, 0);
  EXPECT_LT(resolved_count, static_cast<int>(reference_names.size()));
}

// Covers the two roles of the star: as a key among others or in \cite it is an ordinary citation,
// while alone in \nocite it stands for the whole bibliography.
TEST(SemanticModel, CitationsAndCitesAll) {
  // "\citep[p.~3]{a, b}\Citeauthor{k}\cite{*}\Supercite{s}\nocite{*,x}\cite"
  ElementTree t(root(
      {par({cmd("\\citep", {bracket("p.~3"), brace("a, b")}), cmd("\\Citeauthor", {brace("k")}),
            cmd("\\cite", {brace("*")}), cmd("\\Supercite", {brace("s")}),
            cmd("\\nocite", {brace("*,x")}), cmd("\\cite")})}));
  const std::string src = t.text();
  SemanticModel m = model_of(t);
  // The command word and the bracket take six bytes each, so the brace is at 12, a at 13 and b at
  // 16. The bracket counts towards the range but supplies no key.
  const TextRange citep{0, 18};
  const TextRange author = find_range(src, "\\Citeauthor{k}");
  const TextRange star = find_range(src, "\\cite{*}");
  const TextRange nocite = find_range(src, "\\nocite{*,x}");
  // \Supercite{s} is absent since its name is not a citation command, and so is the last \cite,
  // which has no argument. In \nocite{*,x} the keys begin after the eight bytes of \nocite{.
  const std::vector<Citation> expected = {
      {"a", "citep", citep, {13, 14}},
      {"b", "citep", citep, {16, 17}},
      {"k", "Citeauthor", author, {author.end - 2, author.end - 1}},
      {"*", "cite", star, {star.end - 2, star.end - 1}},
      {"*", "nocite", nocite, {nocite.start + 8, nocite.start + 9}},
      {"x", "nocite", nocite, {nocite.start + 10, nocite.start + 11}},
  };
  EXPECT_EQ(std::vector<Citation>(m.citations.begin(), m.citations.end()), expected);
  EXPECT_FALSE(m.cites_all);

  // The star is compared after trimming, with line breaks and no-break spaces included. It then
  // sets only the flag and leaves no citation behind.
  for (const char* arg : {"*", " * ", "\n*\xC2\xA0"}) {
    ElementTree all(root({cmd("\\nocite", {brace(arg)})}));
    SemanticModel ma = model_of(all);
    EXPECT_TRUE(ma.cites_all) << arg;
    EXPECT_TRUE(ma.citations.empty()) << arg;
  }
  // An argument that holds a command, or no argument, must not be taken for the star.
  ElementTree none(root({cmd("\\nocite", {brace_of({cmd("\\x")})}), cmd("\\nocite")}));
  EXPECT_FALSE(model_of(none).cites_all);
}

// The blank name of \newabbreviation and the unknown spelling \DefineColor must leave no record.
// \providecolor is recorded from its name alone.
TEST(SemanticModel, GlossaryEntriesAndColors) {
  // "\newacronym[sort=x]{ab}{AB}{A B}\colorlet{light}{red!20}"
  ElementTree t(
      root({par({cmd("\\newacronym", {bracket("sort=x"), brace("ab"), brace("AB"), brace("A B")}),
                 cmd("\\colorlet", {brace(" light "), brace("red!20")}),
                 cmd("\\newglossaryentry", {brace("e"), brace("name=e")}),
                 cmd("\\newabbreviation", {brace("")}),
                 cmd("\\definecolor", {brace("c"), brace("rgb"), brace("1,0,0")}),
                 cmd("\\providecolor", {brace("p")}), cmd("\\DefineColor", {brace("q")})})}));
  const std::string src = t.text();
  SemanticModel m = model_of(t);
  // The range stops after the group with the name; the groups for the short and long form are not
  // part of it. The name ends one byte before the closing edge, so ab runs from end - 3 to end -
  // 1.
  const TextRange acronym = find_range(src, "\\newacronym[sort=x]{ab}");
  const TextRange entry = find_range(src, "\\newglossaryentry{e}");
  EXPECT_EQ(std::vector<GlossaryEntry>(m.glossary_entries.begin(), m.glossary_entries.end()),
            (std::vector<GlossaryEntry>{
                {"ab", acronym, {acronym.end - 3, acronym.end - 1}, GlossaryEntryKind::Acronym},
                {"e", entry, {entry.end - 2, entry.end - 1}, GlossaryEntryKind::Entry}}));
  // Here the blank inside the braces shifts the name: \colorlet{ takes ten bytes and the blank
  // one, so light covers 11 to 16 from the start of the command.
  const TextRange light = find_range(src, "\\colorlet{ light }");
  const TextRange c = find_range(src, "\\definecolor{c}");
  const TextRange p = find_range(src, "\\providecolor{p}");
  EXPECT_EQ(
      std::vector<ColorDefinition>(m.colors.begin(), m.colors.end()),
      (std::vector<ColorDefinition>{
          {"light", light, {light.start + 11, light.start + 16}, ColorDefinitionKind::ColorLet},
          {"c", c, {c.end - 2, c.end - 1}, ColorDefinitionKind::DefineColor},
          {"p", p, {p.end - 2, p.end - 1}, ColorDefinitionKind::ProvideColor}}));
}

// The comment run takes three bytes, so the label name is at 3 + 7 = 10 while the command range
// still starts at 0. The next command starts where this one ends, at 12.
TEST(SemanticModel, RangesStartAtLeadingComments) {
  // "%c\n\label{a}" with the comment run as the command's first child.
  ElementTree t(root({test::node(syntax::SyntaxKind::Command,
                                 {test::node(syntax::SyntaxKind::LeadingComments, {flat("%c\n")}),
                                  tok(syntax::SyntaxKind::ControlWord, "\\label"), brace("a")}),
                      cmd("\\ref", {brace("a")})}));
  SemanticModel m = model_of(t);
  ASSERT_EQ(m.labels.size(), 1u);
  EXPECT_EQ(m.labels[0].range, (TextRange{0, 12}));
  EXPECT_EQ(m.labels[0].name_range, (TextRange{10, 11}));
  ASSERT_EQ(m.references.size(), 1u);
  EXPECT_EQ(m.references[0].range, (TextRange{12, 19}));
}

// \NeedsTeXFormat follows the same pattern as the package commands: the first one that has a name
// group wins, and the one after it is ignored.
TEST(SemanticModel, PackageFacts) {
  // A first \ProvidesPackage without a name group does not block the next;
  // once one gave metadata, later ones are not read.
  ElementTree t(
      root({cmd("\\NeedsTeXFormat"), cmd("\\NeedsTeXFormat", {brace("LaTeX2e")}),
            cmd("\\NeedsTeXFormat", {brace("other")}), cmd("\\ProvidesPackage"),
            cmd("\\ProvidesPackage", {brace("first"), bracket("2024/01/01 v1")}),
            cmd("\\ProvidesClass", {brace("second")}), cmd("\\DeclareOption", {brace("a")}),
            test::word("*"), cmd("\\DeclareOption", {brace("b")}), cmd("\\DeclareOption"),
            test::word("*"), brace("x")}));
  const std::string src = t.text();
  SemanticModel m = model_of(t);
  ASSERT_TRUE(m.format_requirement);
  EXPECT_EQ(m.format_requirement->format.view(), "LaTeX2e");
  // The search starts at offset 1 to skip the first occurrence at 0. The expected range covers the
  // command word alone, without its argument, unlike the ranges of labels and citations.
  EXPECT_EQ(m.format_requirement->range, find_range(src, "\\NeedsTeXFormat", 1));
  ASSERT_TRUE(m.package_metadata);
  EXPECT_EQ(m.package_metadata->name.view(), "first");
  EXPECT_EQ(m.package_metadata->version, std::optional<SmallString>("v1"));
  // A star that follows the command makes the option nameless, even in the first case, where the
  // command node holds {a}. The command with {b} is followed by another command and keeps its
  // name.
  const std::size_t after_first = find_range(src, "\\DeclareOption").start;
  const std::vector<DeclaredOption> expected = {
      {std::nullopt, find_range(src, "\\DeclareOption", after_first)},
      {SmallString("b"), find_range(src, "\\DeclareOption", after_first + 1)},
      {std::nullopt, find_range(src, "\\DeclareOption", find_range(src, "{b}").end)},
  };
  EXPECT_EQ(std::vector<DeclaredOption>(m.declared_options.begin(), m.declared_options.end()),
            expected);
}

// The walk over the tree must not use one call frame per level, as this depth could overflow the
// call stack.
TEST(SemanticModel, DeeplyNestedGroupsDoNotExhaustTheStack) {
  // 100,000 nested groups with a label at the bottom, built in a loop.
  constexpr int kDepth = 100000;
  // The builder is driven by loops, so making the tree needs no recursion in the test either. Each
  // start_node must be matched by one finish_node, innermost first.
  base::GreenBuilder b;
  b.start_node(syntax::raw(syntax::SyntaxKind::Root));
  for (int i = 0; i < kDepth; ++i) {
    b.start_node(syntax::raw(syntax::SyntaxKind::BraceGroup));
    b.token(syntax::raw(syntax::SyntaxKind::LBrace), "{");
  }
  b.start_node(syntax::raw(syntax::SyntaxKind::Command));
  b.token(syntax::raw(syntax::SyntaxKind::ControlWord), "\\label");
  b.start_node(syntax::raw(syntax::SyntaxKind::BraceGroup));
  b.token(syntax::raw(syntax::SyntaxKind::LBrace), "{");
  b.token(syntax::raw(syntax::SyntaxKind::Word), "deep");
  b.token(syntax::raw(syntax::SyntaxKind::RBrace), "}");
  // Closes the argument group; the next call closes the command, and the loop then closes the
  // outer groups.
  b.finish_node();
  b.finish_node();
  for (int i = 0; i < kDepth; ++i) {
    b.token(syntax::raw(syntax::SyntaxKind::RBrace), "}");
    b.finish_node();
  }
  b.finish_node();
  base::TreeView view(b.finish());
  SemanticModel m = semantic_model(view.root());
  ASSERT_EQ(m.labels.size(), 1u);
  EXPECT_EQ(m.labels[0].name.view(), "deep");
  // The name follows 100000 opening braces and the seven bytes of \label{, so it covers 100007 to
  // 100011.
  EXPECT_EQ(m.labels[0].name_range, (TextRange{kDepth + 7, kDepth + 11}));
}

// With nothing to record, the model must equal a default-constructed one, so no field may be given
// a value just by running over a tree.
TEST(SemanticModel, EmptyDocument) {
  ElementTree t(root({}));
  SemanticModel m = model_of(t);
  EXPECT_TRUE(m.labels.empty() && m.references.empty() && m.citations.empty() &&
              m.glossary_entries.empty() && m.colors.empty() && m.declared_options.empty());
  EXPECT_FALSE(m.package_metadata);
  EXPECT_FALSE(m.format_requirement);
  EXPECT_FALSE(m.cites_all);
  EXPECT_TRUE(semantic_model_equal(m, SemanticModel{}));
}

// The document fills each list with one record and sets both optional parts, so that the changes
// below have something to alter. The final \nocite{*} makes cites_all true, and \ref{a} marks the
// label as referenced.
TEST(SemanticModelEqual, ComparesEveryField) {
  ElementTree t(root({cmd("\\label", {brace("a")}), cmd("\\ref", {brace("a")}),
                      cmd("\\cite", {brace("k")}), cmd("\\newacronym", {brace("g")}),
                      cmd("\\colorlet", {brace("c")}), cmd("\\DeclareOption", {brace("o")}),
                      cmd("\\ProvidesPackage", {brace("p"), bracket("1/2/3")}),
                      cmd("\\NeedsTeXFormat", {brace("f")}), cmd("\\nocite", {brace("*")})}));
  const SemanticModel base_model = model_of(t);
  // If two models of the same tree already differed, the checks for inequality below would pass
  // without proving anything.
  ASSERT_TRUE(semantic_model_equal(base_model, model_of(t)));
  using Change = void (*)(SemanticModel&);
  // Each entry changes a single place. Resetting a value works only because the document supplies
  // it, such as the date 1/2/3, while the format has no date and therefore gains one.
  const Change changes[] = {
      [](SemanticModel& m) { m.cites_all = false; },
      [](SemanticModel& m) { m.labels[0].referenced = false; },
      [](SemanticModel& m) { m.labels[0].name_range.end += 1; },
      [](SemanticModel& m) { m.labels.push_back(m.labels[0]); },
      [](SemanticModel& m) { m.references[0].kind = ReferenceKind::PageRef; },
      [](SemanticModel& m) { m.references[0].range.start += 1; },
      [](SemanticModel& m) { m.citations[0].command = "citep"; },
      [](SemanticModel& m) { m.citations[0].key_range.start -= 1; },
      [](SemanticModel& m) { m.glossary_entries[0].kind = GlossaryEntryKind::Entry; },
      [](SemanticModel& m) { m.colors[0].name = "d"; },
      [](SemanticModel& m) { m.declared_options[0].name.reset(); },
      [](SemanticModel& m) { m.package_metadata->date.reset(); },
      [](SemanticModel& m) { m.package_metadata->description = "x"; },
      [](SemanticModel& m) { m.package_metadata.reset(); },
      [](SemanticModel& m) { m.format_requirement->date = "1/2/3"; },
      [](SemanticModel& m) { m.format_requirement.reset(); },
  };
  int i = 0;
  for (Change change : changes) {
    // A new model for each change keeps the changes from adding up, which would hide one that goes
    // unnoticed. Comparing both ways round also catches a check that looks at one side only, for
    // instance at the length of just one list.
    SemanticModel changed = model_of(t);
    change(changed);
    EXPECT_FALSE(semantic_model_equal(base_model, changed)) << "change " << i;
    EXPECT_FALSE(semantic_model_equal(changed, base_model)) << "change " << i;
    ++i;
  }
}

}  // namespace
}  // namespace quorlix::semantic
