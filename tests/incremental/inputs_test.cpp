/*
 * Checks how a path is mapped to a file kind and which records the library registers. The first
 * test runs a table of paths through `file_kind_from_path`, with most of its weight on names that
 * come close to a known extension. The second walks the linked registration list, looks records up
 * by name and holds each query against its row in the query table. A new query, a new number or a
 * changed key kind therefore has to be entered in the expected table too.
 */
#include "incremental/inputs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "incremental/query_table.h"
#include "incremental/registration.h"

namespace quorlix::incremental {
namespace {

TEST(FileKindFromPath, ExtensionOfTheLastNameIgnoringAsciiCase) {
  struct Case {
    std::string path;
    std::optional<FileKind> kind;
  };
  // Only the last extension of the last name counts: `a.b.sty` is Sty, while `style.sty.bak` is
  // nothing. A trailing `/` or `/.` does not hide the name before it. Paths that are not UTF-8
  // must give no kind and not fail.
  const Case cases[] = {
      {"chapter.tex", FileKind::Tex},
      {"Chapter.TEX", FileKind::Tex},
      {"Chapter.Tex", FileKind::Tex},
      {"refs.BIB", FileKind::Bib},
      {"doc.DtX", FileKind::Dtx},
      {"pkg.cls", FileKind::Cls},
      {"install.ins", FileKind::Ins},
      {"a.b.sty", FileKind::Sty},
      {"/abs/dir/chapter.tex", FileKind::Tex},
      {"style.sty.bak", std::nullopt},
      {"notes.texx", std::nullopt},
      {"notes.tx", std::nullopt},
      {"notes", std::nullopt},
      {".tex", std::nullopt},       // the only dot starts the name
      {"notes.", std::nullopt},     // empty extension
      {"dir.tex/notes", std::nullopt},  // only the last component counts
      {"dir/chapter.tex/", FileKind::Tex},
      {"dir/chapter.tex//", FileKind::Tex},
      {"dir/chapter.tex/.", FileKind::Tex},
      {"dir/chapter.tex/..", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"chapter.t\xC3\x89x", std::nullopt},  // 4 bytes, and a capital that is not ASCII
      {"chapter.\xC4\xB0x", std::nullopt},    // U+0130 is not folded to i
      {"chapter.t\xFFx", std::nullopt},       // not UTF-8
      {"chapter.\xFF\xFE\xFD", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_kind_from_path(base::Path(c.path)), c.kind) << c.path;
  }
}

TEST(Registration, TheListHoldsTheInputTheProjectAndTheTwentyOneQueries) {
  ASSERT_EQ(query_table().size(), 21u);  // links the records in
  std::vector<const RegistrationRecord*> records;
  for (const RegistrationRecord* r = registration_list(); r != nullptr; r = r->next) records.push_back(r);
  // The 21 queries plus one input and one interned type. Together with the lookups below this
  // leaves no room for an unexpected record.
  ASSERT_EQ(records.size(), 23u);

  // Walks all records instead of stopping at the first match, so that a name registered twice is
  // reported. It gives null for an unknown name, which the callers assert against before they use
  // the result.
  auto find = [&](std::string_view name) -> const RegistrationRecord* {
    const RegistrationRecord* found = nullptr;
    for (const RegistrationRecord* r : records) {
      if (name == r->name) {
        EXPECT_EQ(found, nullptr) << "twice: " << name;
        found = r;
      }
    }
    return found;
  };
  const RegistrationRecord* file = find("SourceFile");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->kind, RecordKind::Input);
  ASSERT_EQ(file->fields.size(), 2u);
  EXPECT_STREQ(file->fields[0], "path");
  EXPECT_STREQ(file->fields[1], "text");
  const RegistrationRecord* project = find("Project");
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->kind, RecordKind::Interned);

  struct Expected {
    const char* name;
    unsigned kind;
    KeyKind key;
  };
  // The number of a query is also its index in the query table, so the rows have to stand in this
  // order there.
  const Expected queries[] = {
      {"parsed_document", 0, KeyKind::File},        {"semantic_model", 1, KeyKind::File},
      {"document_signatures", 2, KeyKind::File},    {"doc_associations", 3, KeyKind::File},
      {"include_edges", 4, KeyKind::File},          {"package_edges", 5, KeyKind::File},
      {"file_labels", 6, KeyKind::File},            {"file_refs", 7, KeyKind::File},
      {"file_glossary_keys", 8, KeyKind::File},     {"file_is_document_root", 9, KeyKind::File},
      {"project_graph", 10, KeyKind::Project},      {"package_graph", 11, KeyKind::Project},
      {"scope_signatures", 12, KeyKind::ProjectFile}, {"resolved_labels", 13, KeyKind::Project},
      {"parsed_bib_document", 14, KeyKind::File},   {"bib_semantic_model", 15, KeyKind::File},
      {"file_cite_names", 16, KeyKind::File},       {"file_cite_facts", 17, KeyKind::File},
      {"resolved_citations", 18, KeyKind::Project}, {"file_package_option_facts", 19, KeyKind::File},
      {"resolved_package_options", 20, KeyKind::Project},
  };
  unsigned compared = 0;
  for (const Expected& q : queries) {
    const RegistrationRecord* r = find(q.name);
    ASSERT_NE(r, nullptr) << q.name;
    EXPECT_EQ(r->kind, RecordKind::Query) << q.name;
    EXPECT_EQ(r->key_kind, q.key) << q.name;
    ASSERT_TRUE(r->query.has_value()) << q.name;
    EXPECT_EQ(static_cast<unsigned>(*r->query), q.kind) << q.name;
    const QueryTableRow& row = query_table()[q.kind];
    EXPECT_STREQ(row.name, q.name);
    EXPECT_EQ(row.key_kind, q.key);
    // `compared` is a bool and adds 0 or 1, so the sum counts the queries whose results are
    // compared.
    compared += row.compared;
  }
  // Never compared: the two parses and the five project queries.
  EXPECT_EQ(compared, 14u);
  // With 21 queries and these 7 excluded, the sum of 14 means that all others are compared,
  // `scope_signatures` among them.
  for (unsigned k : {0u, 14u, 10u, 11u, 13u, 18u, 20u}) EXPECT_FALSE(query_table()[k].compared) << k;
}

}  // namespace
}  // namespace quorlix::incremental
