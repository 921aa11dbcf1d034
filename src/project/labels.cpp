/*
 * Groups files into components with a union-find over the include edges, then gathers label
 * definitions and references per component. resolve_labels passes the file paths to
 * file_components, which sorts them, unites the indices of connected files and numbers the
 * resulting sets. Those numbers index the component list that the later passes fill. The order
 * matters: indices must stay in the map until the last union is done, and definition lists are
 * sorted only after the last file has been added.
 */
#include "project/labels.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/fatal.h"

namespace quorlix::project::labels {

using base::Path;
using base::Vec;

// ------------------------------------------------------------- union-find

UnionFind make_union_find(std::uint64_t count) {
  // Each element starts as its own root in a set of size 1.
  UnionFind sets;
  sets.parent.resize(count);
  sets.size.assign(count, 1);
  for (std::uint64_t i = 0; i < count; ++i) sets.parent[i] = i;
  return sets;
}

std::uint64_t find_root(UnionFind& sets, std::uint64_t index) noexcept {
  QUORLIX_CHECK(index < sets.parent.size(), "union-find index out of range");
  while (sets.parent[index] != index) {
    // Points the element at its grandparent, then steps there. In the chain 3→2→1→0, a search from
    // 3 sets 3→1, moves to 1 and ends at 0, leaving a shorter path for the next search.
    sets.parent[index] = sets.parent[sets.parent[index]];
    index = sets.parent[index];
  }
  return index;
}

void union_sets(UnionFind& sets, std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t root_a = find_root(sets, a);
  std::uint64_t root_b = find_root(sets, b);
  if (root_a == root_b) return;
  // Hanging the smaller set under the larger keeps the trees shallow. After the merge only the
  // size at `root_a` is kept up to date; the one at `root_b` is no longer read.
  if (sets.size[root_a] < sets.size[root_b]) std::swap(root_a, root_b);
  sets.parent[root_b] = root_a;
  sets.size[root_a] += sets.size[root_b];
}

// ------------------------------------------------------------- components

FileComponents file_components(std::span<const Path* const> paths, const graph::IncludeGraph& graph) {
  // Sorts pointers rather than paths, which avoids copying them; the caller's paths must outlive
  // this call.
  Vec<const Path*> distinct(paths.begin(), paths.end());
  std::sort(distinct.begin(), distinct.end(), [](const Path* a, const Path* b) { return *a < *b; });
  distinct.erase(std::unique(distinct.begin(), distinct.end(),
                             [](const Path* a, const Path* b) { return *a == *b; }),
                 distinct.end());
  const std::uint64_t n = distinct.size();

  // First the index of each distinct path; its values become component
  // numbers below, so the same map is the result.
  FileComponents out;
  out.component_of.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) out.component_of.emplace(*distinct[i], i);

  UnionFind sets = make_union_find(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    // An edge between two listed files can turn up from both ends; the second union then finds
    // equal roots and changes nothing.
    for (const graph::IncludeGraphEdge& edge : graph::include_graph_outgoing(graph, *distinct[i])) {
      if (!edge.target) continue;
      if (const auto* other = base::find_ptr(out.component_of, *edge.target)) union_sets(sets, i, *other);
    }
    for (const Path& source : graph::include_graph_incoming(graph, *distinct[i])) {
      if (const auto* other = base::find_ptr(out.component_of, source)) union_sets(sets, i, *other);
    }
  }

  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  Vec<std::uint64_t> number_of_root(n, kNone);
  // Going through the sorted paths in order meets each component first at its smallest path. For
  // a, b, c, d with b and d joined, the numbers are 0, 1, 2, 1 and the count is 3.
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t root = find_root(sets, i);
    if (number_of_root[root] == kNone) number_of_root[root] = out.count++;
    // Replaces the index with the component number, which is possible only now that no union reads
    // the indices any more. The entry exists because each distinct path was entered above.
    out.component_of.find(*distinct[i])->second = number_of_root[root];
  }
  return out;
}

// ------------------------------------------------------------------ labels

ResolvedLabels resolve_labels(std::span<const FileLabelInput> files, const graph::IncludeGraph& graph) {
  Vec<const Path*> paths;
  paths.reserve(files.size());
  for (const FileLabelInput& file : files) paths.push_back(&file.path);
  FileComponents grouped = file_components(paths, graph);

  ResolvedLabels out;
  out.components.resize(grouped.count);
  out.component_of = std::move(grouped.component_of);

  for (const FileLabelInput& file : files) {
    // The lookup needs no test for a missing entry, as each file's path was among those grouped.
    LabelComponent& component = out.components[out.component_of.find(file.path)->second];
    if (file.is_document_root) component.has_document_root = true;
    for (const base::SmallString& name : file.labels) component.definitions[name].push_back(file.path);
    for (const base::SmallString& name : file.references) component.references.insert(name);
  }
  for (const graph::IncludeGraphEdge& edge : graph.unresolved) {
    // The graph may cover more files than were passed in; edges from those others are skipped.
    if (const auto* number = base::find_ptr(out.component_of, edge.source)) {
      out.components[*number].complete = false;
    }
  }
  for (LabelComponent& component : out.components) {
    for (auto& [name, defined_in] : component.definitions) {
      // Two inputs with the same path add it twice, so b, a, b becomes a, b. Lists that still hold
      // several paths afterwards mean a label defined in several files.
      if (defined_in.size() < 2) continue;
      std::sort(defined_in.begin(), defined_in.end());
      defined_in.erase(std::unique(defined_in.begin(), defined_in.end()), defined_in.end());
    }
  }
  return out;
}

}  // namespace quorlix::project::labels
