// Signatures in scope: the package files a file loads, merged in post-order
// under their stems, and the file's own definitions on top.
#include "project/scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/graph_support.h"

namespace quorlix::project::scope {
namespace {

using graph::support::P;
using signature::CommandSignature;
using signature::EnvironmentSignature;
using signature::SignatureDb;

// Commands told apart by their number of required arguments.
SignatureDb commands(std::vector<std::pair<const char*, int>> defs, std::vector<const char*> envs = {}) {
  // Builds a database from name and argument count pairs. Environments get a default signature, as
  // the tests look at their presence and source alone.
  SignatureDb db;
  for (auto [name, args] : defs) {
    CommandSignature s;
    // As many equal specs as asked for; {"x", 3} gives three. The count is what lets a test see
    // whose definition won.
    s.args.assign(static_cast<std::size_t>(args), signature::ArgSpec{true, false, signature::ArgContent::Opaque});
    signature::define_command(db, name, s);
  }
  for (const char* env : envs) signature::define_environment(db, env, EnvironmentSignature{});
  return db;
}

// EXPECT_NE reports a missing command without ending the test, so a value is still needed. 99
// matches no count used here and makes the caller's comparison fail too.
std::size_t args_of(const SignatureDb& db, std::string_view name) {
  const CommandSignature* s = signature::command_signature(db, name);
  EXPECT_NE(s, nullptr) << name;
  return s ? s->args.size() : 99;
}

std::string source_of(const base::HashMap<base::SmallString, base::SmallString>& sources, std::string_view name) {
  const base::SmallString* s = base::find_ptr(sources, name);
  return s ? std::string(s->view()) : "<none>";
}

// Keeps the load edges and the signatures apart, as the function under test takes them: a graph,
// and a lookup by path.
struct Project {
  std::vector<graph::FilePackageEdges> files;
  base::PathMap<SignatureDb> signatures;  // by project path

  // Every call adds a graph file, even one that loads nothing. Loads are spelled with their
  // extension, as a resolved package name would be.
  void add(std::string_view path, std::vector<std::string_view> loads, SignatureDb sigs) {
    graph::FilePackageEdges f{P(path), {}};
    for (auto l : loads) f.edges.push_back({P(l), package::PackageEdgeKind::UsePackage});
    files.push_back(std::move(f));
    signatures.insert_or_assign(P(path), std::move(sigs));
  }

  // Rebuilds the graph on each call, so files may be added in any order before it. The lookup
  // returns a pointer into signatures, or null for a path it does not hold.
  SignatureDb scope_of(std::string_view path, const SignatureDb& own) const {
    graph::PackageGraph g = graph::build_package_graph(files);
    return signatures_in_scope(
        g, P(path), [&](const base::Path& p) { return base::find_ptr(signatures, p); }, own);
  }
};

TEST(SignaturesInScope, WithoutProjectPackagesTheFileHasItsOwnAlone) {
  Project project;
  // No project file provides amsmath.sty, so the load contributes nothing to the scope.
  project.add("main.tex", {"amsmath.sty"}, {});
  const SignatureDb own = commands({{"mine", 1}}, {"myenv"});
  for (const char* key : {"main.tex", "elsewhere.tex"}) {  // also a file outside the project
    SignatureDb scope = project.scope_of(key, own);
    EXPECT_TRUE(signature::signature_db_equal(scope, own)) << key;
    EXPECT_TRUE(scope.command_sources.empty()) << key;
    EXPECT_TRUE(scope.environment_sources.empty()) << key;
  }
}

TEST(SignaturesInScope, PackageDefinitionsCarryTheirStem) {
  Project project;
  // The stem drops directory and extension: sty/mypkg.sty is attributed to "mypkg". docpkg.sty is
  // reached through docpkg.dtx and still gives "docpkg".
  project.add("main.tex", {"sty/mypkg.sty", "docpkg.sty"}, {});
  project.add("sty/mypkg.sty", {}, commands({{"foo", 1}, {"both", 1}}, {"box"}));
  project.add("docpkg.dtx", {}, commands({{"fromdoc", 0}}));  // held only as documented source
  SignatureDb scope = project.scope_of("main.tex", commands({{"both", 2}}));
  EXPECT_EQ(args_of(scope, "foo"), 1u);
  EXPECT_EQ(source_of(scope.command_sources, "foo"), "mypkg");
  EXPECT_EQ(source_of(scope.environment_sources, "box"), "mypkg");
  EXPECT_EQ(source_of(scope.command_sources, "fromdoc"), "docpkg");
  // The file's own definition wins and is attributed to nobody.
  EXPECT_EQ(args_of(scope, "both"), 2u);
  // The source must go along with the replaced definition; otherwise the file's own command would
  // be credited to mypkg.
  EXPECT_EQ(source_of(scope.command_sources, "both"), "<none>");
}

TEST(SignaturesInScope, ALoadingPackageWinsOverWhatItLoads) {
  Project project;
  project.add("main.tex", {"a.sty"}, {});
  project.add("a.sty", {"b.sty"}, commands({{"x", 1}}));
  project.add("b.sty", {}, commands({{"x", 3}, {"y", 0}}));
  SignatureDb scope = project.scope_of("main.tex", {});
  // Post-order merges b.sty first, giving x three arguments, then a.sty overwrites it with one.
  // Nothing in a.sty touches y, so y keeps its source b.
  EXPECT_EQ(args_of(scope, "x"), 1u);
  EXPECT_EQ(source_of(scope.command_sources, "x"), "a");
  EXPECT_EQ(source_of(scope.command_sources, "y"), "b");
}

TEST(SignaturesInScope, AStemThatIsNotUtf8DropsTheAttribution) {
  Project project;
  // The bytes FF and FE never occur in UTF-8, so this stem cannot be given as a source name.
  project.add("main.tex", {"good.sty", "\xFF\xFE.sty"}, {});
  project.add("good.sty", {}, commands({{"z", 1}, {"g", 0}}));
  project.add("\xFF\xFE.sty", {}, commands({{"z", 2}}));
  SignatureDb scope = project.scope_of("main.tex", {});
  // Merged after good.sty: its z replaces good's and loses the source.
  EXPECT_EQ(args_of(scope, "z"), 2u);
  EXPECT_EQ(source_of(scope.command_sources, "z"), "<none>");
  EXPECT_EQ(source_of(scope.command_sources, "g"), "good");
}

TEST(SignaturesInScope, PathsWithoutSignaturesAreSkippedAndOwnComesLast) {
  Project project;
  project.add("main.tex", {"a.sty", "b.sty"}, {});
  project.add("a.sty", {"c.sty"}, commands({{"a", 0}}));
  project.add("b.sty", {}, {});
  project.add("c.sty", {}, commands({{"c", 0}}));
  // Erased after add(), so b.sty stays in the graph while the lookup returns null for it.
  project.signatures.erase(P("b.sty"));  // a graph path the lookup does not know
  graph::PackageGraph g = graph::build_package_graph(project.files);

  std::vector<std::string> calls;
  SignatureDb own = commands({{"mine", 0}});
  // Here the own signatures come from a callable, which lets the test record when they are asked
  // for.
  SignatureDb scope = signatures_in_scope(
      g, P("main.tex"),
      [&](const base::Path& p) {
        calls.emplace_back(p.bytes());
        return base::find_ptr(project.signatures, p);
      },
      [&]() -> const SignatureDb& {
        calls.emplace_back("own");
        return own;
      });
  // c.sty precedes a.sty, which loads it. b.sty is asked for despite having no signatures,
  // main.tex is never looked up, and the own definitions are fetched once, last.
  EXPECT_EQ(calls, (std::vector<std::string>{"c.sty", "a.sty", "b.sty", "own"}));
  EXPECT_EQ(scope.commands.size(), 3u);
  EXPECT_EQ(source_of(scope.command_sources, "c"), "c");
  EXPECT_EQ(source_of(scope.command_sources, "a"), "a");
  EXPECT_EQ(source_of(scope.command_sources, "mine"), "<none>");
}

}  // namespace
}  // namespace quorlix::project::scope
