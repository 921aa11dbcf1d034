// The signatures in scope for one file of a project: the definitions of every
// project package or class file that it loads directly or indirectly, each
// attributed to its package by the file's stem, and the file's own definitions
// on top. The query that feeds this (`scope_signatures`) belongs in
// src/incremental; this is its pure part.
#pragma once

#include <type_traits>

#include "base/path.h"
#include "project/graph.h"
#include "signature/signature.h"

namespace quorlix::project::scope {

// Merges the signatures of one reachable package file: under its stem as the
// package name when it has one in UTF-8, else without attribution.
void merge_reachable_signatures(signature::SignatureDb& scope, const base::Path& package_path,
                                const signature::SignatureDb& package_signatures);

// `lookup(path)` gives the document signatures of the project file at `path`,
// or null when the project has no such file; the pointer need only live until
// the next call. `own` is the file's own signatures, or a callable that gives
// them: it is then called last, after every package's lookup, so that a query
// body reads its inputs in the order the merges use them.
//
// Packages are merged in post-order, so a package's definitions win over those
// of the packages it loads, and the file's own win over all of them (leaving
// its names without a source).
template <class Lookup, class Own>
signature::SignatureDb signatures_in_scope(const graph::PackageGraph& graph, const base::Path& file,
                                           Lookup&& lookup, Own&& own) {
  signature::SignatureDb scope;
  for (const base::Path& path : graph::reachable_packages(graph, file)) {
    const signature::SignatureDb* package_signatures = lookup(path);
    if (package_signatures != nullptr) merge_reachable_signatures(scope, path, *package_signatures);
  }
  if constexpr (std::is_invocable_v<Own&>) {
    signature::merge_signatures(scope, own());
  } else {
    signature::merge_signatures(scope, own);
  }
  return scope;
}

}  // namespace quorlix::project::scope
