// The per-file fact queries and the signatures in scope, asked through the
// database: their results, the events they report and the order they read in.
#include "incremental/fact_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "incremental/latex_queries.h"
#include "incremental/scope_signatures.h"
#include "project/queries.h"
#include "signature/signature.h"

namespace quorlix::incremental {
namespace {

using project::include::IncludeEdgeKind;
using project::package::PackageEdgeKind;
using semantic::doc::DocAssociationKind;
using test::EventLog;
using Strings = std::vector<std::string>;

// A test fixture, so each test starts with an empty database and its file ids count from 0 in the
// order of creation. The log is declared after the database because its constructor registers it
// there as the event sink.
struct FactQueriesTest : ::testing::Test {
  Database db;
  EventLog log{db};

  SourceFile file(std::string_view path, std::string_view text) {
    return db.new_source_file(base::Path(path), base::to_string(text));
  }
  // Both setters change an input only. Nothing is recomputed until the next question, which is why
  // the tests take the events after asking again and not after the edit.
  void set_text(SourceFile f, std::string_view text) { db.set_text(f, base::to_string(text)); }
  void set_path(SourceFile f, std::string_view path) { db.set_path(f, base::Path(path)); }
};

// Each key as `kind:path`, `-` for none.
template <class Key>
Strings edges_of(const base::Vec<Key>& keys) {
  // The kind is printed as its number, so the expected strings depend on the numeric values of the
  // edge enums. The template serves include and package edges alike, as both have `kind` and an
  // optional `path`.
  Strings out;
  for (const Key& k : keys) {
    out.push_back(std::to_string(static_cast<unsigned>(k.kind)) + ":" +
                  (k.path ? std::string(k.path->bytes()) : "-"));
  }
  return out;
}

// An entry without a path stays visible as `-`, so a test also checks its position in the list.
Strings paths_of(const base::Vec<std::optional<base::Path>>& paths) {
  Strings out;
  for (const auto& p : paths) out.push_back(p ? std::string(p->bytes()) : "-");
  return out;
}

Strings names_of(const base::Vec<base::SmallString>& names) {
  Strings out;
  for (const auto& n : names) out.emplace_back(n.view());
  return out;
}

TEST_F(FactQueriesTest, IncludeEdgesResolveAgainstTheFilesDirectory) {
  // The first target gains the directory and `.tex`, giving `/p/chapters/intro.tex`. The import
  // joins its two arguments to `/p/sub/file.tex`. The `\input` without braces still yields an
  // edge, but one with no path.
  SourceFile f = file("/p/main.tex", "\\input{chapters/intro}\\import{sub/}{file}\\input chapter\n");
  EXPECT_EQ(edges_of(*include_edges(db, f)),
            (Strings{"0:/p/chapters/intro.tex", "2:/p/sub/file.tex", "0:-"}));
  // An event appears when a body starts, so the asking query stands before the parse it reads. The
  // second question below finds the stored value and reports nothing.
  EXPECT_EQ(log.take(), "include_edges(0) parsed_document(0)");
  include_edges(db, f);
  EXPECT_EQ(log.take(), "");
}

TEST_F(FactQueriesTest, DocumentRoots) {
  // Text before `\documentclass` does not keep a file from being a root, while the capitalised
  // `Document` environment alone does not make it one.
  SourceFile root = file("a.tex", "x \\documentclass{article}\n");
  SourceFile body = file("b.tex", "\\begin{Document}\\end{Document}\n");
  EXPECT_TRUE(*file_is_document_root(db, root));
  EXPECT_FALSE(*file_is_document_root(db, body));
  EXPECT_EQ(log.take(),
            "file_is_document_root(0) parsed_document(0) file_is_document_root(1) parsed_document(1)");
}

TEST_F(FactQueriesTest, PackageEdgesOfPackagesAndClasses) {
  // Blanks around names are trimmed, bracketed options are ignored and empty list entries are
  // dropped, so `a, b,,` gives two edges. The class comes out as kind 2 with `.cls`, the packages
  // as kind 0 with `.sty`.
  SourceFile f = file("/p/main.tex", "\\documentclass[11pt]{ article }\\usepackage[utf8]{a, b,,}\n");
  EXPECT_EQ(edges_of(*package_edges(db, f)), (Strings{"2:/p/article.cls", "0:/p/a.sty", "0:/p/b.sty"}));
  EXPECT_EQ(log.take(), "package_edges(0) parsed_document(0)");
}

TEST_F(FactQueriesTest, CiteFactsReadTheParseThenTheModel) {
  // The comma list splits into two resources, and the `\addbibresource` without an argument adds
  // one with no path. `\nocite{*}` is what sets `cites_all`.
  SourceFile f = file("/p/main.tex", "\\bibliography{refs, x}\\nocite{*} \\addbibresource\n");
  std::shared_ptr<const FileCiteFacts> facts = file_cite_facts(db, f);
  EXPECT_EQ(paths_of(facts->bib_resources), (Strings{"/p/refs.bib", "/p/x.bib", "-"}));
  EXPECT_TRUE(facts->cites_all);
  // The model needs the parse as well, but by then it is stored, so the parse is reported once.
  EXPECT_EQ(log.take(), "file_cite_facts(0) parsed_document(0) semantic_model(0)");
}

TEST_F(FactQueriesTest, PackageOptionFactsOnlyForPackageSources) {
  // `verbose` is declared twice and after `compact` has to sort before it, so the expected list
  // shows that the names come back sorted and without duplicates.
  const char* text = "\\DeclareOption{verbose}\\DeclareOption{compact}\\DeclareOption{verbose}\\ProcessOptions\n";
  SourceFile sty = file("/p/foo.sty", text);
  SourceFile tex = file("/p/foo.tex", text);
  std::shared_ptr<const std::optional<project::options::PackageOptionFacts>> facts =
      file_package_option_facts(db, sty);
  ASSERT_TRUE(facts->has_value());
  EXPECT_EQ((*facts)->path.bytes(), "/p/foo.sty");
  EXPECT_EQ(names_of((*facts)->option_names), (Strings{"compact", "verbose"}));
  EXPECT_FALSE((*facts)->open);
  EXPECT_EQ(log.take(), "file_package_option_facts(0) parsed_document(0) semantic_model(0)");
  // The parse and the model are read also when the answer is none.
  EXPECT_FALSE(file_package_option_facts(db, tex)->has_value());
  EXPECT_EQ(log.take(), "file_package_option_facts(1) parsed_document(1) semantic_model(1)");
}

TEST_F(FactQueriesTest, DocAssociationsOfADescription) {
  // `\DescribeEnv` takes 12 bytes and `{center}` another 8, so the whole range is 0 to 20 and the
  // name range 12 to 20. The name range covers the braces, although the name itself does not.
  SourceFile f = file("a.dtx", "\\DescribeEnv{center}\n");
  std::shared_ptr<const base::Vec<semantic::doc::DocAssociation>> found = doc_associations(db, f);
  ASSERT_EQ(found->size(), 1u);
  const semantic::doc::DocAssociation& a = (*found)[0];
  EXPECT_EQ(std::string_view(a.name), "center");
  EXPECT_EQ(a.kind, DocAssociationKind::DescribeEnv);
  EXPECT_EQ(a.range, (base::TextRange{0, 20}));
  EXPECT_EQ(a.name_range, (base::TextRange{12, 20}));
  EXPECT_TRUE(a.code_ranges.empty());
  EXPECT_EQ(log.take(), "doc_associations(0) parsed_document(0)");
}

TEST_F(FactQueriesTest, ScopeSignaturesMergeTheLoadedPackages) {
  SourceFile main = file("/p/main.tex", "\\usepackage{mypkg}\\newcommand{\\own}{x}\n");
  SourceFile pkg = file("/p/mypkg.sty", "\\newcommand{\\foo}[1]{#1}\n");
  Project project = db.intern_project({{base::Path("/p/main.tex"), main, FileKind::Tex},
                                       {base::Path("/p/mypkg.sty"), pkg, FileKind::Sty}});
  std::shared_ptr<const signature::SignatureDb> scope = scope_signatures(db, {project, main});
  EXPECT_NE(signature::command_signature(*scope, "foo"), nullptr);
  EXPECT_NE(signature::command_signature(*scope, "own"), nullptr);
  const base::SmallString* source = base::find_ptr(scope->command_sources, std::string_view("foo"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->view(), "mypkg");
  // A command the file defines itself has no entry among the sources, so an entry there tells a
  // package command from an own one.
  EXPECT_EQ(base::find_ptr(scope->command_sources, std::string_view("own")), nullptr);
  // The package graph reads the edges of both files first. After it the scope reads the signatures
  // of the package, file 1, before those of the file itself.
  EXPECT_EQ(log.take(),
            "scope_signatures(0) package_graph() package_edges(0) parsed_document(0) "
            "package_edges(1) parsed_document(1) document_signatures(1) document_signatures(0)");
}

// ------------------------------------------------------------ after changes

struct FactChangesTest : FactQueriesTest {
  // The project of the given files, each of its kind by path.
  Project project(std::initializer_list<SourceFile> members) {
    // The list takes each path as it is at the time of the call. A later `set_path` leaves the
    // interned project as it was, which the tests below rely on when they move a file and ask with
    // the same project. A path with no known extension counts as Tex.
    base::Vec<ProjectFile> list;
    for (SourceFile f : members) {
      base::Path path = *db.path(f);
      FileKind kind = file_kind_from_path(path).value_or(FileKind::Tex);
      list.push_back({std::move(path), f, kind});
    }
    return db.intern_project(std::move(list));
  }
};

TEST_F(FactChangesTest, EditsThatKeepTheIncludeEdgesStopBeforeTheGraph) {
  struct Case {
    const char* text;
    bool graph_runs;
  };
  // The first four texts all lead to the one edge `/p/ch/b.tex`, since `.`, a doubled slash and a
  // written extension make no difference to the resolved path. The last three change the list: a
  // second edge, another kind, another target.
  for (const Case& c : {Case{"\\input{ch/b}\n% a comment\n", false}, Case{"\\input{ch/./b}\n", false},
                        Case{"\\input{ch//b}\n", false}, Case{"\\input{ch/b.tex}\n", false},
                        Case{"\\input{ch/b} \\input{ch/b}\n", true}, Case{"\\include{ch/b}\n", true},
                        Case{"\\input{ch/c}\n", true}}) {
    // Each case gets its own database, so every edit is compared with the same first text and not
    // with the edit of the case before.
    Database fresh;
    EventLog events(fresh);
    SourceFile a = fresh.new_source_file(base::Path("/p/a.tex"), base::to_string("\\input{ch/b}\n"));
    SourceFile b = fresh.new_source_file(base::Path("/p/ch/b.tex"), base::to_string(""));
    Project p = fresh.intern_project(
        {{base::Path("/p/a.tex"), a, FileKind::Tex}, {base::Path("/p/ch/b.tex"), b, FileKind::Tex}});
    std::shared_ptr<const project::graph::IncludeGraph> before = project::graph::project_graph(fresh, p);
    events.take();
    fresh.set_text(a, base::to_string(c.text));
    std::shared_ptr<const project::graph::IncludeGraph> after = project::graph::project_graph(fresh, p);
    EXPECT_EQ(events.take(), c.graph_runs ? "parsed_document(0) include_edges(0) project_graph()"
                                          : "parsed_document(0) include_edges(0)")
        << c.text;
    // The same pointer means the stored graph was handed out again. `before` keeps the first graph
    // alive, so a newly built one cannot end up at its address.
    EXPECT_EQ(before.get() == after.get(), !c.graph_runs) << c.text;
  }
}

TEST_F(FactChangesTest, APathSpelledAnotherWayKeepsTheEdges) {
  SourceFile a = file("/p/a.tex", "\\input{b}\\usepackage{pkg}\\bibliography{refs}\n");
  SourceFile b = file("/p/b.tex", "");
  Project p = project({a, b});
  // These three questions fill the store, and their events are dropped. What is logged after the
  // path change is then only the work that the change causes.
  project::graph::project_graph(db, p);
  project::graph::package_graph(db, p);
  file_cite_facts(db, a);
  log.take();

  // The doubled slash names the same directory. The parse reads the path and runs again, but the
  // edges resolve to equal values and the graph is kept.
  set_path(a, "/p//a.tex");
  project::graph::project_graph(db, p);
  EXPECT_EQ(log.take(), "parsed_document(0) include_edges(0)");
  project::graph::package_graph(db, p);
  // The parse already ran for the include graph, so only the package edges follow here. They too
  // come out equal, and the package graph does not run.
  EXPECT_EQ(log.take(), "package_edges(0)");
  file_cite_facts(db, a);
  EXPECT_EQ(log.take(), "file_cite_facts(0) semantic_model(0)");

  // Another directory moves every target: the include is now unresolved.
  set_path(a, "/q/a.tex");
  std::shared_ptr<const project::graph::IncludeGraph> g = project::graph::project_graph(db, p);
  EXPECT_EQ(log.take(), "parsed_document(0) include_edges(0) project_graph()");
  // The edge now points to `/q/b.tex`, while the project still lists `/p/b.tex`, so no member
  // matches it.
  ASSERT_EQ(g->unresolved.size(), 1u);
  EXPECT_EQ(g->unresolved[0].target->bytes(), "/q/b.tex");
}

TEST_F(FactChangesTest, APackageExtensionReparsesAndTheFactsFollowInTheirReadOrder) {
  // In a document `@` is no letter, so `\def\a@b{}` defines `a`. Once the file is a package source
  // the same text defines `a@b`. This makes the new parse visible in the signatures.
  const char* text = "\\DeclareOption{x}\\ProcessOptions \\def\\a@b{} \\input{defs}\n";
  SourceFile options_first = file("/p/one.tex", text);
  SourceFile cites_first = file("/p/two.tex", text);
  // Two files with the same text, because only the first reader after a path change shows the
  // order of its own reads. One file is kept for each of the two fact queries.
  for (SourceFile f : {options_first, cites_first}) {
    EXPECT_FALSE(file_package_option_facts(db, f)->has_value());
    file_cite_facts(db, f);
    include_edges(db, f);
    document_signatures(db, f);
  }
  EXPECT_NE(signature::command_signature(*document_signatures(db, options_first), "a"), nullptr);
  log.take();

  // The option facts read the path first and run at once; the citation facts
  // read the parse first, which runs before them.
  set_path(options_first, "/p/one.sty");
  set_path(cites_first, "/p/two.sty");
  std::shared_ptr<const std::optional<project::options::PackageOptionFacts>> facts =
      file_package_option_facts(db, options_first);
  EXPECT_EQ(log.take(), "file_package_option_facts(0) parsed_document(0) semantic_model(0)");
  file_cite_facts(db, cites_first);
  EXPECT_EQ(log.take(), "parsed_document(1) file_cite_facts(1) semantic_model(1)");

  ASSERT_TRUE(facts->has_value());
  EXPECT_EQ(names_of((*facts)->option_names), (Strings{"x"}));
  EXPECT_TRUE((*facts)->open);  // the include
  // The parse already ran in this revision; its other readers run once each.
  EXPECT_EQ(edges_of(*include_edges(db, options_first)), (Strings{"0:/p/defs.tex"}));
  EXPECT_EQ(log.take(), "include_edges(0)");
  file_cite_facts(db, options_first);
  // The option facts above already brought the parse and the model up to date, so the citation
  // facts start alone.
  EXPECT_EQ(log.take(), "file_cite_facts(0)");
  // `@` is a letter in a package source.
  std::shared_ptr<const signature::SignatureDb> sigs = document_signatures(db, options_first);
  EXPECT_EQ(log.take(), "document_signatures(0)");
  EXPECT_NE(signature::command_signature(*sigs, "a@b"), nullptr);
  EXPECT_EQ(signature::command_signature(*sigs, "a"), nullptr);
}

TEST_F(FactChangesTest, TheScopeRunsAgainOnlyWhenSignaturesOrThePathChange) {
  SourceFile main = file("/p/main.tex", "\\usepackage{mypkg}\\newcommand{\\own}{x}\n");
  SourceFile pkg = file("/p/mypkg.sty", "\\newcommand{\\foo}{x}\n");
  Project p = project({main, pkg});
  std::shared_ptr<const signature::SignatureDb> first = scope_signatures(db, {p, main});
  log.take();

  set_text(main, "\\usepackage{mypkg}\\newcommand{\\own}{x}\n% note\n");
  // The added comment changes neither the package edges nor the signatures. Both run again,
  // compare equal, and the scope keeps its old object.
  EXPECT_EQ(scope_signatures(db, {p, main}).get(), first.get());
  EXPECT_EQ(log.take(), "parsed_document(0) package_edges(0) document_signatures(0)");

  // The scope reads the file's path itself; the result stays equal.
  set_path(main, "/p/./main.tex");
  scope_signatures(db, {p, main});
  // The reads are checked in the order they were made. The path is found changed before the
  // signatures of file 0 are reached, so the scope starts first and asks for them from inside its
  // body.
  EXPECT_EQ(log.take(), "parsed_document(0) package_edges(0) scope_signatures(0) document_signatures(0)");

  set_text(pkg, "\\newcommand{\\foo}{x}\\newcommand{\\bar}{y}\n");
  std::shared_ptr<const signature::SignatureDb> second = scope_signatures(db, {p, main});
  // Here the signatures of file 1 differ by `\bar`, so the scope has to run. Those of file 0 are
  // unchanged and report nothing.
  EXPECT_EQ(log.take(), "parsed_document(1) package_edges(1) document_signatures(1) scope_signatures(0)");
  const base::SmallString* source = base::find_ptr(second->command_sources, std::string_view("bar"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->view(), "mypkg");
}

TEST_F(FactChangesTest, AScopeWithoutProjectPackagesIsTheFilesOwn) {
  // A key file outside the project, and a package the project holds as its
  // documented source only.
  SourceFile main = file("/p/main.tex", "\\usepackage{doc}\\newcommand{\\own}{x}\n");
  SourceFile outside = file("/elsewhere/x.tex", "\\usepackage{doc}\\newcommand{\\mine}{x}\n");
  SourceFile dtx = file("/p/doc.dtx", "\\newcommand{\\fromdtx}{x}\n");
  Project p = project({main, dtx});
  std::shared_ptr<const signature::SignatureDb> out = scope_signatures(db, {p, outside});
  // A file that is no member gets a scope equal to its own signatures, even though it names `doc`
  // and the project holds a source for it.
  EXPECT_TRUE(signature::signature_db_equal(*out, *document_signatures(db, outside)));
  EXPECT_TRUE(out->command_sources.empty());
  std::shared_ptr<const signature::SignatureDb> in = scope_signatures(db, {p, main});
  const base::SmallString* source = base::find_ptr(in->command_sources, std::string_view("fromdtx"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->view(), "doc");
}

TEST_F(FactChangesTest, ThreadsAskingAtOnceRunEachBodyOnce) {
  SourceFile main = file("/p/main.tex", "\\documentclass{article}\\usepackage{a}\\input{ch}\n");
  SourceFile ch = file("/p/ch.tex", "\\label{x}\n");
  SourceFile a = file("/p/a.sty", "\\RequirePackage{b}\\DeclareOption{o}\\newcommand{\\fa}{}\n");
  SourceFile b = file("/p/b.sty", "\\newcommand{\\fb}{}\n");
  Project p = project({main, ch, a, b});
  constexpr int kThreads = 8;
  // The result vectors have their full size before any thread starts, and each thread writes only
  // its own index, so the slots need no lock.
  std::vector<std::shared_ptr<const signature::SignatureDb>> scopes(kThreads);
  std::vector<std::shared_ptr<const project::options::ResolvedPackageOptions>> options(kThreads);
  std::vector<std::shared_ptr<const project::labels::ResolvedLabels>> labels(kThreads);
  {
    // The pool is destroyed at the end of this block, and a `std::jthread` joins when it is
    // destroyed. All results and events are therefore complete before the checks below read them.
    std::vector<std::jthread> pool;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value, since the loop goes on changing it while the thread runs.
      pool.emplace_back([&, t] {
        // Different orders, so that the threads meet inside one another's reads.
        if (t % 2 == 0) scopes[t] = scope_signatures(db, {p, main});
        labels[t] = project::labels::resolved_labels(db, p);
        options[t] = project::options::resolved_package_options(db, p);
        if (t % 2 == 1) scopes[t] = scope_signatures(db, {p, main});
      });
    }
  }
  std::vector<std::string> events;
  for (const QueryEvent& e : log.take_events()) events.push_back(test::render(e));
  // The order of the events depends on how the threads were scheduled. Sorting puts equal entries
  // side by side, so a body that ran twice for one key shows up as an adjacent pair.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(std::adjacent_find(events.begin(), events.end()), events.end()) << ::testing::PrintToString(events);
  for (int t = 1; t < kThreads; ++t) {
    // Equal pointers show that every thread was given the one stored result and not an equal copy.
    EXPECT_EQ(scopes[t].get(), scopes[0].get());
    EXPECT_EQ(labels[t].get(), labels[0].get());
    EXPECT_EQ(options[t].get(), options[0].get());
  }
  // `\fb` is defined in `b.sty`, which the main file reaches only through the `\RequirePackage` in
  // `a.sty`.
  EXPECT_NE(signature::command_signature(*scopes[0], "fb"), nullptr);
  EXPECT_EQ(options[0]->by_path.size(), 2u);
  EXPECT_EQ(labels[0]->components.size(), 3u);  // main with ch, and each package alone
  (void)ch;
  (void)b;
}

// 120: reads `doc_associations` of its file and counts them; it runs again
// only when the associations changed.
std::int64_t association_count_body(Database& db, SourceFile f) {
  // The body reports its own event before it reads. The kind lies outside the query table, so the
  // log shows it as `#120(0)`.
  db.record_query({f, static_cast<QueryKind>(120)});
  return static_cast<std::int64_t>(doc_associations(db, f)->size());
}
constinit const QueryDef<SourceFile, std::int64_t> kAssociationCount{
    static_cast<QueryKind>(120), "association_count", association_count_body};

TEST_F(FactChangesTest, DocAssociationsCompareByNamesAndRanges) {
  SourceFile f = file("a.dtx", "\\DescribeMacro{\\foo}\n");
  db.query(kAssociationCount, f);
  log.take();
  // The new line comes after the description, so name and ranges stay equal and the counting query
  // is not run.
  set_text(f, "\\DescribeMacro{\\foo}\n% more prose\n");
  db.query(kAssociationCount, f);
  EXPECT_EQ(log.take(), "parsed_document(0) doc_associations(0)");
  // The two bytes in front shift the ranges by 2. The count is still 1, but its body runs, because
  // the associations it read no longer compare equal.
  set_text(f, "x \\DescribeMacro{\\foo}\n% more prose\n");  // the ranges move
  db.query(kAssociationCount, f);
  EXPECT_EQ(log.take(), "parsed_document(0) doc_associations(0) #120(0)");
}

}  // namespace
}  // namespace quorlix::incremental
