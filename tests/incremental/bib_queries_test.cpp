// The BibTeX per-file queries through the database: the parse, the model and
// the citation keys, their events, and what a change of text or path sets off.
#include "incremental/bib_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_log.h"

namespace quorlix::incremental {
namespace {

using test::EventLog;
using Strings = std::vector<std::string>;

// Members are built in declaration order, so the log gets a finished database, and it is destroyed
// before that database.
struct BibQueriesTest : ::testing::Test {
  Database db;
  EventLog log{db};

  SourceFile file(std::string_view path, std::string_view text) {
    return db.new_source_file(base::Path(path), base::to_string(text));
  }
  // Asks through the database, so a call can itself add events to the log.
  Strings names(SourceFile f) {
    Strings out;
    for (const base::SmallString& k : *file_cite_names(db, f)) out.emplace_back(k.view());
    return out;
  }
};

TEST_F(BibQueriesTest, CiteNamesAreAKeyListOfTheKeysAsWritten) {
  SourceFile f = file("refs.bib", "@book{key1, title={b}}\n@article{Key1, title={a}}\n@misc{b,}\n@misc{b,}\n");
  // The order is by byte value: K (0x4B) before b (0x62) before k (0x6B). The two entries with key
  // b give one name.
  EXPECT_EQ(names(f), (Strings{"Key1", "b", "key1"}));
  // A first run logs from the outside in, as each body reports before it asks for what it needs.
  EXPECT_EQ(log.take(), "file_cite_names(0) bib_semantic_model(0) parsed_bib_document(0)");
  EXPECT_EQ(names(f), (Strings{"Key1", "b", "key1"}));
  EXPECT_EQ(log.take(), "");
}

TEST_F(BibQueriesTest, AnEmptyTextParsesToABareRoot) {
  SourceFile f = file("empty.bib", "");
  std::shared_ptr<const ParsedBibDocument> doc = parsed_bib_document(db, f);
  EXPECT_TRUE(doc->errors.empty());
  base::TreeView view(doc->root);
  EXPECT_EQ(view.root().raw_kind(), static_cast<std::uint16_t>(bib::BibSyntaxKind::Root));
  EXPECT_EQ(view.root().child_count_with_tokens(), 0u);
  EXPECT_TRUE(names(f).empty());
}

TEST_F(BibQueriesTest, APathChangeAloneSetsOffNothing) {
  SourceFile f = file("/p/refs.bib", "@misc{a,}\n");
  std::shared_ptr<const KeyList> before = file_cite_names(db, f);
  std::shared_ptr<const ParsedBibDocument> parse = parsed_bib_document(db, f);
  log.take();
  for (const char* path : {"/p/refs.tex", "/q/other.sty", "refs"}) {
    db.set_path(f, base::Path(path));
    // Pointers are compared, not values: the stored object itself must come back. The test still
    // holds the old list, so a new one can't have its address.
    EXPECT_EQ(file_cite_names(db, f).get(), before.get()) << path;
    EXPECT_EQ(parsed_bib_document(db, f).get(), parse.get()) << path;
    EXPECT_EQ(log.take(), "") << path;
  }
}

TEST_F(BibQueriesTest, TextEditsStopWhereTheResultStaysEqual) {
  SourceFile f = file("refs.bib", "@misc{a,}\n");
  file_cite_names(db, f);
  log.take();
  // Text after the last entry moves nothing of the model.
  db.set_text(f, base::to_string("@misc{a,}\nsome junk\n"));
  EXPECT_EQ(names(f), (Strings{"a"}));
  // After an edit the order is from the inside out: the parse runs and differs, so the model runs.
  // The model comes out equal, which ends the chain before the keys.
  EXPECT_EQ(log.take(), "parsed_bib_document(0) bib_semantic_model(0)");
  // Text before it moves the ranges: the model changes, the keys do not.
  db.set_text(f, base::to_string("junk @misc{a,}\nsome junk\n"));
  EXPECT_EQ(names(f), (Strings{"a"}));
  // The changed model makes the keys' body run, even though the list it makes is equal.
  EXPECT_EQ(log.take(), "parsed_bib_document(0) bib_semantic_model(0) file_cite_names(0)");
  db.set_text(f, base::to_string("junk @misc{a,}\n@misc{A,}\n"));
  EXPECT_EQ(names(f), (Strings{"A", "a"}));
  EXPECT_EQ(log.take(), "parsed_bib_document(0) bib_semantic_model(0) file_cite_names(0)");
}

}  // namespace
}  // namespace quorlix::incremental
