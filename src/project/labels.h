// Label resolution: the project's LaTeX-side files grouped into components
// (files joined by include edges in either direction), and per component the
// labels defined where and the labels referenced. The grouping is shared with
// citation resolution.
#pragma once

#include <cstdint>
#include <span>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/path.h"
#include "base/small_string.h"
#include "project/graph.h"

namespace quorlix::project::labels {

// ------------------------------------------------------------- union-find

// Disjoint sets over 0..n-1; a root is its own parent, sizes count at roots.
struct UnionFind {
  base::Vec<std::uint64_t> parent;
  base::Vec<std::uint64_t> size;
};

UnionFind make_union_find(std::uint64_t count);
// The root of `index`, halving the path on the way.
std::uint64_t find_root(UnionFind& sets, std::uint64_t index) noexcept;
// Unites the sets of `a` and `b`: the strictly smaller set goes under the
// other; on equal sizes b's root goes under a's.
void union_sets(UnionFind& sets, std::uint64_t a, std::uint64_t b) noexcept;

// ------------------------------------------------------------- components

struct FileComponents {
  // One entry per distinct path; components are numbered in the order of
  // their smallest member path.
  base::PathMap<std::uint64_t> component_of;
  std::uint64_t count = 0;
};

// Groups the distinct `paths` along the include graph's resolved edges (both
// directions); graph paths that are not among `paths` are ignored.
FileComponents file_components(std::span<const base::Path* const> paths,
                               const graph::IncludeGraph& graph);

// ------------------------------------------------------------------ labels

struct FileLabelInput {
  base::Path path;
  base::Vec<base::SmallString> labels;      // defined here; sorted, distinct
  base::Vec<base::SmallString> references;  // referenced here; sorted, distinct
  bool is_document_root = false;
};

struct LabelComponent {
  // Each label defined in a member, with the defining members sorted and distinct.
  base::HashMap<base::SmallString, base::Vec<base::Path>> definitions;
  base::HashSet<base::SmallString> references;
  // False when a member holds an include command that points outside the project.
  bool complete = true;
  bool has_document_root = false;
};

struct ResolvedLabels {
  base::Vec<LabelComponent> components;  // by component number
  base::PathMap<std::uint64_t> component_of;
};

ResolvedLabels resolve_labels(std::span<const FileLabelInput> files,
                              const graph::IncludeGraph& graph);

}  // namespace quorlix::project::labels
