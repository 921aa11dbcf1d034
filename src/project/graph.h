// The include and package graphs of a project: the per-file edges joined into
// one graph over the project's LaTeX-side files, the edges that name no file
// of the project, and the files that include or load one another in a cycle.
// Everything here is a pure function of its arguments; the queries that feed
// them live in src/incremental.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <boost/unordered/unordered_flat_set.hpp>

#include "base/alloc.h"
#include "base/path.h"
#include "project/include.h"
#include "project/package.h"

namespace quorlix::project::graph {

// ------------------------------------------------------------------- cycles

// The paths of one cycle, starting at its smallest path.
using Cycle = base::Vec<base::Path>;

// A graph as the cycle search reads it: each path with the paths it points at.
using TargetMap = base::PathMap<base::Vec<base::Path>>;

// Cycles compare path by path, component-wise, and hash consistently.
struct CycleHash {
  using is_avalanching = void;
  std::uint64_t seed;
  CycleHash() noexcept;
  std::size_t operator()(const Cycle& cycle) const noexcept;
};
struct CycleEqual {
  bool operator()(const Cycle& a, const Cycle& b) const noexcept { return a == b; }
};
using CycleSet = boost::unordered_flat_set<Cycle, CycleHash, CycleEqual, base::CheckedAllocator<Cycle>>;

// The state of one cycle search, shared by the visits from every root.
struct CycleSearch {
  base::PathSet visited;
  base::PathSet on_stack;
  base::Vec<base::Path> stack;  // the paths being visited, as the search met them
  CycleSet cycles;
};

// A depth-first search from `start` that records, rotated to its smallest
// path, every cycle it closes by meeting a path on the current stack. Paths
// finished by an earlier visit are not entered again, so not every cycle of
// the graph is found. Keeps its own stack: a chain of any length is fine.
void visit_for_cycles(CycleSearch& search, const TargetMap& graph, const base::Path& start);

// The cycles met by searching from each root in turn, in the iteration order
// of the set that collected them (random per run; nothing sorts them).
base::Vec<Cycle> find_cycles(std::span<const base::Path> roots, const TargetMap& graph);

// ------------------------------------------------------------ include graph

// One project file with its include edges in document order.
struct FileIncludeEdges {
  base::Path path;
  base::Vec<include::IncludeEdgeKey> edges;
};

struct IncludeGraphEdge {
  base::Path source;
  std::optional<base::Path> target;  // as the edge key holds it
  include::IncludeEdgeKind kind = include::IncludeEdgeKind::Input;

  friend bool operator==(const IncludeGraphEdge& a, const IncludeGraphEdge& b) noexcept {
    return a.kind == b.kind && a.source == b.source && base::optional_path_equal(a.target, b.target);
  }
};

struct IncludeGraph {
  // Edges without a target or whose target is no project file, in input order.
  base::Vec<IncludeGraphEdge> unresolved;
  base::Vec<Cycle> cycles;
  // Every input file with its resolved edges (possibly none).
  base::PathMap<base::Vec<IncludeGraphEdge>> outgoing;
  // Every resolved target with the source of each edge that points at it.
  base::PathMap<base::Vec<base::Path>> incoming;
  // The root and everything reachable from it; empty without a root.
  base::PathSet reachable;
};

IncludeGraph build_include_graph(std::span<const FileIncludeEdges> files,
                                 const std::optional<base::Path>& root);

// Borrowed views of one entry; empty when there is none. They never insert.
std::span<const IncludeGraphEdge> include_graph_outgoing(const IncludeGraph& graph,
                                                         const base::Path& path) noexcept;
std::span<const base::Path> include_graph_incoming(const IncludeGraph& graph,
                                                   const base::Path& path) noexcept;

// ------------------------------------------------------------ package graph

// One project file with its package and class edges in document order.
struct FilePackageEdges {
  base::Path path;
  base::Vec<package::PackageEdgeKey> edges;
};

struct PackageGraphEdge {
  base::Path source;
  // Resolved: the project path it resolved to (the key's path, or the same
  // path with the extension `dtx`). Unresolved: the key's path unchanged.
  std::optional<base::Path> target;
  package::PackageEdgeKind kind = package::PackageEdgeKind::UsePackage;

  friend bool operator==(const PackageGraphEdge& a, const PackageGraphEdge& b) noexcept {
    return a.kind == b.kind && a.source == b.source && base::optional_path_equal(a.target, b.target);
  }
};

struct PackageGraph {
  base::Vec<PackageGraphEdge> unresolved;
  base::Vec<Cycle> cycles;
  base::PathMap<base::Vec<PackageGraphEdge>> outgoing;
  base::PathMap<base::Vec<base::Path>> incoming;
};

// Like the include graph, except that a `.sty` or `.cls` that the project
// holds only as its documented source `.dtx` counts as present.
PackageGraph build_package_graph(std::span<const FilePackageEdges> files);

std::span<const PackageGraphEdge> package_graph_outgoing(const PackageGraph& graph,
                                                         const base::Path& path) noexcept;

// Every project file that `start` loads directly or indirectly, each once and
// after the files first reached through it (post-order); never `start` itself.
base::Vec<base::Path> reachable_packages(const PackageGraph& graph, const base::Path& start);

}  // namespace quorlix::project::graph
