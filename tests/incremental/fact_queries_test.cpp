// The per-file fact queries and the signatures in scope, asked through the
// database: their results, the events they report and the order they read in.
#include "incremental/fact_queries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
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

struct FactQueriesTest : ::testing::Test {
  Database db;
  EventLog log{db};

  SourceFile file(std::string_view path, std::string_view text) {
    return db.new_source_file(base::Path(path), base::to_string(text));
  }
  void set_text(SourceFile f, std::string_view text) { db.set_text(f, base::to_string(text)); }
  void set_path(SourceFile f, std::string_view path) { db.set_path(f, base::Path(path)); }
};

// Each key as `kind:path`, `-` for none.
template <class Key>
Strings edges_of(const base::Vec<Key>& keys) {
  Strings out;
  for (const Key& k : keys) {
    out.push_back(std::to_string(static_cast<unsigned>(k.kind)) + ":" +
                  (k.path ? std::string(k.path->bytes()) : "-"));
  }
  return out;
}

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
  SourceFile f = file("/p/main.tex", "\\input{chapters/intro}\\import{sub/}{file}\\input chapter\n");
  EXPECT_EQ(edges_of(*include_edges(db, f)),
            (Strings{"0:/p/chapters/intro.tex", "2:/p/sub/file.tex", "0:-"}));
  EXPECT_EQ(log.take(), "include_edges(0) parsed_document(0)");
  include_edges(db, f);
  EXPECT_EQ(log.take(), "");
}

TEST_F(FactQueriesTest, DocumentRoots) {
  SourceFile root = file("a.tex", "x \\documentclass{article}\n");
  SourceFile body = file("b.tex", "\\begin{Document}\\end{Document}\n");
  EXPECT_TRUE(*file_is_document_root(db, root));
  EXPECT_FALSE(*file_is_document_root(db, body));
  EXPECT_EQ(log.take(),
            "file_is_document_root(0) parsed_document(0) file_is_document_root(1) parsed_document(1)");
}

TEST_F(FactQueriesTest, PackageEdgesOfPackagesAndClasses) {
  SourceFile f = file("/p/main.tex", "\\documentclass[11pt]{ article }\\usepackage[utf8]{a, b,,}\n");
  EXPECT_EQ(edges_of(*package_edges(db, f)), (Strings{"2:/p/article.cls", "0:/p/a.sty", "0:/p/b.sty"}));
  EXPECT_EQ(log.take(), "package_edges(0) parsed_document(0)");
}

TEST_F(FactQueriesTest, CiteFactsReadTheParseThenTheModel) {
  SourceFile f = file("/p/main.tex", "\\bibliography{refs, x}\\nocite{*} \\addbibresource\n");
  std::shared_ptr<const FileCiteFacts> facts = file_cite_facts(db, f);
  EXPECT_EQ(paths_of(facts->bib_resources), (Strings{"/p/refs.bib", "/p/x.bib", "-"}));
  EXPECT_TRUE(facts->cites_all);
  EXPECT_EQ(log.take(), "file_cite_facts(0) parsed_document(0) semantic_model(0)");
}

TEST_F(FactQueriesTest, PackageOptionFactsOnlyForPackageSources) {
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
  EXPECT_EQ(base::find_ptr(scope->command_sources, std::string_view("own")), nullptr);
  EXPECT_EQ(log.take(),
            "scope_signatures(0) package_graph() package_edges(0) parsed_document(0) "
            "package_edges(1) parsed_document(1) document_signatures(1) document_signatures(0)");
}

}  // namespace
}  // namespace quorlix::incremental
