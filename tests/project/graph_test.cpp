// The include graph and the cycle search: edges sorted into resolved and
// unresolved, the maps keyed component-wise, the reachable set, and the
// cycles found, checked by hand on the small cases and against a plainly
// recursive reference on random graphs and on a chain of 100,000 files.
#include "project/graph.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "project/graph_support.h"

namespace quorlix::project::graph {
namespace {

using include::IncludeEdgeKey;
using include::IncludeEdgeKind;
using support::P;

IncludeEdgeKey edge(std::optional<std::string_view> path, IncludeEdgeKind kind = IncludeEdgeKind::Input) {
  IncludeEdgeKey key;
  if (path) key.path = P(*path);
  key.kind = kind;
  return key;
}

FileIncludeEdges file(std::string_view path, std::vector<IncludeEdgeKey> edges = {}) {
  return {P(path), base::Vec<IncludeEdgeKey>(edges.begin(), edges.end())};
}

// "source>target" per edge, "-" for no target, and the kind's number.
std::vector<std::string> render(std::span<const IncludeGraphEdge> edges) {
  std::vector<std::string> out;
  for (const IncludeGraphEdge& e : edges) {
    out.push_back(std::string(e.source.bytes()) + ">" +
                  (e.target ? std::string(e.target->bytes()) : std::string("-")) + "/" +
                  std::to_string(static_cast<int>(e.kind)));
  }
  return out;
}

TEST(IncludeGraph, EmptyProjectGivesEmptyGraph) {
  IncludeGraph g = build_include_graph({}, std::nullopt);
  EXPECT_TRUE(g.unresolved.empty());
  EXPECT_TRUE(g.cycles.empty());
  EXPECT_TRUE(g.outgoing.empty());
  EXPECT_TRUE(g.incoming.empty());
  EXPECT_TRUE(g.reachable.empty());
}

TEST(IncludeGraph, EdgesGoToOutgoingOrUnresolvedInInputOrder) {
  std::vector<FileIncludeEdges> files = {
      file("main.tex", {edge("a.tex"), edge("missing.tex", IncludeEdgeKind::Include),
                        edge(std::nullopt), edge("refs.bib"), edge("a.tex", IncludeEdgeKind::Include),
                        edge("ch//b.tex", IncludeEdgeKind::Subfile)}),
      file("a.tex"),
      file("ch/b.tex", {edge("nowhere.tex", IncludeEdgeKind::Import)}),
  };
  IncludeGraph g = build_include_graph(files, std::nullopt);

  // refs.bib is no record (bib files are left out), so including it is unresolved.
  EXPECT_EQ(render(g.unresolved),
            (std::vector<std::string>{"main.tex>missing.tex/1", "main.tex>-/0", "main.tex>refs.bib/0",
                                      "ch/b.tex>nowhere.tex/2"}));
  EXPECT_EQ(g.outgoing.size(), 3u);
  // Targets stay as the key wrote them.
  EXPECT_EQ(render(include_graph_outgoing(g, P("main.tex"))),
            (std::vector<std::string>{"main.tex>a.tex/0", "main.tex>a.tex/1", "main.tex>ch//b.tex/4"}));
  // Files with no resolved edge still have an entry.
  EXPECT_TRUE(g.outgoing.contains(P("a.tex")));
  EXPECT_TRUE(include_graph_outgoing(g, P("ch/b.tex")).empty());
  EXPECT_TRUE(g.outgoing.contains(P("ch/b.tex")));

  // One source per edge: a file included twice lists its includer twice.
  EXPECT_EQ(g.incoming.size(), 2u);
  EXPECT_EQ(support::spellings(include_graph_incoming(g, P("a.tex"))),
            (std::vector<std::string>{"main.tex", "main.tex"}));
  // Keyed by the first edge's target, found by any spelling with equal components.
  auto b = g.incoming.find(P("ch/./b.tex"));
  ASSERT_NE(b, g.incoming.end());
  EXPECT_EQ(b->first.bytes(), "ch//b.tex");
  EXPECT_EQ(support::spellings(b->second), (std::vector<std::string>{"main.tex"}));

  // The views answer unknown paths empty and never insert.
  EXPECT_TRUE(include_graph_outgoing(g, P("zzz.tex")).empty());
  EXPECT_TRUE(include_graph_incoming(g, P("main.tex")).empty());
  EXPECT_EQ(g.outgoing.size(), 3u);
  EXPECT_EQ(g.incoming.size(), 2u);
  EXPECT_TRUE(g.cycles.empty());
  EXPECT_TRUE(g.reachable.empty());
}

TEST(IncludeGraph, PathListedTwiceKeepsLaterEdgesUnderEarlierKey) {
  std::vector<FileIncludeEdges> files = {
      file("d/x.tex", {edge("a.tex"), edge("missing.tex")}),
      file("a.tex"),
      file("d//x.tex", {edge("b.tex")}),
      file("b.tex"),
  };
  IncludeGraph g = build_include_graph(files, std::nullopt);
  EXPECT_EQ(g.outgoing.size(), 3u);
  auto x = g.outgoing.find(P("d/x.tex"));
  ASSERT_NE(x, g.outgoing.end());
  EXPECT_EQ(x->first.bytes(), "d/x.tex");
  EXPECT_EQ(render(x->second), (std::vector<std::string>{"d//x.tex>b.tex/0"}));
  // What the earlier record added elsewhere stays.
  EXPECT_EQ(support::spellings(include_graph_incoming(g, P("a.tex"))),
            (std::vector<std::string>{"d/x.tex"}));
  EXPECT_EQ(render(g.unresolved), (std::vector<std::string>{"d/x.tex>missing.tex/0"}));
}

TEST(IncludeGraph, ReachableFollowsResolvedEdgesFromTheRoot) {
  std::vector<FileIncludeEdges> files = {
      file("main.tex", {edge("a.tex"), edge("missing.tex")}),
      file("a.tex", {edge("b.tex")}),
      file("b.tex", {edge("main.tex")}),
      file("c.tex", {edge("a.tex")}),
  };
  struct Case {
    std::optional<std::string_view> root;
    std::vector<std::string> reachable;  // sorted
  } cases[] = {
      {std::nullopt, {}},
      {"main.tex", {"a.tex", "b.tex", "main.tex"}},
      {"c.tex", {"a.tex", "b.tex", "c.tex", "main.tex"}},
      {"b.tex", {"a.tex", "b.tex", "main.tex"}},
      // A root that is no project path stands alone.
      {"elsewhere.tex", {"elsewhere.tex"}},
  };
  for (const Case& c : cases) {
    std::optional<base::Path> root;
    if (c.root) root = P(*c.root);
    IncludeGraph g = build_include_graph(files, root);
    std::vector<std::string> got;
    for (const base::Path& p : g.reachable) got.emplace_back(p.bytes());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.reachable) << (c.root ? *c.root : "no root");
  }
}

TEST(IncludeGraph, CyclesUseRecordsAsRootsAndResolvedEdgesOnly) {
  for (bool main_first : {true, false}) {
    std::vector<FileIncludeEdges> files = {
        file("main.tex", {edge("a.tex"), edge("missing.tex")}),
        file("a.tex", {edge("main.tex"), edge(std::nullopt)}),
    };
    if (!main_first) std::swap(files[0], files[1]);
    IncludeGraph g = build_include_graph(files, std::nullopt);
    EXPECT_EQ(support::cycle_spellings(g.cycles),
              (std::vector<std::vector<std::string>>{{"a.tex", "main.tex"}}));
  }
}

struct CycleCase {
  const char* name;
  std::vector<std::pair<std::string, std::vector<std::string>>> graph;
  std::vector<std::string> roots;
  std::vector<std::vector<std::string>> cycles;  // sorted
};

TargetMap target_map(const std::vector<std::pair<std::string, std::vector<std::string>>>& edges) {
  TargetMap map;
  for (const auto& [from, to] : edges) {
    base::Vec<base::Path> targets;
    for (const std::string& t : to) targets.push_back(P(t));
    map.insert_or_assign(P(from), std::move(targets));
  }
  return map;
}

TEST(FindCycles, FindsTheCyclesThatTheSearchCloses) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> diamond = {
      {"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"a"}}};
  const std::vector<std::pair<std::string, std::vector<std::string>>> ring = {
      {"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}};
  const CycleCase cases[] = {
      // a is finished before c is entered again, so a,c is never closed.
      {"a first", diamond, {"a", "b", "c"}, {{"a", "b", "c"}}},
      {"c first", diamond, {"c", "a", "b"}, {{"a", "b", "c"}, {"a", "c"}}},
      {"mutual, a first", {{"a", {"b"}}, {"b", {"a"}}}, {"a", "b"}, {{"a", "b"}}},
      {"mutual, b first", {{"a", {"b"}}, {"b", {"a"}}}, {"b", "a"}, {{"a", "b"}}},
      {"ring from a", ring, {"a", "b", "c"}, {{"a", "b", "c"}}},
      {"ring from b", ring, {"b", "c", "a"}, {{"a", "b", "c"}}},
      {"ring from c", ring, {"c", "a", "b"}, {{"a", "b", "c"}}},
      {"self", {{"a", {"a"}}}, {"a"}, {{"a"}}},
      {"met twice, kept once", {{"a", {"b"}}, {"b", {"a", "a"}}}, {"a", "b", "a"}, {{"a", "b"}}},
      {"no cycle", {{"a", {"b", "c"}}, {"b", {"c"}}}, {"a", "b", "c"}, {}},
      {"target without entry", {{"a", {"z"}}}, {"a"}, {}},
      {"root without entry", {{"a", {"a"}}}, {"q"}, {}},
      {"no roots", {{"a", {"a"}}}, {}, {}},
      {"two rings", {{"a", {"b"}}, {"b", {"a"}}, {"d", {"c"}}, {"c", {"d"}}}, {"d", "a"},
       {{"a", "b"}, {"c", "d"}}},
      // Paths stay as the search met them: the root's spelling, or the edge's.
      {"edge spelling", {{"a.tex", {"d//b.tex"}}, {"d/b.tex", {"a.tex"}}}, {"a.tex"},
       {{"a.tex", "d//b.tex"}}},
      {"root spelling", {{"a.tex", {"d//b.tex"}}, {"d/b.tex", {"a.tex"}}}, {"d/./b.tex"},
       {{"a.tex", "d/./b.tex"}}},
  };
  for (const CycleCase& c : cases) {
    TargetMap graph = target_map(c.graph);
    base::Vec<base::Path> roots;
    for (const std::string& r : c.roots) roots.push_back(P(r));
    EXPECT_EQ(support::cycle_spellings(find_cycles(roots, graph)), c.cycles) << c.name;
  }
}

// Random graphs of up to 30 paths, each written in one of several spellings
// with equal components, against the recursive reference.
TEST(FindCycles, MatchesTheRecursiveSearchOnRandomGraphs) {
  std::mt19937 rng(20261227);
  auto spelled = [&](std::size_t node) {
    static const char* const forms[] = {"d/n%zu.tex", "d//n%zu.tex", "d/./n%zu.tex"};
    char buf[32];
    std::snprintf(buf, sizeof buf, forms[rng() % 3], node);
    return P(buf);
  };
  std::size_t with_cycles = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = 1 + rng() % 30;
    const std::size_t max_out = 1 + rng() % 4;
    TargetMap graph;
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % 10 == 0) continue;  // a path without an entry
      base::Vec<base::Path> targets;
      for (std::size_t k = rng() % (max_out + 1); k > 0; --k) {
        targets.push_back(rng() % 20 == 0 ? P("elsewhere.tex") : spelled(rng() % n));
      }
      graph.insert_or_assign(spelled(i), std::move(targets));
    }
    base::Vec<base::Path> roots;
    for (std::size_t k = rng() % (n + 3); k > 0; --k) roots.push_back(spelled(rng() % n));

    auto expected = support::cycle_spellings(support::reference_cycles(roots, graph));
    ASSERT_EQ(support::cycle_spellings(find_cycles(roots, graph)), expected) << "round " << round;
    if (!expected.empty()) ++with_cycles;
  }
  EXPECT_GT(with_cycles, 1000u);  // the generator does make cycles
}

TEST(IncludeGraph, CyclesAndReachableMatchTheReferenceOnRandomProjects) {
  std::mt19937 rng(7);
  for (int round = 0; round < 1000; ++round) {
    const std::size_t n = 1 + rng() % 30;
    std::vector<FileIncludeEdges> files;
    for (std::size_t i = 0; i < n + rng() % 3; ++i) {  // a few paths listed twice
      FileIncludeEdges f{P("f" + std::to_string(i % n) + ".tex"), {}};
      for (std::size_t k = rng() % 4; k > 0; --k) {
        std::size_t pick = rng() % (n + 2);
        if (pick == n) f.edges.push_back(edge(std::nullopt));
        else f.edges.push_back(edge("f" + std::to_string(pick) + ".tex"));
      }
      files.push_back(std::move(f));
    }
    const base::Path root = P("f" + std::to_string(rng() % n) + ".tex");
    IncludeGraph g = build_include_graph(files, root);

    TargetMap targets;
    for (const auto& [path, edges] : g.outgoing) {
      base::Vec<base::Path> list;
      for (const IncludeGraphEdge& e : edges) list.push_back(*e.target);
      targets.emplace(path, std::move(list));
    }
    base::Vec<base::Path> roots;
    for (const FileIncludeEdges& f : files) roots.push_back(f.path);
    ASSERT_EQ(support::cycle_spellings(g.cycles),
              support::cycle_spellings(support::reference_cycles(roots, targets)))
        << "round " << round;

    // Reachable: every path a depth-first walk from the root enters.
    std::vector<std::string> walk, expected;
    std::function<void(const base::Path&)> enter = [&](const base::Path& p) {
      if (std::find(walk.begin(), walk.end(), std::string(p.bytes())) != walk.end()) return;
      walk.emplace_back(p.bytes());
      if (auto it = targets.find(p); it != targets.end()) {
        for (const base::Path& t : it->second) enter(t);
      }
    };
    enter(root);
    std::vector<std::string> got;
    for (const base::Path& p : g.reachable) got.emplace_back(p.bytes());
    std::sort(got.begin(), got.end());
    std::sort(walk.begin(), walk.end());
    ASSERT_EQ(got, walk) << "round " << round;
  }
}

// f000000 includes f000001 and so on; f099999 closes the chain back to
// f050000. The files are listed last first, so the search enters at f099999
// and meets the cycle half-way round: it must still start at f050000.
TEST(IncludeGraph, ChainOfHundredThousandFilesOnAnEightMebibyteStack) {
  constexpr std::size_t kFiles = 100000;
  std::vector<FileIncludeEdges> files;
  for (std::size_t i = kFiles; i-- > 0;) {
    std::size_t next = i + 1 == kFiles ? kFiles / 2 : i + 1;
    files.push_back(file(support::numbered("f", i, ".tex"), {edge(support::numbered("f", next, ".tex"))}));
  }
  support::run_with_stack(8u << 20, [&] {
    IncludeGraph g = build_include_graph(files, P(support::numbered("f", 0, ".tex")));
    ASSERT_EQ(g.cycles.size(), 1u);
    const Cycle& cycle = g.cycles[0];
    ASSERT_EQ(cycle.size(), kFiles / 2);
    for (std::size_t k = 0; k < cycle.size(); ++k) {
      ASSERT_EQ(cycle[k].bytes(), support::numbered("f", kFiles / 2 + k, ".tex")) << k;
    }
    EXPECT_EQ(g.reachable.size(), kFiles);
    EXPECT_TRUE(g.unresolved.empty());
  });
}

}  // namespace
}  // namespace quorlix::project::graph
