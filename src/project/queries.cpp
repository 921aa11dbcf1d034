/*
 * Each project-wide query has three parts here: a body that computes the result, a constant
 * definition that ties the body to its kind and name, and a public function that hands the
 * definition and the project to the database. Four bodies turn the file list into records for a
 * pure function; the options body folds facts straight into its result. The label and citation
 * bodies get the include graph through its public query, not by building it again.
 */
#include "project/queries.h"

#include "incremental/bib_queries.h"
#include "incremental/fact_queries.h"
#include "incremental/latex_queries.h"

namespace quorlix::project {

namespace {

using incremental::FileKind;
using incremental::ProjectDb;
using incremental::QueryDef;
using incremental::QueryKind;
using graph::Project;
using graph::ProjectFile;

graph::IncludeGraph project_graph_body(ProjectDb& db, Project project) {
  // Recorded inside the body, so it marks a run of the computation; the public function records
  // nothing itself.
  db.record_query({std::nullopt, QueryKind::ProjectGraph});
  const base::Vec<ProjectFile>& files = db.files(project);
  base::Vec<graph::FileIncludeEdges> records;
  // An upper bound: a list of Tex, Bib, Tex reserves three places and fills two.
  records.reserve(files.size());
  for (const ProjectFile& pf : files) {
    if (pf.kind == FileKind::Bib) continue;
    // The path comes from the project's entry, not from `pf.file`, so the records of every query
    // here name a file alike.
    records.push_back({pf.path, *incremental::include_edges(db, pf.file)});
  }
  return graph::build_include_graph(records, std::nullopt);
}

graph::PackageGraph package_graph_body(ProjectDb& db, Project project) {
  db.record_query({std::nullopt, QueryKind::PackageGraph});
  const base::Vec<ProjectFile>& files = db.files(project);
  base::Vec<graph::FilePackageEdges> records;
  records.reserve(files.size());
  for (const ProjectFile& pf : files) {
    if (pf.kind == FileKind::Bib) continue;
    records.push_back({pf.path, *incremental::package_edges(db, pf.file)});
  }
  // Records keep list order and nothing here removes duplicates: a file listed twice gives two.
  return graph::build_package_graph(records);
}

labels::ResolvedLabels resolved_labels_body(ProjectDb& db, Project project) {
  db.record_query({std::nullopt, QueryKind::ResolvedLabels});
  // Read before the per-file queries; the local pointer keeps the graph alive until
  // `resolve_labels` returns.
  std::shared_ptr<const graph::IncludeGraph> include_graph = graph::project_graph(db, project);
  const base::Vec<ProjectFile>& files = db.files(project);
  base::Vec<labels::FileLabelInput> records;
  records.reserve(files.size());
  for (const ProjectFile& pf : files) {
    if (pf.kind == FileKind::Bib) continue;
    // Filled in place; the reference is used only within this iteration, before the next
    // `emplace_back`.
    labels::FileLabelInput& record = records.emplace_back();
    record.path = pf.path;
    record.labels = *incremental::file_labels(db, pf.file);
    record.references = *incremental::file_refs(db, pf.file);
    record.is_document_root = *incremental::file_is_document_root(db, pf.file);
  }
  return labels::resolve_labels(records, *include_graph);
}

citations::ResolvedCitations resolved_citations_body(ProjectDb& db, Project project) {
  db.record_query({std::nullopt, QueryKind::ResolvedCitations});
  std::shared_ptr<const graph::IncludeGraph> include_graph = graph::project_graph(db, project);
  const base::Vec<ProjectFile>& files = db.files(project);
  base::Vec<citations::FileCiteInput> records;
  records.reserve(files.size());
  // Keys are gathered by path, apart from `records`, and the map is complete before resolution
  // starts, so a Bib file may stand after the files that cite it.
  citations::BibKeys bib_keys;
  for (const ProjectFile& pf : files) {
    if (pf.kind == FileKind::Bib) {
      // An equal path again keeps its first key and takes the later keys.
      bib_keys.insert_or_assign(pf.path, *incremental::file_cite_names(db, pf.file));
      continue;
    }
    // Kept in a local because two fields are copied from this one result.
    std::shared_ptr<const incremental::FileCiteFacts> facts = incremental::file_cite_facts(db, pf.file);
    citations::FileCiteInput& record = records.emplace_back();
    record.path = pf.path;
    record.bib_resources = facts->bib_resources;
    record.cites_all = facts->cites_all;
    record.is_document_root = *incremental::file_is_document_root(db, pf.file);
  }
  return citations::resolve_citations(records, *include_graph, bib_keys);
}

options::ResolvedPackageOptions resolved_package_options_body(ProjectDb& db, Project project) {
  db.record_query({std::nullopt, QueryKind::ResolvedPackageOptions});
  options::ResolvedPackageOptions resolved;
  // A project without non-Bib files returns the default value.
  for (const ProjectFile& pf : db.files(project)) {
    if (pf.kind == FileKind::Bib) continue;
    std::shared_ptr<const std::optional<options::PackageOptionFacts>> facts =
        incremental::file_package_option_facts(db, pf.file);
    // Tests the optional, not the pointer to it; a file whose optional is empty adds nothing.
    if (*facts) options::add_package_option_facts(resolved, **facts);
  }
  return resolved;
}

// `constinit` rules out dynamic initialization, so the definitions are ready before any code can
// run a query.
constinit const QueryDef<Project, graph::IncludeGraph> kProjectGraph{
    QueryKind::ProjectGraph, "project_graph", project_graph_body};
constinit const QueryDef<Project, graph::PackageGraph> kPackageGraph{
    QueryKind::PackageGraph, "package_graph", package_graph_body};
constinit const QueryDef<Project, labels::ResolvedLabels> kResolvedLabels{
    QueryKind::ResolvedLabels, "resolved_labels", resolved_labels_body};
constinit const QueryDef<Project, citations::ResolvedCitations> kResolvedCitations{
    QueryKind::ResolvedCitations, "resolved_citations", resolved_citations_body};
constinit const QueryDef<Project, options::ResolvedPackageOptions> kResolvedPackageOptions{
    QueryKind::ResolvedPackageOptions, "resolved_package_options", resolved_package_options_body};

}  // namespace

// The header's declaration lets the bodies above call this before its definition.
std::shared_ptr<const graph::IncludeGraph> graph::project_graph(ProjectDb& db, Project project) {
  return db.query(kProjectGraph, project);
}
std::shared_ptr<const graph::PackageGraph> graph::package_graph(ProjectDb& db, Project project) {
  return db.query(kPackageGraph, project);
}
std::shared_ptr<const labels::ResolvedLabels> labels::resolved_labels(ProjectDb& db,
                                                                      Project project) {
  return db.query(kResolvedLabels, project);
}
std::shared_ptr<const citations::ResolvedCitations> citations::resolved_citations(ProjectDb& db,
                                                                                Project project) {
  return db.query(kResolvedCitations, project);
}
std::shared_ptr<const options::ResolvedPackageOptions> options::resolved_package_options(
    ProjectDb& db, Project project) {
  return db.query(kResolvedPackageOptions, project);
}

}  // namespace quorlix::project
