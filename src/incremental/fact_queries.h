// The per-file queries over the facts of one LaTeX file: its include and
// package edges, whether it is a document root, its citation facts, its
// package option facts and its documentation associations. Each is a thin
// wrapper around the file's extractor; the results are compared, so an edit
// that leaves a fact list equal goes no further.
#pragma once

#include <memory>
#include <optional>

#include "base/alloc.h"
#include "incremental/cite_facts.h"
#include "incremental/database.h"
#include "incremental/inputs.h"
#include "project/include.h"
#include "project/options.h"
#include "project/package.h"
#include "semantic/doc.h"

namespace quorlix::incremental {

// Reads `parsed_document`, then `path`: targets resolve against the file's
// own directory.
std::shared_ptr<const base::Vec<project::include::IncludeEdgeKey>> include_edges(ProjectDb& db,
                                                                               SourceFile file);
// Reads `parsed_document`.
std::shared_ptr<const bool> file_is_document_root(ProjectDb& db, SourceFile file);
// Reads `parsed_document`, then `path`.
std::shared_ptr<const base::Vec<project::package::PackageEdgeKey>> package_edges(ProjectDb& db,
                                                                               SourceFile file);
// Reads `parsed_document`, then `path`, then `semantic_model`.
std::shared_ptr<const FileCiteFacts> file_cite_facts(ProjectDb& db, SourceFile file);
// Reads `path`, then `parsed_document`, then `semantic_model`, also for a
// file that is no package source (the answer is then none).
std::shared_ptr<const std::optional<project::options::PackageOptionFacts>> file_package_option_facts(
    ProjectDb& db, SourceFile file);
// Reads `parsed_document`.
std::shared_ptr<const base::Vec<semantic::doc::DocAssociation>> doc_associations(ProjectDb& db,
                                                                                 SourceFile file);

}  // namespace quorlix::incremental
