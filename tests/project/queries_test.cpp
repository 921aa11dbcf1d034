// The project-wide queries asked through the database: what each gathers from
// the per-file queries, in which order, and the events they report.
#include "project/queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hash.h"
#include "incremental/event_log.h"
#include "project/graph_support.h"

namespace quorlix::project {
namespace {

using graph::support::P;
using graph::support::cycle_spellings;
using incremental::Database;
using incremental::FileKind;
using incremental::SourceFile;
using incremental::test::EventLog;
using Strings = std::vector<std::string>;

// The log is built from the database, so db must stay declared before it. The files vector is what
// project() hands over; SourceFile handles go into both the database and that list.
struct ProjectQueriesTest : ::testing::Test {
  Database db;
  EventLog log{db};
  base::Vec<graph::ProjectFile> files;

  // Order of calls matters twice: it sets the order of the project's list, and the number a file
  // shows in the event log, so the first file added is (0). The path is stored once in the
  // database input and once in the list, which lets a test later change the former alone with
  // set_path.
  SourceFile add(std::string_view path, std::string_view text, FileKind kind) {
    SourceFile f = db.new_source_file(P(path), base::to_string(text));
    files.push_back({P(path), f, kind});
    return f;
  }
  // Interns the list as it stands now. A call after a further add() gives a different project,
  // while a call with an unchanged list gives the same one.
  graph::Project project() { return db.intern_project(files); }
};

TEST_F(ProjectQueriesTest, TheIncludeGraphSkipsBibFiles) {
  // The two .tex files include each other. The bibliography also holds an \input, which would add
  // a third source of edges if its text were read.
  add("/p/a.tex", "\\input{b}\\input{refs.bib}\n", FileKind::Tex);
  add("/p/b.tex", "\\input{a}\n", FileKind::Tex);
  add("/p/refs.bib", "\\input{a}\n", FileKind::Bib);
  std::shared_ptr<const graph::IncludeGraph> g = graph::project_graph(db, project());
  EXPECT_EQ(cycle_spellings(g->cycles), (std::vector<Strings>{{"/p/a.tex", "/p/b.tex"}}));
  // refs.bib is in the project, but a Bib file is no node of this graph, so the \input that names
  // it stays unresolved.
  ASSERT_EQ(g->unresolved.size(), 1u);
  EXPECT_EQ(g->unresolved[0].target->bytes(), "/p/refs.bib");
  EXPECT_EQ(g->outgoing.size(), 2u);
  // File 2 appears nowhere: the bibliography is passed over by its kind, before any parse.
  EXPECT_EQ(log.take(),
            "project_graph() include_edges(0) parsed_document(0) include_edges(1) parsed_document(1)");
}

TEST_F(ProjectQueriesTest, ThePackageGraphFallsBackToDocumentedSources) {
  SourceFile main = add("/p/main.tex", "\\usepackage{foo,amsmath}\n", FileKind::Tex);
  add("/p/foo.dtx", "", FileKind::Dtx);
  std::shared_ptr<const graph::PackageGraph> g = graph::package_graph(db, project());
  // The edge asks for foo.sty. With no such file in the project it lands on foo.dtx, and amsmath,
  // which has neither, leaves main.tex with one outgoing edge instead of two.
  std::span<const graph::PackageGraphEdge> out = graph::package_graph_outgoing(*g, P("/p/main.tex"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].target->bytes(), "/p/foo.dtx");
  ASSERT_EQ(g->unresolved.size(), 1u);
  // An unresolved target keeps the .sty spelling that was looked for, not the documented-source
  // one.
  EXPECT_EQ(g->unresolved[0].target->bytes(), "/p/amsmath.sty");
  // The empty foo.dtx is asked for its own edges as well, since a documented source can load
  // packages too.
  EXPECT_EQ(log.take(),
            "package_graph() package_edges(0) parsed_document(0) package_edges(1) parsed_document(1)");
  (void)main;
}

TEST_F(ProjectQueriesTest, LabelsResolveAcrossIncludedFiles) {
  add("/p/main.tex", "\\documentclass{article}\\input{ch}\n", FileKind::Tex);
  add("/p/ch.tex", "\\label{x}\\ref{y}\n", FileKind::Tex);
  add("/p/refs.bib", "", FileKind::Bib);
  std::shared_ptr<const labels::ResolvedLabels> r = labels::resolved_labels(db, project());
  // \input{ch} joins main.tex and ch.tex into one component. The bibliography joins none, which is
  // why component_of below has two entries for three files.
  ASSERT_EQ(r->components.size(), 1u);
  const labels::LabelComponent& c = r->components[0];
  EXPECT_TRUE(c.complete);
  EXPECT_TRUE(c.has_document_root);
  const base::Vec<base::Path>* defined = base::find_ptr(c.definitions, std::string_view("x"));
  ASSERT_NE(defined, nullptr);
  EXPECT_EQ(graph::support::spellings(*defined), (Strings{"/p/ch.tex"}));
  // A reference is recorded whether or not a definition exists: no file defines y.
  EXPECT_TRUE(c.references.contains(std::string_view("y")));
  EXPECT_EQ(r->component_of.size(), 2u);
  // The include graph comes first and pulls in both parses. The label pass then goes file by file,
  // and parsed_document does not show up again because its results are already stored.
  EXPECT_EQ(log.take(),
            "resolved_labels() project_graph() include_edges(0) parsed_document(0) include_edges(1) "
            "parsed_document(1) file_labels(0) semantic_model(0) file_refs(0) file_is_document_root(0) "
            "file_labels(1) semantic_model(1) file_refs(1) file_is_document_root(1)");
}

TEST_F(ProjectQueriesTest, PackageOptionsGatheredByPath) {
  add("/p/main.tex", "\\usepackage{foo}\n", FileKind::Tex);
  // This path and the next are equal by components, so they compete for one entry. The fourth file
  // ends in .sty but is of kind Bib, and the kind decides.
  add("/p/a/./x.sty", "\\DeclareOption{first}\n", FileKind::Sty);
  add("/p/a/x.sty", "\\DeclareOption{second}\n", FileKind::Sty);
  add("/p/refs.sty", "\\DeclareOption{bib}\n", FileKind::Bib);
  std::shared_ptr<const options::ResolvedPackageOptions> r = options::resolved_package_options(db, project());
  // Four files leave one entry: main.tex has no facts to give, the two spellings of x.sty share a
  // key, and refs.sty is skipped.
  ASSERT_EQ(r->by_path.size(), 1u);
  auto it = r->by_path.begin();
  EXPECT_EQ(it->first.bytes(), "/p/a/./x.sty");  // the earlier spelling stays the key
  // The value is replaced whole by the later file, path included, while the key stays as first
  // inserted. Option names are not merged, so "first" is gone and one name is left.
  EXPECT_EQ(it->second.path.bytes(), "/p/a/x.sty");
  ASSERT_EQ(it->second.option_names.size(), 1u);
  EXPECT_EQ(it->second.option_names[0].view(), "second");
  // The document (0) is asked for its facts even though it yields none; the Bib file (3) is not
  // asked.
  EXPECT_EQ(log.take(),
            "resolved_package_options() file_package_option_facts(0) parsed_document(0) semantic_model(0) "
            "file_package_option_facts(1) parsed_document(1) semantic_model(1) "
            "file_package_option_facts(2) parsed_document(2) semantic_model(2)");
}

TEST_F(ProjectQueriesTest, LabelResolutionRunsAgainOnlyWhenAFileFactChanges) {
  SourceFile main = add("/p/main.tex", "\\documentclass{article}\\input{ch}\n", FileKind::Tex);
  SourceFile ch = add("/p/ch.tex", "\\label{x}\n", FileKind::Tex);
  graph::Project p = project();
  std::shared_ptr<const labels::ResolvedLabels> first = labels::resolved_labels(db, p);
  // Taking the events empties the log, so each later check sees just what ran since.
  log.take();

  // A comment at the end: every reader of the parse runs, each finds its
  // value equal, and the resolution is answered from storage.
  db.set_text(main, base::to_string("\\documentclass{article}\\input{ch}\n% end\n"));
  // Comparing addresses, not contents, proves that the stored result was returned; a fresh run
  // would give another object while this one is still held.
  EXPECT_EQ(labels::resolved_labels(db, p).get(), first.get());
  // file_labels(0) and file_refs(0) are missing because they read the semantic model, which came
  // out equal. The queries listed read the parse itself and had to run to find that out.
  EXPECT_EQ(log.take(), "parsed_document(0) include_edges(0) semantic_model(0) file_is_document_root(0)");

  // No longer a root: only that flag changes.
  db.set_text(main, base::to_string("\\input{ch}\n% end\n"));
  std::shared_ptr<const labels::ResolvedLabels> second = labels::resolved_labels(db, p);
  // resolved_labels() comes last: it runs once a value it read has changed. project_graph() is
  // absent, since the include edges came out equal.
  EXPECT_EQ(log.take(),
            "parsed_document(0) include_edges(0) semantic_model(0) file_is_document_root(0) resolved_labels()");
  ASSERT_EQ(second->components.size(), 1u);
  EXPECT_FALSE(second->components[0].has_document_root);

  // A new label moves nothing before it: the model and the label list change.
  db.set_text(ch, base::to_string("\\label{x}\\label{y}\n"));
  std::shared_ptr<const labels::ResolvedLabels> third = labels::resolved_labels(db, p);
  // The changed label list is enough to start the resolution, so resolved_labels() is logged
  // before file_refs(1) and file_is_document_root(1). Those two are brought up to date when the
  // running resolution asks for them.
  EXPECT_EQ(log.take(),
            "parsed_document(1) include_edges(1) semantic_model(1) file_labels(1) resolved_labels() "
            "file_refs(1) file_is_document_root(1)");
  EXPECT_NE(base::find_ptr(third->components[0].definitions, std::string_view("y")), nullptr);
}

TEST_F(ProjectQueriesTest, AnotherFileListIsAnotherProjectOverTheSameFileResults) {
  SourceFile a = add("/p/a.tex", "\\input{b}\\label{l}\n", FileKind::Tex);
  SourceFile b = add("/p/b.tex", "\\ref{l}\n", FileKind::Tex);
  labels::resolved_labels(db, project());
  log.take();
  // The same two SourceFile handles in the opposite order. The order of the list is part of a
  // project's identity, hence the inequality below.
  graph::Project reversed = db.intern_project({{P("/p/b.tex"), b, FileKind::Tex}, {P("/p/a.tex"), a, FileKind::Tex}});
  EXPECT_NE(reversed, project());
  std::shared_ptr<const labels::ResolvedLabels> r = labels::resolved_labels(db, reversed);
  // Per-file results belong to the file and not to the project, so two project-wide queries run
  // and nothing is parsed again.
  EXPECT_EQ(log.take(), "resolved_labels() project_graph()");
  ASSERT_EQ(r->components.size(), 1u);
  EXPECT_EQ(*base::find_ptr(r->component_of, P("/p/b.tex")), 0u);
}

TEST_F(ProjectQueriesTest, PackageOptionsOfProjectsWithoutAndWithAnEmptyPackage) {
  add("/p/main.tex", "\\DeclareOption{x}\n", FileKind::Tex);
  add("/p/foo.cls", "\\DeclareOption{x}\n", FileKind::Cls);
  // Both files declare an option, but neither a document nor a class counts as a package here.
  EXPECT_TRUE(options::resolved_package_options(db, project())->by_path.empty());
  add("/p/empty.sty", "\\ProvidesPackage{empty}\n", FileKind::Sty);
  std::shared_ptr<const options::ResolvedPackageOptions> r = options::resolved_package_options(db, project());
  // A package that declares nothing still gets an entry. A reader can thus tell a known package
  // without options from one the project does not have.
  ASSERT_EQ(r->by_path.size(), 1u);
  const options::PackageOptionFacts* facts = base::find_ptr(r->by_path, P("/p/empty.sty"));
  ASSERT_NE(facts, nullptr);
  EXPECT_TRUE(facts->option_names.empty());
  EXPECT_FALSE(facts->open);
}

TEST_F(ProjectQueriesTest, PackageOptionsRunAgainWhenAPackagesFactsChange) {
  SourceFile main = add("/p/main.tex", "\\usepackage{foo}\n", FileKind::Tex);
  SourceFile foo = add("/p/foo.sty", "\\DeclareOption{a}\n", FileKind::Sty);
  graph::Project p = project();
  std::shared_ptr<const options::ResolvedPackageOptions> first = options::resolved_package_options(db, p);
  log.take();

  // A document's facts stay none.
  db.set_text(main, base::to_string("\\usepackage{foo,bar}\n"));
  // main.tex now loads another package, but its option facts were none and are none again, so the
  // resolution stays as stored.
  EXPECT_EQ(options::resolved_package_options(db, p).get(), first.get());
  EXPECT_EQ(log.take(), "parsed_document(0) file_package_option_facts(0) semantic_model(0)");

  // The starred form names no option; it marks the package as open, as checked below.
  db.set_text(foo, base::to_string("\\DeclareOption{a}\\DeclareOption*{}\n"));
  std::shared_ptr<const options::ResolvedPackageOptions> second = options::resolved_package_options(db, p);
  EXPECT_EQ(log.take(), "parsed_document(1) file_package_option_facts(1) semantic_model(1) resolved_package_options()");
  const options::PackageOptionFacts* facts = base::find_ptr(second->by_path, P("/p/foo.sty"));
  ASSERT_NE(facts, nullptr);
  EXPECT_TRUE(facts->open);

  // The facts carry the file's own path, compared by components: another
  // spelling of it changes nothing.
  db.set_path(foo, P("/p//foo.sty"));
  std::shared_ptr<const options::ResolvedPackageOptions> third = options::resolved_package_options(db, p);
  // The new path makes all three per-file queries run, yet the facts compare equal and
  // resolved_package_options() is not reached.
  EXPECT_EQ(log.take(), "file_package_option_facts(1) parsed_document(1) semantic_model(1)");
  EXPECT_EQ(third.get(), second.get());
}

TEST_F(ProjectQueriesTest, CitationsResolveAgainstTheProjectsBibFiles) {
  // Numbers in the log below: main.tex 0, refs.bib 1, ch.tex 2, alone.tex 3.
  add("/p/main.tex", "\\documentclass{article}\\bibliography{refs}\\input{ch}\n", FileKind::Tex);
  add("/p/refs.bib", "@misc{Key,}\n@misc{KEY,}\n@misc{other,}\n", FileKind::Bib);
  add("/p/ch.tex", "\\addbibresource{missing.bib}\n", FileKind::Tex);
  add("/p/alone.tex", "\\bibliography{refs}\\nocite{*}\n", FileKind::Tex);
  std::shared_ptr<const citations::ResolvedCitations> r = citations::resolved_citations(db, project());
  // File 1 is missing from the graph pass, as bibliographies are no graph nodes. In the second
  // pass it takes its turn in list order, through its own parser and model instead of the LaTeX
  // ones.
  EXPECT_EQ(log.take(),
            "resolved_citations() project_graph() include_edges(0) parsed_document(0) include_edges(2) "
            "parsed_document(2) include_edges(3) parsed_document(3) file_cite_facts(0) semantic_model(0) "
            "file_is_document_root(0) file_cite_names(1) bib_semantic_model(1) parsed_bib_document(1) "
            "file_cite_facts(2) semantic_model(2) file_is_document_root(2) file_cite_facts(3) "
            "semantic_model(3) file_is_document_root(3)");
  ASSERT_EQ(r->components.size(), 2u);  // alone, then main with ch
  // The three .tex files; a bibliography belongs to no component but is listed in bib_files of
  // those that use it.
  EXPECT_EQ(r->component_of.size(), 3u);
  const citations::CitationComponent& alone = r->components[0];
  const citations::CitationComponent& main = r->components[1];
  EXPECT_EQ(graph::support::spellings(main.bib_files), (Strings{"/p/refs.bib"}));
  // Key and KEY fold to the same lower-case "key", so three entries make two keys.
  EXPECT_EQ(main.keys.size(), 2u);
  EXPECT_TRUE(main.keys.contains(std::string_view("key")));
  EXPECT_FALSE(main.complete);  // ch names a file the project lacks
  EXPECT_TRUE(main.has_document_root);
  // Naming the same refs.bib does not join two components, so the \nocite{*} in alone.tex has no
  // effect on main.
  EXPECT_FALSE(main.cites_all);
  EXPECT_TRUE(alone.complete);
  EXPECT_TRUE(alone.cites_all);
  EXPECT_FALSE(alone.has_document_root);
}

TEST_F(ProjectQueriesTest, CitationResolutionRunsAgainWhenKeysOrFactsChange) {
  SourceFile main = add("/p/main.tex", "\\bibliography{refs}\n", FileKind::Tex);
  SourceFile refs = add("/p/refs.bib", "@misc{a,}\n", FileKind::Bib);
  graph::Project p = project();
  std::shared_ptr<const citations::ResolvedCitations> first = citations::resolved_citations(db, p);
  log.take();

  // The keys stay: the resolution is answered from storage.
  db.set_text(refs, base::to_string("% a note\n@misc{a, title={t}}\n"));
  // The entry moved and gained a field, but the set of cited names is the same. The change stops
  // at file_cite_names(1).
  EXPECT_EQ(citations::resolved_citations(db, p).get(), first.get());
  EXPECT_EQ(log.take(), "parsed_bib_document(1) bib_semantic_model(1) file_cite_names(1)");
  // A bibliography's path is not read by its queries; the project keeps its own.
  db.set_path(refs, P("/elsewhere/refs.bib"));
  EXPECT_EQ(citations::resolved_citations(db, p).get(), first.get());
  EXPECT_EQ(log.take(), "");

  db.set_text(refs, base::to_string("@misc{a,}\n@misc{B,}\n"));
  std::shared_ptr<const citations::ResolvedCitations> second = citations::resolved_citations(db, p);
  EXPECT_EQ(log.take(), "parsed_bib_document(1) bib_semantic_model(1) file_cite_names(1) resolved_citations()");
  // The entry was written as B and is stored folded, so a lookup must use the lower-case form.
  EXPECT_TRUE(second->components[0].keys.contains(std::string_view("b")));

  db.set_text(main, base::to_string("\\bibliography{refs}\\nocite{*}\n"));
  std::shared_ptr<const citations::ResolvedCitations> third = citations::resolved_citations(db, p);
  // file_cite_facts(0) changed, which starts the resolution; the root flag is refreshed from
  // inside it and so logged after it. The include edges ran but came out equal, so the graph did
  // not.
  EXPECT_EQ(log.take(),
            "parsed_document(0) include_edges(0) file_cite_facts(0) semantic_model(0) resolved_citations() "
            "file_is_document_root(0)");
  EXPECT_TRUE(third->components[0].cites_all);
}

TEST_F(ProjectQueriesTest, CitationEdgeCasesOfTheProjectsFiles) {
  // Only bibliographies: no components.
  add("/p/a.bib", "@misc{x,}\n", FileKind::Bib);
  // Components are built from the files of the include graph, and a lone bibliography gives it
  // none.
  EXPECT_TRUE(citations::resolved_citations(db, project())->components.empty());
  // Two bibliographies with equal paths: the later keys count.
  add("/p/./a.bib", "@misc{y,}\n", FileKind::Bib);
  add("/p/main.tex", "\\bibliography{a}\n", FileKind::Tex);
  std::shared_ptr<const citations::ResolvedCitations> r = citations::resolved_citations(db, project());
  ASSERT_EQ(r->components.size(), 1u);
  // \bibliography{a} finds its file although the project holds two spellings of that path.
  EXPECT_TRUE(r->components[0].complete);
  // Keys of the two files are not united: y replaces x, the same rule that package options follow
  // for equal paths.
  EXPECT_EQ(r->components[0].keys.size(), 1u);
  EXPECT_TRUE(r->components[0].keys.contains(std::string_view("y")));
}

}  // namespace
}  // namespace quorlix::project
