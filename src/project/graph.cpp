#include "project/graph.h"

#include <utility>

#include "base/fatal.h"
#include "base/hash.h"

namespace quorlix::project::graph {

using base::Path;
using base::Vec;

// ------------------------------------------------------------------- cycles

CycleHash::CycleHash() noexcept : seed(base::next_map_seed()) {}

std::size_t CycleHash::operator()(const Cycle& cycle) const noexcept {
  std::uint64_t h = seed;
  for (const Path& path : cycle) h = base::hash_path(path, h);
  // The length goes in last: it also mixes the empty paths, which add nothing.
  const std::uint64_t length = cycle.size();
  return base::hash_bytes(&length, sizeof length, h);
}

namespace {

// The part of the stack from the first path equal to `path` up to the top,
// rotated to start at its smallest path (the first of equal smallest ones).
void record_cycle(CycleSearch& search, const Path& path) {
  const Vec<Path>& stack = search.stack;
  std::size_t first = 0;
  while (first < stack.size() && !(stack[first] == path)) ++first;
  QUORLIX_CHECK(first < stack.size(), "a path on the search stack set is missing from the stack");
  std::size_t smallest = first;
  for (std::size_t i = first + 1; i < stack.size(); ++i) {
    if (stack[i] < stack[smallest]) smallest = i;
  }
  Cycle cycle;
  cycle.reserve(stack.size() - first);
  cycle.insert(cycle.end(), stack.begin() + static_cast<std::ptrdiff_t>(smallest), stack.end());
  cycle.insert(cycle.end(), stack.begin() + static_cast<std::ptrdiff_t>(first),
               stack.begin() + static_cast<std::ptrdiff_t>(smallest));
  search.cycles.insert(std::move(cycle));
}

// The first half of one visit: true when the path was pushed and its targets
// are to be visited next.
bool enter_for_cycles(CycleSearch& search, const Path& path) {
  if (base::contains(search.on_stack, path)) {
    record_cycle(search, path);
    return false;
  }
  if (!search.visited.insert(path).second) return false;
  search.on_stack.insert(path);
  search.stack.push_back(path);
  return true;
}

const Vec<Path>* targets_of(const TargetMap& graph, const Path& path) {
  if (graph.empty()) return nullptr;
  auto it = graph.find(path);
  return it == graph.end() ? nullptr : &it->second;
}

Vec<Cycle> collected_cycles(const CycleSearch& search) {
  return Vec<Cycle>(search.cycles.begin(), search.cycles.end());
}

}  // namespace

void visit_for_cycles(CycleSearch& search, const TargetMap& graph, const Path& start) {
  // One frame per path on the search stack: the targets still to visit.
  struct Frame {
    const Vec<Path>* targets;
    std::size_t next;
  };
  if (!enter_for_cycles(search, start)) return;
  Vec<Frame> frames;
  frames.push_back({targets_of(graph, start), 0});
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.targets != nullptr && top.next < top.targets->size()) {
      const Path& target = (*top.targets)[top.next++];
      if (enter_for_cycles(search, target)) frames.push_back({targets_of(graph, target), 0});
      continue;
    }
    frames.pop_back();
    search.on_stack.erase(search.stack.back());
    search.stack.pop_back();
  }
}

Vec<Cycle> find_cycles(std::span<const Path> roots, const TargetMap& graph) {
  CycleSearch search;
  for (const Path& root : roots) visit_for_cycles(search, graph, root);
  return collected_cycles(search);
}

namespace {

// The target map and the cycles found from every input file, in input order
// (a file listed twice is a root twice).
template <class Files, class Outgoing>
Vec<Cycle> graph_cycles(const Files& files, const Outgoing& outgoing, TargetMap& targets) {
  targets.reserve(outgoing.size());
  for (const auto& [path, edges] : outgoing) {
    Vec<Path> list;
    list.reserve(edges.size());
    for (const auto& edge : edges) {
      QUORLIX_CHECK(edge.target.has_value(), "a resolved graph edge has no target");
      list.push_back(*edge.target);
    }
    targets.emplace(path, std::move(list));
  }
  CycleSearch search;
  for (const auto& file : files) visit_for_cycles(search, targets, file.path);
  return collected_cycles(search);
}

template <class Files>
base::PathSet project_paths(const Files& files) {
  base::PathSet paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.insert(file.path);
  return paths;
}

}  // namespace

// ------------------------------------------------------------ include graph

IncludeGraph build_include_graph(std::span<const FileIncludeEdges> files,
                                 const std::optional<Path>& root) {
  IncludeGraph graph;
  const base::PathSet paths = project_paths(files);
  graph.outgoing.reserve(files.size());
  for (const FileIncludeEdges& file : files) {
    Vec<IncludeGraphEdge> resolved;
    for (const include::IncludeEdgeKey& key : file.edges) {
      if (!key.path) {
        graph.unresolved.push_back({file.path, std::nullopt, key.kind});
      } else if (base::contains(paths, *key.path)) {
        resolved.push_back({file.path, *key.path, key.kind});
        graph.incoming.try_emplace(*key.path).first->second.push_back(file.path);
      } else {
        graph.unresolved.push_back({file.path, *key.path, key.kind});
      }
    }
    // A path listed twice: the later file's edges, under the earlier key.
    graph.outgoing.insert_or_assign(file.path, std::move(resolved));
  }

  TargetMap targets;
  graph.cycles = graph_cycles(files, graph.outgoing, targets);

  if (root) {
    Vec<Path> stack;
    stack.push_back(*root);
    while (!stack.empty()) {
      Path path = std::move(stack.back());
      stack.pop_back();
      if (base::contains(graph.reachable, path)) continue;
      const Vec<Path>* next = targets_of(targets, path);
      graph.reachable.insert(std::move(path));
      if (next != nullptr) stack.insert(stack.end(), next->begin(), next->end());
    }
  }
  return graph;
}

std::span<const IncludeGraphEdge> include_graph_outgoing(const IncludeGraph& graph,
                                                         const Path& path) noexcept {
  const auto* list = base::find_ptr(graph.outgoing, path);
  if (list == nullptr) return {};
  return {list->data(), list->size()};
}

std::span<const Path> include_graph_incoming(const IncludeGraph& graph, const Path& path) noexcept {
  const auto* list = base::find_ptr(graph.incoming, path);
  if (list == nullptr) return {};
  return {list->data(), list->size()};
}

// ------------------------------------------------------------ package graph

namespace {

// The project path a package or class reference names: the path itself, or
// for a `.sty` or `.cls` held only as documented source, its `.dtx`.
std::optional<Path> resolve_package(const Path& key, const base::PathSet& paths) {
  if (base::contains(paths, key)) return key;
  const auto extension = key.extension();
  if (extension && (*extension == "sty" || *extension == "cls")) {
    Path documented = key.with_extension_replaced("dtx");
    if (base::contains(paths, documented)) return documented;
  }
  return std::nullopt;
}

}  // namespace

PackageGraph build_package_graph(std::span<const FilePackageEdges> files) {
  PackageGraph graph;
  const base::PathSet paths = project_paths(files);
  graph.outgoing.reserve(files.size());
  for (const FilePackageEdges& file : files) {
    Vec<PackageGraphEdge> resolved;
    for (const package::PackageEdgeKey& key : file.edges) {
      if (!key.path) {
        graph.unresolved.push_back({file.path, std::nullopt, key.kind});
        continue;
      }
      std::optional<Path> target = resolve_package(*key.path, paths);
      if (!target) {
        graph.unresolved.push_back({file.path, *key.path, key.kind});
        continue;
      }
      graph.incoming.try_emplace(*target).first->second.push_back(file.path);
      resolved.push_back({file.path, std::move(target), key.kind});
    }
    graph.outgoing.insert_or_assign(file.path, std::move(resolved));
  }
  TargetMap targets;
  graph.cycles = graph_cycles(files, graph.outgoing, targets);
  return graph;
}

std::span<const PackageGraphEdge> package_graph_outgoing(const PackageGraph& graph,
                                                         const Path& path) noexcept {
  const auto* list = base::find_ptr(graph.outgoing, path);
  if (list == nullptr) return {};
  return {list->data(), list->size()};
}

Vec<Path> reachable_packages(const PackageGraph& graph, const Path& start) {
  // One frame per path being visited: its edges still to follow, and the
  // path to list once they are done (none for the start).
  struct Frame {
    std::span<const PackageGraphEdge> edges;
    std::size_t next;
    const Path* path;
  };
  Vec<Path> result;
  base::PathSet visited;
  visited.insert(start);
  Vec<Frame> frames;
  frames.push_back({package_graph_outgoing(graph, start), 0, nullptr});
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next < top.edges.size()) {
      const PackageGraphEdge& edge = top.edges[top.next++];
      QUORLIX_CHECK(edge.target.has_value(), "a resolved package edge has no target");
      if (visited.insert(*edge.target).second) {
        frames.push_back({package_graph_outgoing(graph, *edge.target), 0, &*edge.target});
      }
      continue;
    }
    const Path* done = top.path;
    frames.pop_back();
    if (done != nullptr) result.push_back(*done);
  }
  return result;
}

}  // namespace quorlix::project::graph
