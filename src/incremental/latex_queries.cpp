/*
 * Computes the parse, semantic model, own signatures and sorted name lists of one LaTeX file as
 * database queries. Each public function at the end hands a constant descriptor to
 * `ProjectDb::query`, and the descriptor carries the body that computes the value. Bodies reach
 * other results through the public functions, not through each other's bodies, so `file_labels`
 * asks for `semantic_model`, which asks for `parsed_document`, which reads the path and text. Each
 * body reports its own kind with `record_query` before it reads anything.
 */
#include "incremental/latex_queries.h"

#include <algorithm>

#include "base/syntax_tree.h"
#include "semantic/define/document_signatures.h"
#include "semantic/parse_latex.h"

namespace quorlix::incremental {

// Comparing element by element amounts to comparing sets only because both lists are sorted and
// free of duplicates.
bool key_list_equal(const KeyList& a, const KeyList& b) { return a == b; }

KeyList make_key_list(base::Vec<base::SmallString> names) {
  // The sort has to come first, since `std::unique` drops only neighbouring duplicates: {b, a, b}
  // becomes {a, b, b} and then {a, b}. An empty list stays empty.
  std::stable_sort(names.begin(), names.end(),
                   [](const base::SmallString& a, const base::SmallString& b) { return a.view() < b.view(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

ParsedDocument parsed_document_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::ParsedDocument});
  std::optional<FileKind> kind = file_kind_from_path(*db.path(file));
  std::shared_ptr<const base::String> text = db.text(file);
  // An empty `kind` compares unequal to every `FileKind`, so both flags are then false.
  const bool at_letter = kind == FileKind::Sty || kind == FileKind::Cls;
  const bool dtx = kind == FileKind::Dtx;
  return semantic::parse_latex_with_options(*text, at_letter, dtx);
}

semantic::SemanticModel semantic_model_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::SemanticModel});
  // `doc` holds a share of the parse until the return, so the root under the view outlives the
  // walk.
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  base::TreeView view(doc->root);  // this execution's own cursor view
  return semantic::semantic_model(view.root());
}

signature::SignatureDb document_signatures_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::DocumentSignatures});
  std::shared_ptr<const ParsedDocument> doc = parsed_document(db, file);
  base::TreeView view(doc->root);
  return semantic::define::document_signatures(view.root());
}

// One allocation, sized for every name before duplicates go.
template <class Item>
KeyList names_of(const base::Vec<Item>& items) {
  base::Vec<base::SmallString> names;
  names.reserve(items.size());
  for (const Item& item : items) names.push_back(item.name);
  return make_key_list(std::move(names));
}

KeyList file_labels_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FileLabels});
  // The temporary pointer lives to the end of the full expression, which keeps `labels` valid
  // while `names_of` copies the names.
  return names_of(semantic_model(db, file)->labels);
}

KeyList file_refs_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FileRefs});
  return names_of(semantic_model(db, file)->references);
}

KeyList file_glossary_keys_body(ProjectDb& db, SourceFile file) {
  db.record_query({file, QueryKind::FileGlossaryKeys});
  return names_of(semantic_model(db, file)->glossary_entries);
}

// Names no equality function, in step with the `false` in this query's table row; the other
// descriptors here pass one and have `true` there.
constinit const QueryDef<SourceFile, ParsedDocument> kParsedDocument{
    QueryKind::ParsedDocument, "parsed_document", parsed_document_body};
constinit const QueryDef<SourceFile, semantic::SemanticModel> kSemanticModel{
    QueryKind::SemanticModel, "semantic_model", semantic_model_body, semantic::semantic_model_equal};
constinit const QueryDef<SourceFile, signature::SignatureDb> kDocumentSignatures{
    QueryKind::DocumentSignatures, "document_signatures", document_signatures_body,
    signature::signature_db_equal};
constinit const QueryDef<SourceFile, KeyList> kFileLabels{QueryKind::FileLabels, "file_labels",
                                                          file_labels_body, key_list_equal};
constinit const QueryDef<SourceFile, KeyList> kFileRefs{QueryKind::FileRefs, "file_refs",
                                                        file_refs_body, key_list_equal};
constinit const QueryDef<SourceFile, KeyList> kFileGlossaryKeys{
    QueryKind::FileGlossaryKeys, "file_glossary_keys", file_glossary_keys_body, key_list_equal};

}  // namespace

std::shared_ptr<const ParsedDocument> parsed_document(ProjectDb& db, SourceFile file) {
  return db.query(kParsedDocument, file);
}
std::shared_ptr<const semantic::SemanticModel> semantic_model(ProjectDb& db, SourceFile file) {
  return db.query(kSemanticModel, file);
}
std::shared_ptr<const signature::SignatureDb> document_signatures(ProjectDb& db, SourceFile file) {
  return db.query(kDocumentSignatures, file);
}
std::shared_ptr<const KeyList> file_labels(ProjectDb& db, SourceFile file) {
  return db.query(kFileLabels, file);
}
std::shared_ptr<const KeyList> file_refs(ProjectDb& db, SourceFile file) {
  return db.query(kFileRefs, file);
}
std::shared_ptr<const KeyList> file_glossary_keys(ProjectDb& db, SourceFile file) {
  return db.query(kFileGlossaryKeys, file);
}

}  // namespace quorlix::incremental
