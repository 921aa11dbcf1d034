// The package graph: resolution with the documented-source fallback, the
// cycles, and the post-order of reachable packages, by hand on small cases
// and against a recursive reference on random graphs and on a chain of
// 100,000 packages.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "project/graph.h"
#include "project/graph_support.h"

namespace quorlix::project::graph {
namespace {

using package::PackageEdgeKey;
using package::PackageEdgeKind;
using support::P;

// Without a path the key stands for a load whose target can't be read, which the graph lists as
// unresolved.
PackageEdgeKey edge(std::optional<std::string_view> path, PackageEdgeKind kind = PackageEdgeKind::UsePackage) {
  PackageEdgeKey key;
  if (path) key.path = P(*path);
  key.kind = kind;
  return key;
}

FilePackageEdges file(std::string_view path, std::vector<PackageEdgeKey> edges = {}) {
  return {P(path), base::Vec<PackageEdgeKey>(edges.begin(), edges.end())};
}

// Writes each edge as source>target/kind, with "-" for no target and the kind as its enumerator
// number, for example main.tex>bar.dtx/2 for a document class. Using the bytes makes differences
// in spelling visible that path equality would hide.
std::vector<std::string> render(std::span<const PackageGraphEdge> edges) {
  std::vector<std::string> out;
  for (const PackageGraphEdge& e : edges) {
    out.push_back(std::string(e.source.bytes()) + ">" +
                  (e.target ? std::string(e.target->bytes()) : std::string("-")) + "/" +
                  std::to_string(static_cast<int>(e.kind)));
  }
  return out;
}

TEST(PackageGraph, ResolvesToTheFileOrItsDocumentedSource) {
  std::vector<FilePackageEdges> files = {
      file("main.tex", {edge("bar.cls", PackageEdgeKind::DocumentClass), edge("amsmath.sty"),
                        edge("foo.sty"), edge("pkgs//onlydoc.sty"), edge("both.sty"), edge("upper.STY"),
                        edge("other.tex"), edge(std::nullopt, PackageEdgeKind::RequirePackage)}),
      file("foo.sty"),
      file("pkgs/onlydoc.dtx"),
      file("both.sty"),
      file("both.dtx"),
      file("bar.dtx"),
      file("upper.dtx"),
      file("other.dtx"),
  };
  // both.sty is present next to both.dtx, so the fallback is not used for it. bar.cls, foo.sty and
  // onlydoc.sty cover a class with only its source, a direct hit, and a package with only its
  // source.
  PackageGraph g = build_package_graph(files);
  // The fallback target is the key's own path with the extension replaced.
  EXPECT_EQ(render(package_graph_outgoing(g, P("main.tex"))),
            (std::vector<std::string>{"main.tex>bar.dtx/2", "main.tex>foo.sty/0",
                                      "main.tex>pkgs//onlydoc.dtx/0", "main.tex>both.sty/0"}));
  // Outside the project, extension in capitals, or not a package extension.
  EXPECT_EQ(render(g.unresolved),
            (std::vector<std::string>{"main.tex>amsmath.sty/0", "main.tex>upper.STY/0",
                                      "main.tex>other.tex/0", "main.tex>-/1"}));
  // Every file has an entry, even the ones that load nothing.
  EXPECT_EQ(g.outgoing.size(), files.size());
  EXPECT_TRUE(g.outgoing.contains(P("foo.sty")));
  EXPECT_TRUE(package_graph_outgoing(g, P("foo.sty")).empty());
  EXPECT_TRUE(package_graph_outgoing(g, P("nothere.sty")).empty());
  // Asking for the unknown nothere.sty must not have added an entry for it, so the size is checked
  // again after the lookups.
  EXPECT_EQ(g.outgoing.size(), files.size());

  // One entry for each resolved target: bar.dtx, foo.sty, onlydoc.dtx and both.sty. The four
  // unresolved edges add none.
  EXPECT_EQ(g.incoming.size(), 4u);
  auto onlydoc = g.incoming.find(P("pkgs/onlydoc.dtx"));
  ASSERT_NE(onlydoc, g.incoming.end());
  // The lookup used a single slash and still matched, but the stored key keeps the spelling
  // derived from the edge, not the one in the file list.
  EXPECT_EQ(onlydoc->first.bytes(), "pkgs//onlydoc.dtx");
  EXPECT_EQ(support::spellings(onlydoc->second), (std::vector<std::string>{"main.tex"}));
  EXPECT_FALSE(g.incoming.contains(P("both.dtx")));
  EXPECT_TRUE(g.cycles.empty());
}

TEST(PackageGraph, PathListedTwiceKeepsLaterEdgesUnderEarlierKey) {
  std::vector<FilePackageEdges> files = {
      file("x.sty", {edge("a.sty"), edge("gone.sty")}), file("a.sty"),
      file("p//x.sty", {edge("a.sty")}), file("p/x.sty", {edge("b.sty")}), file("b.sty")};
  PackageGraph g = build_package_graph(files);
  auto x = g.outgoing.find(P("p/x.sty"));
  ASSERT_NE(x, g.outgoing.end());
  // p//x.sty and p/x.sty are equal paths. The entry keeps the key of the first record but takes
  // the edges of the second, whose source is spelled p/x.sty.
  EXPECT_EQ(x->first.bytes(), "p//x.sty");
  EXPECT_EQ(render(x->second), (std::vector<std::string>{"p/x.sty>b.sty/0"}));
  // The replaced record still counts here: its edge to a.sty was entered before the later record
  // took over the outgoing list.
  EXPECT_EQ(support::spellings(g.incoming.find(P("a.sty"))->second),
            (std::vector<std::string>{"x.sty", "p//x.sty"}));
  EXPECT_EQ(render(g.unresolved), (std::vector<std::string>{"x.sty>gone.sty/0"}));
}

TEST(PackageGraph, PackagesLoadingEachOtherGiveOneCycleFromTheSmallerPath) {
  for (bool b_first : {false, true}) {
    std::vector<FilePackageEdges> files = {file("a.sty", {edge("b.sty")}),
                                           file("b.sty", {edge("a.sty", PackageEdgeKind::RequirePackage)})};
    // Swapping the records shows that the cycle starts at a.sty whichever file is listed first.
    if (b_first) std::swap(files[0], files[1]);
    EXPECT_EQ(support::cycle_spellings(build_package_graph(files).cycles),
              (std::vector<std::vector<std::string>>{{"a.sty", "b.sty"}}));
  }
}

TEST(ReachablePackages, ListsEachLoadedFileAfterWhatItLoads) {
  struct Case {
    const char* name;
    std::vector<FilePackageEdges> files;
    const char* start;
    // In "shared", c.sty is finished while b.sty is being visited, so it comes first and is not
    // repeated for a.tex's own edge. The start is left out even when a cycle leads back to it, and
    // a start unknown to the graph gives an empty list.
    std::vector<std::string> reachable;
  } cases[] = {
      {"loads nothing", {file("a.tex"), file("b.sty")}, "a.tex", {}},
      {"not in the graph", {file("a.tex", {edge("b.sty")}), file("b.sty")}, "q.tex", {}},
      {"back to the start", {file("a.sty", {edge("b.sty")}), file("b.sty", {edge("a.sty")})}, "a.sty", {"b.sty"}},
      {"shared", {file("a.tex", {edge("b.sty"), edge("c.sty")}), file("b.sty", {edge("c.sty")}), file("c.sty")},
       "a.tex", {"c.sty", "b.sty"}},
      {"post-order", {file("a.tex", {edge("b.sty"), edge("c.sty")}), file("b.sty", {edge("d.sty")}),
                      file("c.sty"), file("d.sty")},
       "a.tex", {"d.sty", "b.sty", "c.sty"}},
      {"loaded twice", {file("a.tex", {edge("b.sty"), edge("b.sty")}), file("b.sty")}, "a.tex", {"b.sty"}},
      {"unresolved not followed", {file("a.tex", {edge("amsmath.sty"), edge(std::nullopt), edge("b.sty")}),
                                   file("b.sty")},
       "a.tex", {"b.sty"}},
      {"documented source", {file("a.tex", {edge("d//m.sty")}), file("d/m.dtx", {edge("n.sty")}), file("n.sty")},
       "a.tex", {"n.sty", "d//m.dtx"}},
  };
  for (const Case& c : cases) {
    PackageGraph g = build_package_graph(c.files);
    // The documented source row needs path equality during the walk: the edge leads to d//m.dtx,
    // the file is held as d/m.dtx, and n.sty is found only if the two match.
    EXPECT_EQ(support::spellings(reachable_packages(g, P(c.start))), c.reachable) << c.name;
  }
}

// The post-order walk as defined, recursive.
void reference_visit(const PackageGraph& g, const base::Path& path, std::vector<base::Path>& visited,
                     std::vector<std::string>& out) {
  // The target is dereferenced without a check, which relies on the outgoing lists holding
  // resolved edges only.
  for (const PackageGraphEdge& e : package_graph_outgoing(g, path)) {
    if (std::find(visited.begin(), visited.end(), *e.target) != visited.end()) continue;
    // Marked before the descent, so a cycle ends at the check above; marking afterwards would
    // recurse without end.
    visited.push_back(*e.target);
    reference_visit(g, *e.target, visited, out);
    // Added after the recursive call, which places a package behind everything first reached
    // through it.
    out.emplace_back(e.target->bytes());
  }
}

std::vector<std::string> reference_reachable(const PackageGraph& g, const base::Path& start) {
  // Starting with the start already visited keeps it out of the result when a cycle returns to it.
  std::vector<base::Path> visited{start};
  std::vector<std::string> out;
  reference_visit(g, start, visited, out);
  return out;
}

TEST(ReachablePackages, MatchesTheRecursiveWalkOnRandomGraphs) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // can be run again.
  std::mt19937 rng(1202);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = 1 + rng() % 30;
    // Node i is d/p<i>.sty; every third one is held only as d/p<i>.dtx.
    auto held = [](std::size_t i) { return "d/p" + std::to_string(i) + (i % 3 == 2 ? ".dtx" : ".sty"); };
    // Asks for .sty every time, so the nodes held as .dtx are reached through the fallback. The
    // random double slash mixes spellings of equal paths.
    auto named = [&](std::size_t i) {
      return std::string(rng() % 2 ? "d/p" : "d//p") + std::to_string(i) + ".sty";
    };
    std::vector<FilePackageEdges> files;
    for (std::size_t i = 0; i < n; ++i) {
      FilePackageEdges f{P(held(i)), {}};
      for (std::size_t k = rng() % 4; k > 0; --k) {
        // A pick of n stands for a package outside the project and adds an unresolved edge. A pick
        // may also be i itself, which makes a package load itself.
        std::size_t pick = rng() % (n + 1);
        f.edges.push_back(pick == n ? edge("amsmath.sty") : edge(named(pick)));
      }
      files.push_back(std::move(f));
    }
    PackageGraph g = build_package_graph(files);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(support::spellings(reachable_packages(g, P(held(i)))), reference_reachable(g, P(held(i))))
          << "round " << round << " start " << i;
    }
    // The finished graph is reduced to plain target lists for the reference search, so this
    // compares the cycle search alone and not the resolution of names.
    TargetMap targets;
    for (const auto& [path, edges] : g.outgoing) {
      base::Vec<base::Path> list;
      for (const PackageGraphEdge& e : edges) list.push_back(*e.target);
      targets.emplace(path, std::move(list));
    }
    // The roots are in the order of the input files, not in the order of the map.
    base::Vec<base::Path> roots;
    for (const FilePackageEdges& f : files) roots.push_back(f.path);
    ASSERT_EQ(support::cycle_spellings(g.cycles),
              support::cycle_spellings(support::reference_cycles(roots, targets)))
        << "round " << round;
  }
}

// p000000 loads p000001 and so on; p099999 loads p000000 again.
TEST(ReachablePackages, ChainOfHundredThousandPackagesOnAnEightMebibyteStack) {
  constexpr std::size_t kPackages = 100000;
  std::vector<FilePackageEdges> files;
  for (std::size_t i = 0; i < kPackages; ++i) {
    files.push_back(file(support::numbered("p", i, ".sty"),
                         {edge(support::numbered("p", (i + 1) % kPackages, ".sty"),
                               PackageEdgeKind::RequirePackage)}));
  }
  support::run_with_stack(8u << 20, [&] {
    PackageGraph g = build_package_graph(files);
    ASSERT_EQ(g.cycles.size(), 1u);
    // The last package loads the first again, so all 100,000 belong to the single cycle. The
    // numbers are padded with zeros, so path order equals numeric order and the cycle starts at
    // p000000.
    ASSERT_EQ(g.cycles[0].size(), kPackages);
    for (std::size_t k = 0; k < kPackages; ++k) {
      ASSERT_EQ(g.cycles[0][k].bytes(), support::numbered("p", k, ".sty")) << k;
    }

    // From p000000 the deepest package comes first, the start never.
    base::Vec<base::Path> from_first = reachable_packages(g, P(support::numbered("p", 0, ".sty")));
    // One less than the number of packages, because the start is left out.
    ASSERT_EQ(from_first.size(), kPackages - 1);
    for (std::size_t k = 0; k < from_first.size(); ++k) {
      // For k = 0 this is p099999, for the last k it is p000001.
      ASSERT_EQ(from_first[k].bytes(), support::numbered("p", kPackages - 1 - k, ".sty")) << k;
    }
    // From the middle the walk wraps round: p049999 down to p000000, then
    // p099999 down to p050001.
    const std::size_t mid = kPackages / 2;
    base::Vec<base::Path> from_mid = reachable_packages(g, P(support::numbered("p", mid, ".sty")));
    ASSERT_EQ(from_mid.size(), kPackages - 1);
    for (std::size_t k = 0; k < from_mid.size(); ++k) {
      // With mid = 50000, k = 0 gives 49999, k = 49999 gives 0 and k = 50000 gives 99999. From
      // there on the unsigned subtraction wraps below zero, and adding kPackages brings it back
      // into range before the remainder is taken.
      std::size_t expected = (mid - 1 - k + kPackages) % kPackages;
      ASSERT_EQ(from_mid[k].bytes(), support::numbered("p", expected, ".sty")) << k;
    }
  });
}

}  // namespace
}  // namespace quorlix::project::graph
