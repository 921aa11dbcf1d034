/*
 * Gathers what is needed to work out the signatures in scope for one file and leaves the merge to
 * `signatures_in_scope`. The package graph says what is loaded, the path map turns a package path
 * into a project file, and `document_signatures` supplies each file's definitions through two
 * callbacks.
 */
#include "incremental/scope_signatures.h"

#include "base/path.h"
#include "incremental/latex_queries.h"
#include "project/queries.h"
#include "project/scope.h"

namespace quorlix::incremental {

namespace {

signature::SignatureDb scope_signatures_body(ProjectDb& db, ProjectFileKey key) {
  db.record_query({key.file, QueryKind::ScopeSignatures});
  std::shared_ptr<const project::graph::PackageGraph> graph =
      project::graph::package_graph(db, key.project);

  // Every project file by path, bibliographies included; of two equal paths
  // the later file is the one looked up.
  base::PathMap<SourceFile> by_path;
  for (const ProjectFile& pf : db.files(key.project)) by_path.insert_or_assign(pf.path, pf.file);

  std::shared_ptr<const base::Path> path = db.path(key.file);
  std::shared_ptr<const signature::SignatureDb> held;  // the package being merged
  // Gives null for a path outside the project. `held` is shared with `own`, so a result is
  // guaranteed to live only until the next call of either callback and must be used before then.
  auto lookup = [&](const base::Path& package_path) -> const signature::SignatureDb* {
    auto it = by_path.find(package_path);
    if (it == by_path.end()) return nullptr;
    held = document_signatures(db, it->second);
    return held.get();
  };
  auto own = [&]() -> const signature::SignatureDb& {
    held = document_signatures(db, key.file);
    return *held;
  };
  return project::scope::signatures_in_scope(*graph, *path, lookup, own);
}

constinit const QueryDef<ProjectFileKey, signature::SignatureDb> kScopeSignatures{
    QueryKind::ScopeSignatures, "scope_signatures", scope_signatures_body,
    signature::signature_db_equal};

}  // namespace

std::shared_ptr<const signature::SignatureDb> scope_signatures(ProjectDb& db, ProjectFileKey key) {
  return db.query(kScopeSignatures, key);
}

}  // namespace quorlix::incremental
