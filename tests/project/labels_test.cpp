// Label resolution: files grouped along include edges in both directions,
// numbered by their smallest path, with the labels defined and referenced in
// each group; and the union-find it rests on.
#include "project/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "project/graph_support.h"

namespace quorlix::project::labels {
namespace {

using graph::support::P;
using include::IncludeEdgeKey;

// "path: target target" with "-" for an include without a usable argument.
graph::IncludeGraph include_graph(const std::vector<std::pair<std::string, std::vector<std::string>>>& files) {
  // The records keep the order of the list and any repeated path, which the test with x.tex listed
  // twice depends on.
  std::vector<graph::FileIncludeEdges> records;
  for (const auto& [path, targets] : files) {
    graph::FileIncludeEdges f{P(path), {}};
    for (const std::string& t : targets) {
      IncludeEdgeKey key;
      // For "-" the key is still added but its path stays empty, so the graph sees an include
      // whose target is unknown rather than no include at all.
      if (t != "-") key.path = P(t);
      f.edges.push_back(key);
    }
    records.push_back(std::move(f));
  }
  return graph::build_include_graph(records, std::nullopt);
}

FileLabelInput input(std::string_view path, std::vector<std::string_view> labels = {},
                     std::vector<std::string_view> refs = {}, bool root = false) {
  FileLabelInput f;
  f.path = P(path);
  for (auto l : labels) f.labels.emplace_back(l);
  for (auto r : refs) f.references.emplace_back(r);
  f.is_document_root = root;
  return f;
}

// A missing path fails the test here without stopping it, and the returned ~0 matches no expected
// number, so the end iterator is not dereferenced.
std::uint64_t component(const ResolvedLabels& r, std::string_view path) {
  auto it = r.component_of.find(P(path));
  EXPECT_NE(it, r.component_of.end()) << path;
  return it == r.component_of.end() ? ~0ull : it->second;
}

std::vector<std::string> definitions(const LabelComponent& c, std::string_view label) {
  auto it = c.definitions.find(base::SmallString(label));
  if (it == c.definitions.end()) return {"<none>"};
  return graph::support::spellings(it->second);
}

TEST(UnionFind, UnionBySizeWithTheSecondRootUnderTheFirstOnTies) {
  UnionFind sets = make_union_find(5);
  union_sets(sets, 0, 1);  // tie: 1 under 0
  union_sets(sets, 2, 0);  // {2} is smaller: 2 under 0
  union_sets(sets, 3, 4);  // tie: 4 under 3
  // The root with more members wins whatever the argument order: {0,1,2} has size 3 and {3,4} has
  // size 2, so 3 goes under 0 though it is the first argument. Only the root is relinked, which is
  // why 4 still points at 3 in the expected parents.
  union_sets(sets, 3, 0);  // {3,4} is smaller: 3 under 0
  EXPECT_EQ(sets.parent, (base::Vec<std::uint64_t>{0, 0, 0, 0, 3}));
  EXPECT_EQ(sets.size[0], 5u);
  // Both elements already have root 0. Adding the sizes again would give 10 instead of 5 and spoil
  // later choices by size.
  union_sets(sets, 4, 1);  // already one set
  EXPECT_EQ(sets.size[0], 5u);
}

TEST(UnionFind, FindHalvesThePath) {
  UnionFind sets = make_union_find(5);
  // The chain 4, 3, 2, 1, 0 is written in by hand because union by size can't build it: five
  // elements give a depth of two at most. The nodes that are jumped over, 3 and 1, keep their
  // parents.
  sets.parent = {0, 0, 1, 2, 3};
  EXPECT_EQ(find_root(sets, 4), 0u);
  // 4 skips to its grandparent 2, then 2 to its grandparent 0.
  EXPECT_EQ(sets.parent, (base::Vec<std::uint64_t>{0, 0, 0, 2, 2}));
}

TEST(ResolveLabels, NoFilesGiveNoComponents) {
  ResolvedLabels r = resolve_labels({}, include_graph({}));
  EXPECT_TRUE(r.components.empty());
  EXPECT_TRUE(r.component_of.empty());
}

TEST(ResolveLabels, UnconnectedFilesAreNumberedInPathOrderWhateverTheInputOrder) {
  const graph::IncludeGraph g = include_graph({{"c.tex", {}}, {"a.tex", {}}, {"b/z.tex", {}}, {"b.tex", {}}});
  std::vector<FileLabelInput> files = {input("c.tex", {}, {"x"}), input("a.tex", {"x"}), input("b/z.tex"),
                                       input("b.tex")};
  // next_permutation stops after the last ordering, so the loop has to start from the sorted one
  // to try all 24. This byte order puts "b.tex" before "b/z.tex", since '.' is 0x2E and '/' is
  // 0x2F, the reverse of the component order expected below.
  std::sort(files.begin(), files.end(), [](auto& x, auto& y) { return x.path.bytes() < y.path.bytes(); });
  do {
    ResolvedLabels r = resolve_labels(files, g);
    // An assertion that ends the test, because the checks below index components 0 and 3 directly.
    ASSERT_EQ(r.components.size(), 4u);
    // Component-wise order: "b" before "b.tex", since the first component decides.
    EXPECT_EQ(component(r, "a.tex"), 0u);
    EXPECT_EQ(component(r, "b/z.tex"), 1u);
    EXPECT_EQ(component(r, "b.tex"), 2u);
    EXPECT_EQ(component(r, "c.tex"), 3u);
    // A reference alone joins nothing: x stays defined only in a's component.
    EXPECT_EQ(definitions(r.components[0], "x"), (std::vector<std::string>{"a.tex"}));
    EXPECT_TRUE(r.components[3].definitions.empty());
    // The reference is kept in c's component even though nothing there defines x.
    EXPECT_TRUE(r.components[3].references.contains(base::SmallString("x")));
  } while (std::next_permutation(files.begin(), files.end(),
                                 [](auto& x, auto& y) { return x.path.bytes() < y.path.bytes(); }));
}

TEST(ResolveLabels, IncludedFilesShareOneComponent) {
  const graph::IncludeGraph g = include_graph({{"main.tex", {"ch/one.tex", "ch/two.tex"}},
                                               {"ch/one.tex", {}},
                                               {"ch/two.tex", {}},
                                               {"other.tex", {}}});
  std::vector<FileLabelInput> files = {
      input("main.tex", {}, {}, true),
      input("ch/one.tex", {"fig:a", "sec:one"}, {"sec:two"}),
      input("ch/two.tex", {"sec:two", "fig:a"}, {"fig:a", "sec:one", "undefined"}),
      input("other.tex", {"sec:one"}),
  };
  // The smallest path of the joined group is ch/one.tex, not the main.tex listed first in the
  // input. It sorts before other.tex, so the group gets number 0.
  ResolvedLabels r = resolve_labels(files, g);
  ASSERT_EQ(r.components.size(), 2u);
  EXPECT_EQ(component(r, "ch/one.tex"), 0u);
  EXPECT_EQ(component(r, "ch/two.tex"), 0u);
  EXPECT_EQ(component(r, "main.tex"), 0u);
  EXPECT_EQ(component(r, "other.tex"), 1u);

  const LabelComponent& book = r.components[0];
  // The two chapters list four labels between them, but fig:a is in both, so three keys remain.
  EXPECT_EQ(book.definitions.size(), 3u);
  EXPECT_EQ(definitions(book, "sec:one"), (std::vector<std::string>{"ch/one.tex"}));
  EXPECT_EQ(definitions(book, "sec:two"), (std::vector<std::string>{"ch/two.tex"}));
  // Defined twice: both members, sorted, though two.tex put it first.
  EXPECT_EQ(definitions(book, "fig:a"), (std::vector<std::string>{"ch/one.tex", "ch/two.tex"}));
  EXPECT_EQ(book.references.size(), 4u);
  EXPECT_TRUE(book.references.contains(base::SmallString("undefined")));
  // A reference to a label that nobody defines does not make a component incomplete; only its
  // includes count for that.
  EXPECT_TRUE(book.complete);
  // One member marked as document root is enough: the chapters were passed with false.
  EXPECT_TRUE(book.has_document_root);

  const LabelComponent& other = r.components[1];
  // The same label exists in the book, yet each component lists only the files of its own group.
  EXPECT_EQ(definitions(other, "sec:one"), (std::vector<std::string>{"other.tex"}));
  EXPECT_TRUE(other.references.empty());
  EXPECT_TRUE(other.complete);
  EXPECT_FALSE(other.has_document_root);
}

TEST(ResolveLabels, AnIncludeOutsideTheProjectMakesItsComponentIncomplete) {
  struct Case {
    const char* name;
    std::vector<std::string> chapter_includes;
  } cases[] = {{"missing file", {"missing.tex"}}, {"no argument", {"-"}}};
  // In both cases main.tex's own include resolves and the fault lies one level down in ch.tex. The
  // flag therefore has to cover the whole component, while solo.tex, which is not joined to it,
  // stays complete.
  for (const Case& c : cases) {
    const graph::IncludeGraph g =
        include_graph({{"main.tex", {"ch.tex"}}, {"ch.tex", c.chapter_includes}, {"solo.tex", {}}});
    ResolvedLabels r = resolve_labels(
        std::vector<FileLabelInput>{input("main.tex"), input("ch.tex"), input("solo.tex")}, g);
    ASSERT_EQ(r.components.size(), 2u) << c.name;
    EXPECT_FALSE(r.components[component(r, "main.tex")].complete) << c.name;
    EXPECT_TRUE(r.components[component(r, "solo.tex")].complete) << c.name;
  }
}

TEST(ResolveLabels, EqualPathsAreOneFileThatBothRecordsFeed) {
  const graph::IncludeGraph g = include_graph({{"d/a.tex", {}}, {"d//a.tex", {}}, {"b.tex", {"d/./a.tex"}}});
  std::vector<FileLabelInput> files = {input("d/a.tex", {"x", "y"}), input("d//a.tex", {"x"}, {"r"}, true),
                                       input("b.tex")};
  ResolvedLabels r = resolve_labels(files, g);
  // Three records but two distinct paths, since d/a.tex and d//a.tex compare equal. b.tex names
  // the same file in a third spelling, d/./a.tex, and that still joins the two into one component.
  EXPECT_EQ(r.component_of.size(), 2u);
  ASSERT_EQ(r.components.size(), 1u);
  const LabelComponent& c = r.components[0];
  EXPECT_EQ(definitions(c, "x").size(), 1u);  // one path left of the two equal ones
  // y comes only from the first record, while r and the root flag come only from the second. Their
  // data must be merged: letting either record replace the other would lose one of these.
  EXPECT_EQ(definitions(c, "y").size(), 1u);
  EXPECT_TRUE(c.references.contains(base::SmallString("r")));
  EXPECT_TRUE(c.has_document_root);
}

TEST(ResolveLabels, GraphPathsWithoutARecordDoNotJoinFiles) {
  // a and b both include z, but z is not among the files being resolved.
  const graph::IncludeGraph g = include_graph({{"a.tex", {"z.tex"}}, {"b.tex", {"z.tex"}}, {"z.tex", {}}});
  // b.tex is passed first, yet a.tex gets number 0, so the numbers follow the paths here as well.
  ResolvedLabels r = resolve_labels(std::vector<FileLabelInput>{input("b.tex"), input("a.tex")}, g);
  ASSERT_EQ(r.components.size(), 2u);
  EXPECT_EQ(component(r, "a.tex"), 0u);
  EXPECT_EQ(component(r, "b.tex"), 1u);
}

TEST(ResolveLabels, IncomingEdgesJoinAsWellAsOutgoing) {
  // x.tex is listed twice: the graph keeps only the later record's edges in
  // its outgoing list, but the earlier include of a.tex stays in incoming.
  const graph::IncludeGraph g =
      include_graph({{"x.tex", {"a.tex"}}, {"x.tex", {"b.tex"}}, {"a.tex", {}}, {"b.tex", {}}, {"c.tex", {}}});
  // Confirms the premise: x.tex has one outgoing edge left, to b.tex. Following outgoing edges
  // alone would leave a.tex in a component of its own and give three components instead of two.
  ASSERT_TRUE(graph::include_graph_outgoing(g, P("x.tex")).size() == 1);
  std::vector<FileLabelInput> files;
  for (const char* p : {"x.tex", "x.tex", "a.tex", "b.tex", "c.tex"}) files.push_back(input(p));
  ResolvedLabels r = resolve_labels(files, g);
  ASSERT_EQ(r.components.size(), 2u);
  for (const char* p : {"a.tex", "b.tex", "x.tex"}) EXPECT_EQ(component(r, p), 0u) << p;
  EXPECT_EQ(component(r, "c.tex"), 1u);
}

}  // namespace
}  // namespace quorlix::project::labels
