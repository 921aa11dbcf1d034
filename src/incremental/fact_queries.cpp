/*
 * Six queries keyed by one file, each built from a body, a descriptor and a public function. A
 * call goes from the public function through `db.query` to the body, which reports its event, asks
 * for the parsed document and whatever else its extractor takes, and returns a plain value for the
 * database to store. The bodies keep no state between runs.
 */
#include "incremental/fact_queries.h"

#include "base/syntax_tree.h"
#include "incremental/latex_queries.h"

namespace quorlix::incremental {

namespace {

using project::include::IncludeEdgeKey;
using project::options::PackageOptionFacts;
using project::package::PackageEdgeKey;
using semantic::doc::DocAssociation;

using IncludeEdges = base::Vec<IncludeEdgeKey>;
using PackageEdges = base::Vec<PackageEdgeKey>;
using OptionalOptionFacts = std::optional<PackageOptionFacts>;
using DocAssociations = base::Vec<DocAssociation>;

// Same length, keys equal position by position (paths by components).
template <class Key>
bool edge_lists_equal(const base::Vec<Key>& a, const base::Vec<Key>& b) {
  // Order counts: {a, b} and {b, a} differ, so a mere reordering reaches the readers.
  return a == b;
}

bool same_truth(const bool& a, const bool& b) { return a == b; }

bool cite_facts_equal(const FileCiteFacts& a, const FileCiteFacts& b) { return a == b; }

bool option_facts_equal(const OptionalOptionFacts& a, const OptionalOptionFacts& b) {
  return project::options::package_option_facts_equal(a, b);
}

bool associations_equal(const DocAssociations& a, const DocAssociations& b) {
  return semantic::doc::doc_associations_equal(a, b);
}

IncludeEdges include_edges_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::IncludeEdges});
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  // Recording the path makes a moved file run this again even when its text is the same, since
  // relative targets then start from another directory.
  std::shared_ptr<const base::Path> path = db.path(file);
  base::TreeView view(doc->root);  // this execution's own cursor view
  return project::include::include_edge_keys(view.root(),
                                             project::include::base_directory_of(*path));
}

// Records no path of its own, so a renamed file runs this again only if its parsed document counts
// as changed.
bool file_is_document_root_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FileIsDocumentRoot});
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  base::TreeView view(doc->root);
  return project::include::file_is_document_root(view.root());
}

PackageEdges package_edges_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::PackageEdges});
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  std::shared_ptr<const base::Path> path = db.path(file);
  base::TreeView view(doc->root);
  return project::package::package_edge_keys(view.root(),
                                             project::include::base_directory_of(*path));
}

FileCiteFacts file_cite_facts_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FileCiteFacts});
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  std::shared_ptr<const base::Path> path = db.path(file);
  FileCiteFacts facts;
  {
    // The block ends the view before `semantic_model` is asked, which may run another body on this
    // thread.
    base::TreeView view(doc->root);
    facts.bib_resources =
        bibliography_resources(view.root(), project::include::base_directory_of(*path));
  }
  // Copies one field while the temporary pointer holds the model. Any change of the model runs
  // this body again, but an equal outcome spares the readers: a result last changed in revision 3
  // and recomputed equal in revision 4 still counts as changed in 3.
  facts.cites_all = semantic_model(db, file)->cites_all;
  return facts;
}

OptionalOptionFacts file_package_option_facts_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FilePackageOptionFacts});
  std::shared_ptr<const base::Path> path = db.path(file);
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  // All three reads come before the extractor decides anything, so the recorded list is the same
  // for every file.
  std::shared_ptr<const semantic::SemanticModel> model = semantic_model(db, file);
  base::TreeView view(doc->root);
  return project::options::package_option_facts(*path, view.root(), *model);
}

DocAssociations doc_associations_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::DocAssociations});
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  base::TreeView view(doc->root);
  // Stays empty when the collector adds nothing, so callers then get an empty list.
  DocAssociations out;
  semantic::doc::collect_doc_associations(view.root(), out);
  return out;
}

// `constinit` rejects a descriptor that needs run-time initialisation, so these are ready before
// any dynamic initialiser runs. They have static storage because the database's kind table refers
// to a descriptor by pointer.
constinit const QueryDef<SourceFile, IncludeEdges> kIncludeEdges{
    QueryKind::IncludeEdges, "include_edges", include_edges_body, edge_lists_equal<IncludeEdgeKey>};
constinit const QueryDef<SourceFile, bool> kFileIsDocumentRoot{
    QueryKind::FileIsDocumentRoot, "file_is_document_root", file_is_document_root_body, same_truth};
constinit const QueryDef<SourceFile, PackageEdges> kPackageEdges{
    QueryKind::PackageEdges, "package_edges", package_edges_body, edge_lists_equal<PackageEdgeKey>};
constinit const QueryDef<SourceFile, FileCiteFacts> kFileCiteFacts{
    QueryKind::FileCiteFacts, "file_cite_facts", file_cite_facts_body, cite_facts_equal};
constinit const QueryDef<SourceFile, OptionalOptionFacts> kFilePackageOptionFacts{
    QueryKind::FilePackageOptionFacts, "file_package_option_facts", file_package_option_facts_body,
    option_facts_equal};
constinit const QueryDef<SourceFile, DocAssociations> kDocAssociations{
    QueryKind::DocAssociations, "doc_associations", doc_associations_body, associations_equal};

}  // namespace

std::shared_ptr<const IncludeEdges> include_edges(ProjectDb& db, SourceFile file) {
  return db.query(kIncludeEdges, file);
}
// Callers must dereference the result: a pointer to false still tests as true.
std::shared_ptr<const bool> file_is_document_root(ProjectDb& db, SourceFile file) {
  return db.query(kFileIsDocumentRoot, file);
}
std::shared_ptr<const PackageEdges> package_edges(ProjectDb& db, SourceFile file) {
  return db.query(kPackageEdges, file);
}
std::shared_ptr<const FileCiteFacts> file_cite_facts(ProjectDb& db, SourceFile file) {
  return db.query(kFileCiteFacts, file);
}
// Two layers: the pointer refers to a stored result even when the optional inside it is empty.
std::shared_ptr<const OptionalOptionFacts> file_package_option_facts(ProjectDb& db,
                                                                     SourceFile file) {
  return db.query(kFilePackageOptionFacts, file);
}
std::shared_ptr<const DocAssociations> doc_associations(ProjectDb& db, SourceFile file) {
  return db.query(kDocAssociations, file);
}

}  // namespace quorlix::incremental
