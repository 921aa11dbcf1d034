// The project-wide queries: each keyed by an interned `Project`, each reading
// the project's files and the per-file queries of its files in list order,
// then handing them to the pure graph and resolution functions. None of them
// compares its results: when one of its reads changed it runs again and
// counts as changed.
#pragma once

#include <memory>

#include "incremental/database.h"
#include "project/citations.h"
#include "project/graph.h"
#include "project/labels.h"
#include "project/options.h"
#include "project/project.h"

namespace quorlix::project::graph {

// Reads the files, then `include_edges` of each non-Bib file.
std::shared_ptr<const IncludeGraph> project_graph(incremental::ProjectDb& db, Project project);
// Reads the files, then `package_edges` of each non-Bib file.
std::shared_ptr<const PackageGraph> package_graph(incremental::ProjectDb& db, Project project);

}  // namespace quorlix::project::graph

namespace quorlix::project::labels {

// Reads `project_graph`, the files, then `file_labels`, `file_refs` and
// `file_is_document_root` of each non-Bib file.
std::shared_ptr<const ResolvedLabels> resolved_labels(incremental::ProjectDb& db,
                                                      graph::Project project);

}  // namespace quorlix::project::labels

namespace quorlix::project::citations {

// Reads `project_graph`, the files, then for each file `file_cite_names` of a
// Bib file, `file_cite_facts` and `file_is_document_root` of any other.
std::shared_ptr<const ResolvedCitations> resolved_citations(incremental::ProjectDb& db,
                                                            graph::Project project);

}  // namespace quorlix::project::citations

namespace quorlix::project::options {

// Reads the files, then `file_package_option_facts` of each non-Bib file.
std::shared_ptr<const ResolvedPackageOptions> resolved_package_options(incremental::ProjectDb& db,
                                                                       graph::Project project);

}  // namespace quorlix::project::options
