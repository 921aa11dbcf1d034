/*
 * Holds the constant table of library queries, builds the load-time registration records from it
 * and checks query descriptors against it. `query_record` copies name, key kind and kind out of a
 * row, so a query's record cannot drift from the table. Rows are found by the numeric value of
 * their kind, which is why compile-time assertions pin both their number and their order. While
 * the program loads, static constructors link 23 records, two for the input and the project and 21
 * for the queries, into the global list.
 */
#include "incremental/query_table.h"

#include <cstring>
#include <iterator>

#include "base/fatal.h"
#include "incremental/registration.h"

namespace quorlix::incremental {

namespace {

// The last column has to be true exactly when the query's descriptor passes an equality function.
// The result type is plain text that `check_library_query` does not compare, so it must be kept
// right by hand.
constexpr QueryTableRow kRows[] = {
    {QueryKind::ParsedDocument, "parsed_document", KeyKind::File, "ParsedDocument", false},
    {QueryKind::SemanticModel, "semantic_model", KeyKind::File, "SemanticModel", true},
    {QueryKind::DocumentSignatures, "document_signatures", KeyKind::File, "SignatureDb", true},
    {QueryKind::DocAssociations, "doc_associations", KeyKind::File, "list of DocAssociation", true},
    {QueryKind::IncludeEdges, "include_edges", KeyKind::File, "list of IncludeEdgeKey", true},
    {QueryKind::PackageEdges, "package_edges", KeyKind::File, "list of PackageEdgeKey", true},
    {QueryKind::FileLabels, "file_labels", KeyKind::File, "KeyList", true},
    {QueryKind::FileRefs, "file_refs", KeyKind::File, "KeyList", true},
    {QueryKind::FileGlossaryKeys, "file_glossary_keys", KeyKind::File, "KeyList", true},
    {QueryKind::FileIsDocumentRoot, "file_is_document_root", KeyKind::File, "bool", true},
    {QueryKind::ProjectGraph, "project_graph", KeyKind::Project, "IncludeGraph", false},
    {QueryKind::PackageGraph, "package_graph", KeyKind::Project, "PackageGraph", false},
    {QueryKind::ScopeSignatures, "scope_signatures", KeyKind::ProjectFile, "SignatureDb", true},
    {QueryKind::ResolvedLabels, "resolved_labels", KeyKind::Project, "ResolvedLabels", false},
    {QueryKind::ParsedBibDocument, "parsed_bib_document", KeyKind::File, "ParsedBibDocument", false},
    {QueryKind::BibSemanticModel, "bib_semantic_model", KeyKind::File, "Model", true},
    {QueryKind::FileCiteNames, "file_cite_names", KeyKind::File, "KeyList", true},
    {QueryKind::FileCiteFacts, "file_cite_facts", KeyKind::File, "FileCiteFacts", true},
    {QueryKind::ResolvedCitations, "resolved_citations", KeyKind::Project, "ResolvedCitations", false},
    {QueryKind::FilePackageOptionFacts, "file_package_option_facts", KeyKind::File,
     "optional PackageOptionFacts", true},
    {QueryKind::ResolvedPackageOptions, "resolved_package_options", KeyKind::Project,
     "ResolvedPackageOptions", false},
};
// Together with the order check below, this gives every index below `kLibraryQueryCount` its own
// row.
static_assert(std::size(kRows) == kLibraryQueryCount);

// Row i must hold the kind whose value is i: `file_labels` is row 6, so `QueryKind::FileLabels`
// must be 6. Swapping two rows stops the build instead of making lookups land on the wrong row.
constexpr bool rows_in_kind_order() {
  for (unsigned i = 0; i < std::size(kRows); ++i) {
    if (static_cast<unsigned>(kRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());

// The registration records: the input, the interned project, and one per
// query (the record of `scope_signatures` stands for its pair key as well).
constexpr const char* kSourceFileFields[] = {"path", "text"};
constexpr const char* kProjectFields[] = {"files"};

// Not const, because `Registration` writes `next` into the record. The span of fields points at
// the static array above and owns nothing.
RegistrationRecord g_source_file{"SourceFile", RecordKind::Input, KeyKind::File, std::nullopt,
                                 kSourceFileFields};
RegistrationRecord g_project{"Project", RecordKind::Interned, KeyKind::Project, std::nullopt,
                             kProjectFields};
// These objects matter only for their constructors, which link the records in at load.
const Registration g_source_file_registration(g_source_file);
const Registration g_project_registration(g_project);

constexpr RegistrationRecord query_record(unsigned i) {
  return RegistrationRecord{kRows[i].name, RecordKind::Query, kRows[i].key_kind, kRows[i].kind, {}};
}

// A new query needs an entry here and one with the same index in `g_query_registrations`, besides
// its table row.
RegistrationRecord g_queries[] = {
    query_record(0),  query_record(1),  query_record(2),  query_record(3),  query_record(4),
    query_record(5),  query_record(6),  query_record(7),  query_record(8),  query_record(9),
    query_record(10), query_record(11), query_record(12), query_record(13), query_record(14),
    query_record(15), query_record(16), query_record(17), query_record(18), query_record(19),
    query_record(20),
};
static_assert(std::size(g_queries) == kLibraryQueryCount);

// One static constructor per record.
const Registration g_query_registrations[] = {
    Registration(g_queries[0]),  Registration(g_queries[1]),  Registration(g_queries[2]),
    Registration(g_queries[3]),  Registration(g_queries[4]),  Registration(g_queries[5]),
    Registration(g_queries[6]),  Registration(g_queries[7]),  Registration(g_queries[8]),
    Registration(g_queries[9]),  Registration(g_queries[10]), Registration(g_queries[11]),
    Registration(g_queries[12]), Registration(g_queries[13]), Registration(g_queries[14]),
    Registration(g_queries[15]), Registration(g_queries[16]), Registration(g_queries[17]),
    Registration(g_queries[18]), Registration(g_queries[19]), Registration(g_queries[20]),
};

}  // namespace

// The span views a static array, so callers may keep it for as long as the program runs.
std::span<const QueryTableRow> query_table() noexcept { return kRows; }

namespace detail {

// The kind indexes the table directly, so it must be a library kind. Names are compared by
// content, as equal literals may have different addresses. For `file_labels`, a descriptor with
// `key_list_equal` agrees with the `true` in row 6; one without it would end in the fatal message.
void check_library_query(const QueryInfo& info) {
  const QueryTableRow& row = kRows[static_cast<std::uint8_t>(info.kind)];
  if (std::strcmp(row.name, info.name) != 0 || row.key_kind != info.key_kind ||
      row.compared != (info.equal != nullptr)) [[unlikely]] {
    QUORLIX_FATAL_PARTS("query database: query ", info.name, " does not match the table row of ",
                        row.name);
  }
}

}  // namespace detail

}  // namespace quorlix::incremental
