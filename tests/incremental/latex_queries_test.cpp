/*
 * Asks the database for the parse of a LaTeX file and for the queries built on it: the semantic
 * model, the signatures and the lists of labels, references and glossary keys. Most tests ask
 * once, drop the logged events, change the text or path and ask again, so that the log shows how
 * far the change travels. The parse runs after every change of its file. The key lists read the
 * model, so they stay untouched when a new model equals the old one.
 */
#include "incremental/latex_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_log.h"
#include "support/tree_notation.h"

namespace quorlix::incremental {
namespace {

using test::EventLog;

struct LatexQueriesTest : ::testing::Test {
  Database db;
  EventLog log{db};

  SourceFile file(std::string_view path, std::string_view text) {
    return db.new_source_file(base::Path(path), base::to_string(text));
  }
  // Holds the parsed document while the view walks its root. Asking for the tree is a question
  // like any other, so it can add a `parsed_document` event to the log.
  std::string tree(SourceFile f) {
    std::shared_ptr<const ParsedDocument> doc = parsed_document(db, f);
    base::TreeView view(doc->root);
    return quorlix::test::render(view.root());
  }
};

std::vector<std::string> strings(const KeyList& keys) {
  std::vector<std::string> out;
  for (const base::SmallString& k : keys) out.emplace_back(k.view());
  return out;
}
using Strings = std::vector<std::string>;

TEST_F(LatexQueriesTest, TheParseOptionsFollowTheFileKind) {
  // `\a@b` is one command name only with `@` a letter; `|x|` is short
  // verbatim only in a documented source.
  const std::string text = "\\a@b |x|";
  // The closing quote is part of the search text. Without it `\a` would also be found in the token
  // `\a@b`.
  const std::string as_document = "ControlWord\"\\a\"";
  const std::string as_package = "ControlWord\"\\a@b\"";
  const std::string verbatim = "InlineVerbatim\"|x|\"";
  struct Case {
    const char* path;
    bool at_letter;
    bool dtx;
  };
  // `p.CLS` shows that case is ignored. A name without an extension and a `.bib` file are parsed
  // here like a plain document.
  for (const Case& c : {Case{"p.sty", true, false}, Case{"p.CLS", true, false}, Case{"p.dtx", false, true},
                        Case{"p.tex", false, false}, Case{"p.ins", false, false}, Case{"p", false, false},
                        Case{"p.bib", false, false}}) {
    std::string t = tree(file(c.path, text));
    EXPECT_EQ(t.find(as_package) != std::string::npos, c.at_letter) << c.path << ": " << t;
    EXPECT_EQ(t.find(as_document) != std::string::npos, !c.at_letter) << c.path << ": " << t;
    EXPECT_EQ(t.find(verbatim) != std::string::npos, c.dtx) << c.path << ": " << t;
  }
}

TEST_F(LatexQueriesTest, EventsOfFirstAndRepeatedQuestions) {
  SourceFile f = file("a.tex", "\\label{b}\\label{a}\\label{b}\n");
  EXPECT_EQ(strings(*file_labels(db, f)), (Strings{"a", "b"}));
  // Each body starts before what it reads, so the chain from the labels through the model to the
  // parse is logged from the outside in.
  EXPECT_EQ(log.take(), "file_labels(0) semantic_model(0) parsed_document(0)");
  EXPECT_EQ(strings(*file_labels(db, f)), (Strings{"a", "b"}));
  EXPECT_EQ(log.take(), "");
  EXPECT_TRUE(document_signatures(db, f)->commands.empty());
  // The signatures read the parse directly, which is already stored, so no other event appears.
  EXPECT_EQ(log.take(), "document_signatures(0)");
}

TEST_F(LatexQueriesTest, ACommentAddedAtTheEndStopsAtTheSemanticModel) {
  SourceFile f = file("a.tex", "\\label{a} \\ref{a}\n");
  file_labels(db, f);
  file_refs(db, f);
  log.take();
  db.set_text(f, base::to_string("\\label{a} \\ref{a}\n% a comment\n"));
  EXPECT_EQ(strings(*file_labels(db, f)), (Strings{"a"}));
  EXPECT_EQ(strings(*file_refs(db, f)), (Strings{"a"}));
  // The new comment leaves the model equal to the old one. The two key lists are kept without
  // running their bodies.
  EXPECT_EQ(log.take(), "parsed_document(0) semantic_model(0)");
}

TEST_F(LatexQueriesTest, TextBeforeALabelMovesItsRangeAndChangesTheModel) {
  SourceFile f = file("a.tex", "\\label{a}");
  file_labels(db, f);
  log.take();
  db.set_text(f, base::to_string("x \\label{a}"));
  EXPECT_EQ(strings(*file_labels(db, f)), (Strings{"a"}));
  // The label moves from byte 0 to byte 2, and the model holds its range. The label list is
  // therefore built again, although it ends up the same.
  EXPECT_EQ(log.take(), "parsed_document(0) semantic_model(0) file_labels(0)");
}

TEST_F(LatexQueriesTest, EveryReaderOfAReparsedDocumentRunsAgain) {
  const std::string text = "\\newcommand{\\foo}{x}\\label{a}\n";
  SourceFile f = file("a.tex", text);
  semantic_model(db, f);
  document_signatures(db, f);
  file_labels(db, f);
  log.take();
  // The same text again: a new parse, the same tree.
  db.set_text(f, base::to_string(text));
  semantic_model(db, f);
  document_signatures(db, f);
  file_labels(db, f);
  // Setting an equal text still counts as a change, and a parse is not compared with the one
  // before, so its two direct readers run. The model comes out equal, which spares the label list.
  EXPECT_EQ(log.take(), "parsed_document(0) semantic_model(0) document_signatures(0)");
  EXPECT_EQ(document_signatures(db, f)->commands.size(), 1u);
}

TEST_F(LatexQueriesTest, APathChangeFromTexToStyReparsesWithAtLetter) {
  SourceFile f = file("a.tex", "\\def\\a@b{x}\\label{k}");
  EXPECT_NE(tree(f).find("ControlWord\"\\a\""), std::string::npos);
  file_labels(db, f);
  log.take();
  db.set_path(f, base::Path("a.sty"));
  EXPECT_NE(tree(f).find("ControlWord\"\\a@b\""), std::string::npos);
  EXPECT_EQ(log.take(), "parsed_document(0)");
  EXPECT_EQ(strings(*file_labels(db, f)), (Strings{"k"}));
  // The label keeps its name and position under the new parse, so the model is equal and the list
  // does not run.
  EXPECT_EQ(log.take(), "semantic_model(0)");
  // A path change that keeps the kind still re-parses: the parse reads the path.
  db.set_path(f, base::Path("b.sty"));
  file_labels(db, f);
  EXPECT_EQ(log.take(), "parsed_document(0) semantic_model(0)");
}

TEST_F(LatexQueriesTest, AnEditOfOneFileRunsOnlyThatFilesQueries) {
  std::vector<SourceFile> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(file("f" + std::to_string(i) + ".tex", "\\label{l" + std::to_string(i) + "}"));
  }
  auto ask_all = [&] {
    for (SourceFile f : files) {
      file_labels(db, f);
      file_refs(db, f);
      file_glossary_keys(db, f);
      document_signatures(db, f);
    }
  };
  ask_all();
  log.take();
  db.set_text(files[2], base::to_string("\\label{l2}\\label{m}"));
  ask_all();
  // The events follow the order of the questions in `ask_all`. The references and glossary keys of
  // file 2 run too, because the model they read has changed, even though their lists stay empty.
  EXPECT_EQ(log.take(),
            "parsed_document(2) semantic_model(2) file_labels(2) file_refs(2) file_glossary_keys(2) "
            "document_signatures(2)");
}

TEST_F(LatexQueriesTest, KeyListsAreSortedByBytesWithoutDuplicates) {
  struct Case {
    const char* text;
    Strings labels, refs, glossary;
  };
  // Order is by byte value: `B` is 0x42 and comes before `a`, 0x61, and a prefix comes before the
  // longer name. A key found through several commands, like `k`, is listed once.
  const Case cases[] = {
      {"\\label{b}\\label{a}\\label{b}", {"a", "b"}, {}, {}},
      {"\\label{B}\\label{a}", {"B", "a"}, {}, {}},
      {"\\label{ab}\\label{a}", {"a", "ab"}, {}, {}},
      {"no labels at all", {}, {}, {}},
      {"\\ref{x}\\cref{x}", {}, {"x"}, {}},
      {"\\pageref{z}\\eqref{y}\\cref{b,a}", {}, {"a", "b", "y", "z"}, {}},
      {"\\newglossaryentry{k}{name=k}\\newacronym{k}{K}{Key}", {}, {}, {"k"}},
      {"\\label{a-long-label-name-beyond-inline}\\label{a}", {"a", "a-long-label-name-beyond-inline"}, {}, {}},
  };
  for (const Case& c : cases) {
    // Every case creates another file under the same path. Files are told apart by id, so no case
    // sees the stored results of an earlier one.
    SourceFile f = file("a.tex", c.text);
    EXPECT_EQ(strings(*file_labels(db, f)), c.labels) << c.text;
    EXPECT_EQ(strings(*file_refs(db, f)), c.refs) << c.text;
    EXPECT_EQ(strings(*file_glossary_keys(db, f)), c.glossary) << c.text;
  }
}

TEST_F(LatexQueriesTest, MakeKeyListComparesBytesUnsigned) {
  // The first byte of `é` is 0xC3, 195 as an unsigned value but negative where `char` is signed. A
  // signed comparison would put it before `a` instead of last.
  KeyList keys = make_key_list({"\xC3\xA9", "z", "a", "z"});
  EXPECT_EQ(strings(keys), (Strings{"a", "z", "\xC3\xA9"}));
}

}  // namespace
}  // namespace quorlix::incremental
