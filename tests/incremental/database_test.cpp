/*
 * Checks that the query database runs a body again only when something it read has changed, and
 * otherwise gives back the stored result. Tests set inputs, ask, and compare both the answers and
 * the events gathered since the last take(), written as #kind(file), with file ids counted from 0
 * in order of creation. On a first run the outer body reports before the inner ones; after an edit
 * the stored reads are checked first, so an inner body that must run reports before the outer one.
 */
#include "incremental/database.h"

#include <gtest/gtest.h>

#include <string>

#include "event_log.h"
#include "test_queries.h"

namespace quorlix::incremental {
namespace {

using test::EventLog;
using test::kAboveUncompared;
using test::kInProject;
using test::kLength;
using test::kPathLength;
using test::kSelect;
using test::kTop;
using test::kTotal;

struct DatabaseTest : ::testing::Test {
  Database db;
  EventLog log{db};

  SourceFile file(std::string_view path, std::string_view text) {
    return db.new_source_file(base::Path(path), base::to_string(text));
  }
};

TEST_F(DatabaseTest, AskingTwiceRunsTheBodyOnce) {
  SourceFile f = file("a.tex", "abc");
  EXPECT_EQ(*db.query(kLength, f), 3);
  EXPECT_EQ(*db.query(kLength, f), 3);
  EXPECT_EQ(log.take(), "#100(0)");
  // An edit of another file leaves it verified without running.
  SourceFile g = file("b.tex", "x");
  // Each change of an input starts a new revision, so the stored length must be verified again
  // even though it never read this file.
  db.set_text(g, base::to_string("xy"));
  EXPECT_EQ(*db.query(kLength, f), 3);
  EXPECT_EQ(log.take(), "");
}

TEST_F(DatabaseTest, PathAndTextAreSeparateReads) {
  SourceFile f = file("a.tex", "abc");
  EXPECT_EQ(*db.query(kLength, f), 3);
  EXPECT_EQ(*db.query(kPathLength, f), 5);
  log.take();
  db.set_text(f, base::to_string("abcd"));
  EXPECT_EQ(*db.query(kPathLength, f), 5);
  EXPECT_EQ(*db.query(kLength, f), 4);
  EXPECT_EQ(log.take(), "#100(0)");
  db.set_path(f, base::Path("dir/a.tex"));
  EXPECT_EQ(*db.query(kLength, f), 4);
  EXPECT_EQ(*db.query(kPathLength, f), 9);
  EXPECT_EQ(log.take(), "#101(0)");
  EXPECT_EQ(db.path(f)->bytes(), "dir/a.tex");
  EXPECT_EQ(*db.text(f), "abcd");
}

TEST_F(DatabaseTest, EqualResultsKeepTheirChangeRevisionThroughThreeLevels) {
  // length -> parity -> tens -> top, all compared.
  SourceFile f = file("a.tex", "ab");
  EXPECT_EQ(*db.query(kTop, f), 1);
  EXPECT_EQ(log.take(), "#104(0) #103(0) #102(0) #100(0)");

  // The length changes, the parity does not: nothing above it runs.
  db.set_text(f, base::to_string("abcd"));
  EXPECT_EQ(*db.query(kTop, f), 1);
  // Parity ran, since the length went from 2 to 4, and gave an equal result, so the queries above
  // it were kept without a run.
  EXPECT_EQ(log.take(), "#100(0) #102(0)");

  // The length stays: only the body that read the text runs.
  db.set_text(f, base::to_string("wxyz"));
  EXPECT_EQ(*db.query(kTop, f), 1);
  EXPECT_EQ(log.take(), "#100(0)");

  // Everything changes: every level runs, innermost first.
  db.set_text(f, base::to_string("abc"));
  EXPECT_EQ(*db.query(kTop, f), 11);
  EXPECT_EQ(log.take(), "#100(0) #102(0) #103(0) #104(0)");

  // Two edits before the next question count as one change.
  db.set_text(f, base::to_string("abcd"));
  db.set_text(f, base::to_string("abc"));
  EXPECT_EQ(*db.query(kTop, f), 11);
  // Setting a text is a change even though the text is again the one last asked about: the
  // length's body runs, and its equal result 3 stops the rest.
  EXPECT_EQ(log.take(), "#100(0)");
}

TEST_F(DatabaseTest, AResultThatIsNeverComparedAlwaysCountsAsChanged) {
  SourceFile f = file("a.tex", "ab");
  EXPECT_EQ(*db.query(kAboveUncompared, f), 1);
  log.take();
  db.set_text(f, base::to_string("cd"));
  EXPECT_EQ(*db.query(kAboveUncompared, f), 1);
  // The result of 105 has no comparison, so 106 must run again even though it gives 1 as before.
  EXPECT_EQ(log.take(), "#105(0) #106(0)");
}

TEST_F(DatabaseTest, VerificationChecksReadsInOrderAndStopsAtTheFirstChange) {
  // The text of file 0 picks which file's length is read: as the events show, next leads to file 1
  // and other to file 2.
  SourceFile f = file("s.tex", "next");
  file("n.tex", "1");
  file("m.tex", "22");
  EXPECT_EQ(*db.query(kSelect, f), 1);
  EXPECT_EQ(log.take(), "#107(0) #100(1)");

  // The selector's own text changes first, so the stored read of file 1 is
  // not brought up to date: the body runs and reads file 2 instead.
  db.set_text(f, base::to_string("other"));
  db.set_text(SourceFile{1}, base::to_string("333"));
  EXPECT_EQ(*db.query(kSelect, f), 2);
  EXPECT_EQ(log.take(), "#107(0) #100(2)");

  // Now only file 2 changes: verification brings its length up to date
  // before deciding; the length differs, so the selector runs again.
  db.set_text(SourceFile{2}, base::to_string("4444"));
  EXPECT_EQ(*db.query(kSelect, f), 4);
  EXPECT_EQ(log.take(), "#100(2) #107(0)");
}

// 130: the text read as a path, compared by components; 131 reads it.
base::Path text_as_path_body(Database& db, SourceFile f) {
  db.record_query({f, test::kind(130)});
  return base::Path(*db.text(f));
}
bool same_path(const base::Path& a, const base::Path& b) { return a == b; }
const QueryDef<SourceFile, base::Path> kTextAsPath{test::kind(130), "text_as_path", text_as_path_body, same_path};
std::int64_t path_depth_body(Database& db, SourceFile f) {
  db.record_query({f, test::kind(131)});
  std::int64_t n = 0;
  base::PathComponents c = db.query(kTextAsPath, f)->components();
  while (c.next()) ++n;
  return n;
}
const QueryDef<SourceFile, std::int64_t> kPathDepth{test::kind(131), "path_depth", path_depth_body, test::same_int};

TEST_F(DatabaseTest, PathResultsCompareByComponents) {
  SourceFile f = file("a.tex", "dir/sub/a.tex");
  EXPECT_EQ(*db.query(kPathDepth, f), 3);
  log.take();
  // A doubled slash, a dot part and a slash at the end don't count as components. The last
  // spelling is that of the start, but it is still set anew, so 130 runs.
  for (const char* same : {"dir//sub/a.tex", "dir/./sub/a.tex/", "dir/sub/a.tex"}) {
    db.set_text(f, base::to_string(same));
    EXPECT_EQ(*db.query(kPathDepth, f), 3);
    EXPECT_EQ(log.take(), "#130(0)") << same;
  }
  // The stored path is the new one, only its change revision is old.
  EXPECT_EQ(db.query(kTextAsPath, f)->bytes(), "dir/sub/a.tex");
  // The two dots aren't resolved against dir: the components are dir, .., sub and a.tex, so the
  // depth is 4.
  db.set_text(f, base::to_string("dir/../sub/a.tex"));
  EXPECT_EQ(*db.query(kPathDepth, f), 4);
  EXPECT_EQ(log.take(), "#130(0) #131(0)");
}

TEST_F(DatabaseTest, ResultsAndInputsStayValidAfterLaterChanges) {
  SourceFile f = file("a.tex", std::string(100, 'x'));
  // Shared pointers keep the old objects alive. A change must put a new object in place and not
  // write into the old one, or these three would show the new values.
  std::shared_ptr<const std::int64_t> old_length = db.query(kLength, f);
  std::shared_ptr<const base::String> old_text = db.text(f);
  std::shared_ptr<const base::Path> old_path = db.path(f);
  db.set_text(f, base::to_string("y"));
  db.set_path(f, base::Path("b.tex"));
  EXPECT_EQ(*db.query(kLength, f), 1);
  EXPECT_EQ(*old_length, 100);
  EXPECT_EQ(std::string_view(*old_text), std::string(100, 'x'));
  EXPECT_EQ(old_path->bytes(), "a.tex");
}

TEST_F(DatabaseTest, EqualFileListsInternToOneProject) {
  SourceFile a = file("a.tex", "1");
  SourceFile b = file("refs.bib", "22");
  // Each call below changes at most one argument, so each comparison tests one thing: the first
  // path's spelling, the second file's kind, or which file it is.
  auto list = [&](std::string_view first_path, FileKind kind, SourceFile second) {
    return base::Vec<ProjectFile>{{base::Path(first_path), a, FileKind::Tex},
                                  {base::Path("refs.bib"), second, kind}};
  };
  Project p = db.intern_project(list("dir/a.tex", FileKind::Bib, b));
  EXPECT_EQ(db.intern_project(list("dir/a.tex", FileKind::Bib, b)), p);
  // Paths compare by components; the first spelling stays.
  EXPECT_EQ(db.intern_project(list("dir//a.tex/", FileKind::Bib, b)), p);
  EXPECT_EQ(db.files(p)[0].path.bytes(), "dir/a.tex");
  EXPECT_NE(db.intern_project(list("dir/../a.tex", FileKind::Bib, b)), p);
  EXPECT_NE(db.intern_project(list("dir/a.tex", FileKind::Tex, b)), p);
  EXPECT_NE(db.intern_project(list("dir/a.tex", FileKind::Bib, a)), p);
  base::Vec<ProjectFile> reversed = list("dir/a.tex", FileKind::Bib, b);
  std::swap(reversed[0], reversed[1]);
  EXPECT_NE(db.intern_project(reversed), p);
  EXPECT_NE(db.intern_project({}), p);
  EXPECT_EQ(db.intern_project({}), db.intern_project({}));
}

TEST_F(DatabaseTest, ProjectQueriesReportNoFileAndReuseTheFilesResults) {
  SourceFile a = file("a.tex", "1");
  SourceFile b = file("b.tex", "22");
  SourceFile c = file("c.tex", "333");
  Project ab = db.intern_project({{base::Path("a.tex"), a, FileKind::Tex}, {base::Path("b.tex"), b, FileKind::Tex}});
  EXPECT_EQ(*db.query(kTotal, ab), 3);
  EXPECT_EQ(log.take(), "#108() #100(0) #100(1)");
  Project abc = db.intern_project({{base::Path("a.tex"), a, FileKind::Tex},
                                   {base::Path("b.tex"), b, FileKind::Tex},
                                   {base::Path("c.tex"), c, FileKind::Tex}});
  EXPECT_EQ(*db.query(kTotal, abc), 6);
  // The lengths of files 0 and 1 were stored while the first project was summed; they belong to
  // the file, so only file 2 runs.
  EXPECT_EQ(log.take(), "#108() #100(2)");
  EXPECT_EQ(*db.query(kTotal, ab), 3);
  EXPECT_EQ(log.take(), "");

  // A pair key reports its file; each pair has its own result.
  EXPECT_EQ(*db.query(kInProject, ProjectFileKey{ab, b}), 4);
  // The same file gives 5 here and 4 above: its length is 2, and the projects have 3 and 2 files.
  EXPECT_EQ(*db.query(kInProject, ProjectFileKey{abc, b}), 5);
  EXPECT_EQ(*db.query(kInProject, ProjectFileKey{ab, b}), 4);
  EXPECT_EQ(log.take(), "#109(1) #109(1)");
  db.set_text(b, base::to_string("4444"));
  EXPECT_EQ(*db.query(kInProject, ProjectFileKey{abc, b}), 7);
  EXPECT_EQ(*db.query(kTotal, ab), 5);
  // The length of file 1 runs once, for the first question; the second finds it up to date and
  // only has to add 1 + 4.
  EXPECT_EQ(log.take(), "#100(1) #109(1) #108()");
}

// A small web of queries over five files, checked against the same
// functions computed directly from the inputs after random edits.
constexpr std::uint32_t kWebFiles = 5;
std::int64_t web_a_body(Database& db, SourceFile f) {
  db.record_query({f, test::kind(140)});
  return static_cast<std::int64_t>(db.text(f)->size() % 3);
}
const QueryDef<SourceFile, std::int64_t> kWebA{test::kind(140), "web_a", web_a_body, test::same_int};
std::int64_t web_b_body(Database& db, SourceFile f) {
  db.record_query({f, test::kind(141)});
  // The last file's neighbour is file 0, so an edit of one text can reach two of these results:
  // its own and that of the file before it.
  return *db.query(kWebA, f) + *db.query(kWebA, SourceFile{(f.id + 1) % kWebFiles});
}
const QueryDef<SourceFile, std::int64_t> kWebB{test::kind(141), "web_b", web_b_body, test::same_int};
std::int64_t web_c_body(Database& db, SourceFile f) {
  db.record_query({f, test::kind(142)});
  std::int64_t b = *db.query(kWebB, f);
  // The path is read only when b is above 1, so what this body depends on changes from run to run.
  // With b at 1 a path edit must not matter; with b at 3 and a path of 5 bytes the result is 31,
  // and it does.
  return b > 1 ? b * 10 + static_cast<std::int64_t>(db.path(f)->bytes().size() % 2) : b;
}
const QueryDef<SourceFile, std::int64_t> kWebC{test::kind(142), "web_c", web_c_body};
std::int64_t web_d_body(Database& db, Project p) {
  db.record_query({std::nullopt, test::kind(143)});
  std::int64_t sum = 0;
  // Multiplying by 7 makes the order of the files count, so two unequal results swapped between
  // files would show.
  for (const ProjectFile& pf : db.files(p)) sum = sum * 7 + *db.query(kWebC, pf.file);
  return sum;
}
const QueryDef<Project, std::int64_t> kWebD{test::kind(143), "web_d", web_d_body};

TEST_F(DatabaseTest, RandomEditsAnswerAsFromScratch) {
  std::vector<std::string> texts(kWebFiles, "x"), paths(kWebFiles, "p.tex");
  std::vector<SourceFile> files;
  base::Vec<ProjectFile> list;
  for (std::uint32_t i = 0; i < kWebFiles; ++i) {
    files.push_back(file(paths[i], texts[i]));
    list.push_back({base::Path(paths[i]), files.back(), FileKind::Tex});
  }
  Project p = db.intern_project(list);
  // The same functions without the database. They take the texts and paths by reference, so they
  // answer for the inputs as last edited.
  auto a = [&](std::uint32_t i) { return static_cast<std::int64_t>(texts[i].size() % 3); };
  auto b = [&](std::uint32_t i) { return a(i) + a((i + 1) % kWebFiles); };
  auto c = [&](std::uint32_t i) {
    return b(i) > 1 ? b(i) * 10 + static_cast<std::int64_t>(paths[i].size() % 2) : b(i);
  };
  auto d = [&] {
    std::int64_t sum = 0;
    for (std::uint32_t i = 0; i < kWebFiles; ++i) sum = sum * 7 + c(i);
    return sum;
  };
  // A fixed start makes the edits the same in each run. It must not be 0, which the shifts would
  // keep at 0.
  std::uint64_t state = 88172645463325252ull;
  auto next = [&](std::uint64_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % n;
  };
  for (int step = 0; step < 2000; ++step) {
    auto i = static_cast<std::uint32_t>(next(kWebFiles));
    switch (next(6)) {
      case 0:
        // Lengths 0 to 6 give only three remainders by 3, so many edits leave the result of web_a
        // as it was.
        texts[i] = std::string(next(7), 'y');
        db.set_text(files[i], base::to_string(texts[i]));
        break;
      case 1:
        paths[i] = std::string(next(4) + 1, 'q');
        db.set_path(files[i], base::Path(paths[i]));
        break;
      case 2: ASSERT_EQ(*db.query(kWebD, p), d()) << step; break;
      case 3: ASSERT_EQ(*db.query(kWebC, files[i]), c(i)) << step; break;
      case 4: ASSERT_EQ(*db.query(kWebB, files[i]), b(i)) << step; break;
      case 5: ASSERT_EQ(*db.query(kWebA, files[i]), a(i)) << step; break;
    }
    if (step % 100 == 99) {
      // Asked again without a change, nothing runs.
      db.query(kWebD, p);
      log.take();
      ASSERT_EQ(*db.query(kWebD, p), d());
      ASSERT_EQ(log.take(), "");
    }
  }
}

TEST_F(DatabaseTest, ManyFilesMadeBetweenQueries) {
  // More files than one storage chunk holds, made while results exist.
  std::vector<SourceFile> files;
  for (int i = 0; i < 3000; ++i) {
    files.push_back(file("f" + std::to_string(i) + ".tex", std::string(static_cast<std::size_t>(i % 7), 'x')));
    // Asks after 1000, 2000 and 3000 files, so results of early files are stored while later ones
    // are made.
    if (i % 1000 == 999) {
      for (int j = 0; j <= i; j += 97) EXPECT_EQ(*db.query(kLength, files[static_cast<std::size_t>(j)]), j % 7);
    }
  }
  // Takes in both the files sampled before and those not asked about until now.
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(*db.query(kLength, files[static_cast<std::size_t>(i)]), i % 7);
}

}  // namespace
}  // namespace quorlix::incremental
