/*
 * Builds three stored results per file, each from the one before: the text is parsed as BibTeX,
 * the parse gives the bibliography model, and the model gives the list of citation keys. Each body
 * reports its event before it reads, as the database demands, and reads the earlier stage through
 * the public query, so that the read is recorded as a dependency.
 */
#include "incremental/bib_queries.h"

#include "base/syntax_tree.h"

namespace quorlix::incremental {

namespace {

ParsedBibDocument parsed_bib_document_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::ParsedBibDocument});
  std::shared_ptr<const base::String> text = db.text(file);
  return bib::parse_bib(*text);
}

bib::semantic::Model bib_semantic_model_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::BibSemanticModel});
  std::shared_ptr<const ParsedBibDocument> doc = parsed_bib_document(db, file);
  base::TreeView view(doc->root);  // this execution's own cursor view
  return bib::semantic::bib_semantic_model(view.root());
}

KeyList file_cite_names_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FileCiteNames});
  std::shared_ptr<const bib::semantic::Model> model = bib_semantic_model(db, file);
  base::Vec<base::SmallString> names;
  names.reserve(model->entries.size());
  for (const bib::semantic::BibEntry& entry : model->entries) names.push_back(entry.key);
  return make_key_list(std::move(names));
}

constinit const QueryDef<SourceFile, ParsedBibDocument> kParsedBibDocument{
    QueryKind::ParsedBibDocument, "parsed_bib_document", parsed_bib_document_body};
// The comparison lets an edit stop here: when new text parses to an equal model, the model keeps
// its old change revision and the key list built on it is not computed again.
constinit const QueryDef<SourceFile, bib::semantic::Model> kBibSemanticModel{
    QueryKind::BibSemanticModel, "bib_semantic_model", bib_semantic_model_body,
    bib::semantic::bib_model_equal};
constinit const QueryDef<SourceFile, KeyList> kFileCiteNames{
    QueryKind::FileCiteNames, "file_cite_names", file_cite_names_body, key_list_equal};

}  // namespace

std::shared_ptr<const ParsedBibDocument> parsed_bib_document(ProjectDb& db, SourceFile file) {
  return db.query(kParsedBibDocument, file);
}
std::shared_ptr<const bib::semantic::Model> bib_semantic_model(ProjectDb& db, SourceFile file) {
  return db.query(kBibSemanticModel, file);
}
std::shared_ptr<const KeyList> file_cite_names(ProjectDb& db, SourceFile file) {
  return db.query(kFileCiteNames, file);
}

}  // namespace quorlix::incremental
