// Citation resolution: the components of label resolution, with the
// project's bibliography files their members name, the entry keys of those
// (lowercased), and whether each component's bibliography is complete.
#include "project/citations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "project/graph_support.h"
#include "project/labels.h"

namespace quorlix::project::citations {
namespace {

using graph::support::P;

// Each pair is a file and the targets it includes, in command order. A target of "-" leaves the
// key's path unset, which stands for an include command with no usable argument. A file gets a
// record only if it is listed as a pair, so a target named nowhere else lies outside the graph.
graph::IncludeGraph include_graph(const std::vector<std::pair<std::string, std::vector<std::string>>>& files) {
  std::vector<graph::FileIncludeEdges> records;
  for (const auto& [path, targets] : files) {
    graph::FileIncludeEdges f{P(path), {}};
    for (const std::string& t : targets) {
      include::IncludeEdgeKey key;
      if (t != "-") key.path = P(t);
      f.edges.push_back(key);
    }
    records.push_back(std::move(f));
  }
  return graph::build_include_graph(records, std::nullopt);
}

// Resources as text, "-" for a command without a usable argument.
FileCiteInput input(std::string_view path, std::vector<std::string_view> resources = {}, bool cites_all = false,
                    bool root = false) {
  // With only a path given, the input names no bibliography, does not cite everything and is no
  // document root. Tests set just the facts they are about.
  FileCiteInput f;
  f.path = P(path);
  for (auto r : resources) {
    if (r == "-") f.bib_resources.emplace_back(std::nullopt);
    else f.bib_resources.emplace_back(P(r));
  }
  f.cites_all = cites_all;
  f.is_document_root = root;
  return f;
}

// Keys go in with the spelling given, since lowercasing is part of what resolve_citations is
// tested for. A path listed twice keeps only its last key list.
BibKeys bib_keys(const std::vector<std::pair<std::string, std::vector<std::string>>>& bibs) {
  BibKeys out;
  for (const auto& [path, keys] : bibs) {
    base::Vec<base::SmallString> list;
    for (const std::string& k : keys) list.emplace_back(k);
    out.insert_or_assign(P(path), std::move(list));
  }
  return out;
}

// Copies the keys out and sorts them, so that expectations do not hang on the iteration order of
// the component's key container.
std::vector<std::string> keys(const CitationComponent& c) {
  std::vector<std::string> out;
  for (const base::SmallString& k : c.keys) out.emplace_back(k.view());
  std::sort(out.begin(), out.end());
  return out;
}

// Returns a reference into r, so r has to outlive it, and two members of one component give the
// same address. A path without a component records a failure and yields a shared empty component,
// which lets the test run on without indexing out of range.
const CitationComponent& component(const ResolvedCitations& r, std::string_view path) {
  auto it = r.component_of.find(P(path));
  if (it == r.component_of.end() || it->second >= r.components.size()) {
    ADD_FAILURE() << "no component for " << path;
    static const CitationComponent none;
    return none;
  }
  return r.components[it->second];
}

TEST(ResolveCitations, BibFilesAloneGiveNoComponents) {
  // Components are made from the project files passed in, never from the bibliography map, so one
  // .bib file with a key still leaves both results empty.
  ResolvedCitations r = resolve_citations({}, include_graph({}), bib_keys({{"refs.bib", {"a"}}}));
  EXPECT_TRUE(r.components.empty());
  EXPECT_TRUE(r.component_of.empty());
}

TEST(ResolveCitations, NamedBibFileGivesItsKeysLowercased) {
  // main.tex includes ch.tex, so these two share a component, while solo.tex has no include in
  // either direction and stands alone: three files, two components.
  const graph::IncludeGraph g = include_graph({{"main.tex", {"ch.tex"}}, {"ch.tex", {}}, {"solo.tex", {}}});
  const BibKeys bibs = bib_keys({
      {"refs.bib", {"Knuth84", "knuth84", "\xC4\xB0stanbul"}},  // "İstanbul"
      {"more.bib", {"KNUTH84", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}},  // "ΟΔΟΣ"
      {"unnamed.bib", {"never"}},
  });
  // Each member names a different .bib file, so the shared component must gather keys from both.
  // No file names unnamed.bib, so its key "never" must not turn up below.
  std::vector<FileCiteInput> files = {input("main.tex", {"refs.bib"}, false, true), input("ch.tex", {"more.bib"}),
                                      input("solo.tex")};
  ResolvedCitations r = resolve_citations(files, g, bibs);
  ASSERT_EQ(r.components.size(), 2u);
  const CitationComponent& book = component(r, "ch.tex");
  EXPECT_EQ(&book, &component(r, "main.tex"));
  EXPECT_EQ(graph::support::spellings(book.bib_files), (std::vector<std::string>{"more.bib", "refs.bib"}));
  // Full lowercasing: dotted capital I keeps its dot as a combining mark,
  // and the last sigma is final.
  EXPECT_EQ(keys(book), (std::vector<std::string>{"i\xCC\x87stanbul", "knuth84",
                                                  "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}));
  EXPECT_TRUE(book.complete);
  EXPECT_TRUE(book.has_document_root);
  EXPECT_FALSE(book.cites_all);

  // A file that names no bibliography and includes nothing has no keys, yet counts as complete,
  // because nothing it asks for is missing.
  const CitationComponent& solo = component(r, "solo.tex");
  EXPECT_TRUE(solo.bib_files.empty());
  EXPECT_TRUE(solo.keys.empty());
  EXPECT_TRUE(solo.complete);
  EXPECT_FALSE(solo.has_document_root);
}

TEST(ResolveCitations, CompleteUnlessABibliographyOrIncludeIsMissing) {
  const BibKeys refs = bib_keys({{"refs.bib", {"a"}}});
  // The resources and chapter_includes both belong to ch.tex, and the expectations are those of
  // the component it shares with main.tex. A null bibs means that the project has no bibliography
  // files at all.
  struct Case {
    const char* name;
    std::vector<std::string_view> resources;
    std::vector<std::string> chapter_includes;
    const BibKeys* bibs;
    bool complete;
    std::vector<std::string> keys;
  } cases[] = {
      {"present", {"refs.bib"}, {}, &refs, true, {"a"}},
      {"none named", {}, {}, &refs, true, {}},
      {"one missing", {"refs.bib", "missing.bib"}, {}, &refs, false, {"a"}},
      {"no argument", {"-", "refs.bib"}, {}, &refs, false, {"a"}},
      {"no bib files at all", {"refs.bib"}, {}, nullptr, false, {}},
      {"include outside", {"refs.bib"}, {"gone.tex"}, &refs, false, {"a"}},
      {"include without argument", {"refs.bib"}, {"-"}, &refs, false, {"a"}},
  };
  const BibKeys empty;
  for (const Case& c : cases) {
    const graph::IncludeGraph g =
        include_graph({{"main.tex", {"ch.tex"}}, {"ch.tex", c.chapter_includes}, {"solo.tex", {}}});
    // Only ch.tex varies, but the checks look the component up through main.tex, which itself
    // names nothing. This shows that one member's missing file or include makes the whole
    // component incomplete.
    std::vector<FileCiteInput> files = {input("main.tex"), input("ch.tex", c.resources), input("solo.tex")};
    ResolvedCitations r = resolve_citations(files, g, c.bibs ? *c.bibs : empty);
    EXPECT_EQ(component(r, "main.tex").complete, c.complete) << c.name;
    // An incomplete component keeps the keys that were found: with refs.bib and missing.bib named,
    // the result is still {"a"}.
    EXPECT_EQ(keys(component(r, "main.tex")), c.keys) << c.name;
    // solo.tex is the control: a gap in the other component must not spread to it.
    EXPECT_TRUE(component(r, "solo.tex").complete) << c.name;
  }
}

TEST(ResolveCitations, MembersNamingOneBibFileListItOnce) {
  const graph::IncludeGraph g = include_graph({{"main.tex", {"a.tex", "b.tex"}}, {"a.tex", {}}, {"b.tex", {}}});
  const BibKeys bibs = bib_keys({{"bib/refs.bib", {"k"}}, {"bib/other.bib", {"o"}}});
  // The three members spell one file as bib/refs.bib, bib//refs.bib and bib/./refs.bib. These are
  // equal as paths, so with bib/other.bib the component must list two files, not four.
  std::vector<FileCiteInput> files = {input("main.tex", {"bib/refs.bib"}), input("a.tex", {"bib//refs.bib"}),
                                      input("b.tex", {"bib/other.bib", "bib/./refs.bib"}, true)};
  ResolvedCitations r = resolve_citations(files, g, bibs);
  ASSERT_EQ(r.components.size(), 1u);
  const CitationComponent& c = r.components[0];
  ASSERT_EQ(c.bib_files.size(), 2u);
  // The list is in path order, not naming order: other.bib comes first although main.tex, the
  // first input, names refs.bib.
  EXPECT_EQ(c.bib_files[0].bytes(), "bib/other.bib");
  EXPECT_EQ(c.bib_files[1], P("bib/refs.bib"));  // whichever spelling stayed
  EXPECT_EQ(keys(c), (std::vector<std::string>{"k", "o"}));
  EXPECT_TRUE(c.cites_all);  // from one member, for the whole component
}

TEST(ResolveCitations, ComponentsAreThoseOfLabelResolution) {
  // The fixed seed lets a failing round be met again by running the test once more.
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + rng() % 20;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    std::vector<FileCiteInput> cites;
    std::vector<labels::FileLabelInput> labels_in;
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::string> targets;
      // Up to two targets are drawn from f0 to f(n+1), while records exist only for f0 to f(n-1).
      // With n = 5, targets f5 and f6 lead outside the project and make a component incomplete.
      // Self-includes and repeated targets can come up too.
      for (std::size_t k = rng() % 3; k > 0; --k) targets.push_back("f" + std::to_string(rng() % (n + 2)) + ".tex");
      files.emplace_back("f" + std::to_string(i) + ".tex", targets);
    }
    // Records in a shuffled order; the numbering must not care.
    std::shuffle(files.begin(), files.end(), rng);
    for (const auto& f : files) {
      cites.push_back(input(f.first));
      labels::FileLabelInput l;
      l.path = P(f.first);
      labels_in.push_back(l);
    }
    const graph::IncludeGraph g = include_graph(files);
    // No file names a bibliography here, so completeness depends on the includes alone. That is
    // what allows a direct comparison with the label components.
    ResolvedCitations c = resolve_citations(cites, g, {});
    labels::ResolvedLabels l = labels::resolve_labels(labels_in, g);
    ASSERT_EQ(c.components.size(), l.components.size());
    // The loop below walks only the label side, so equal sizes are needed to rule out extra paths
    // on the citation side.
    ASSERT_EQ(c.component_of.size(), l.component_of.size());
    for (const auto& [path, number] : l.component_of) {
      ASSERT_EQ(c.component_of.find(path)->second, number) << path.bytes();
      // Complete exactly when the label component is.
      ASSERT_EQ(c.components[number].complete, l.components[number].complete);
    }
  }
}

}  // namespace
}  // namespace quorlix::project::citations
