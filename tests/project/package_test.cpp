/*
 * Checks how commands that load packages and classes are turned into edges, each with a path, a
 * kind and, in the full form, a text range. Most cases parse a short text, take the edge keys
 * relative to the directory of a given file and compare them as plain strings in document order.
 * Others compare full edges with their ranges, ask for the edges of a single command, or test
 * equality of keys. The last case runs the collection on a very deep tree with a limited stack.
 */
#include "project/package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsed.h"
#include "project/include.h"

namespace quorlix::project::package {
namespace {

using base::Path;
using test::Parsed;
using test::shown;

// The path is held as text so that its spelling is compared: "/p/../shared/macros.sty" must come
// out with its ".." in place.
struct Edge {
  std::string path;  // "<none>" for an edge without path
  PackageEdgeKind kind;
  friend bool operator==(const Edge&, const Edge&) = default;
};

void PrintTo(const Edge& e, std::ostream* os) { *os << e.path << " kind " << int(e.kind); }

}  // namespace

// Placed outside the unnamed namespace because argument-dependent lookup searches the namespace of
// PackageEdge itself and ignores the implicit using-directive that makes unnamed members visible.
void PrintTo(const PackageEdge& e, std::ostream* os) {
  *os << test::shown(e.path) << " [" << e.range.start << ',' << e.range.end << ") kind "
      << int(e.kind);
}

namespace {

std::vector<Edge> edges(std::string_view text, std::string_view file = "/p/main.tex") {
  Parsed parsed(text);
  std::vector<Edge> out;
  for (const PackageEdgeKey& key :
       package_edge_keys(parsed.root(), include::base_directory_of(Path(file)))) {
    out.push_back({shown(key.path), key.kind});
  }
  return out;
}

TEST(PackageEdges, PackageListsAndClassNames) {
  using K = PackageEdgeKind;
  struct Case {
    // A package list is split at commas, trimmed, and its empty items dropped: "a, b,,c," gives
    // three edges. If nothing is left, one edge without a path remains. A class argument is not
    // split, so "a,b" becomes a,b.cls. The extension is added only where there is none, so my.pkg
    // stays as it is.
    const char* text;
    std::vector<Edge> expected;
    // One row overrides this with a bare "main.tex", whose directory is empty, so the result is
    // x.sty with no prefix.
    const char* file = "/p/main.tex";
  } cases[] = {
      {"\\usepackage{amsmath}", {{"/p/amsmath.sty", K::UsePackage}}},
      {"\\usepackage[utf8]{inputenc}", {{"/p/inputenc.sty", K::UsePackage}}},
      {"\\usepackage{a, b,,c,}",
       {{"/p/a.sty", K::UsePackage}, {"/p/b.sty", K::UsePackage}, {"/p/c.sty", K::UsePackage}}},
      {"\\usepackage{}", {{"<none>", K::UsePackage}}},
      {"\\usepackage{ , }", {{"<none>", K::UsePackage}}},
      {"\\usepackage", {{"<none>", K::UsePackage}}},
      {"\\usepackage{\\pkgname}", {{"<none>", K::UsePackage}}},
      // Unicode white space (here U+00A0) is trimmed too.
      {"\\usepackage{\xC2\xA0x\xC2\xA0}", {{"/p/x.sty", K::UsePackage}}},
      {"\\RequirePackage{pkg.sty}", {{"/p/pkg.sty", K::RequirePackage}}},
      {"\\usepackage{my.pkg}", {{"/p/my.pkg", K::UsePackage}}},
      {"\\usepackage{../shared/macros}", {{"/p/../shared/macros.sty", K::UsePackage}}},
      {"\\usepackage{/tex/local}", {{"/tex/local.sty", K::UsePackage}}},
      {"\\documentclass[11pt]{ article }", {{"/p/article.cls", K::DocumentClass}}},
      {"\\documentclass{a,b}", {{"/p/a,b.cls", K::DocumentClass}}},
      {"\\documentclass", {{"<none>", K::DocumentClass}}},
      {"\\LoadClassWithOptions{book}", {{"/p/book.cls", K::LoadClassWithOptions}}},
      {"\\LoadClass{ }", {{"<none>", K::LoadClass}}},
      {"\\LoadClass[a4paper]{report}", {{"/p/report.cls", K::LoadClass}}},
      {"\\UsePackage{x}\\RequirePackageWithOptions{x}\\usepackagex{x}", {}},
      {"\\usepackage{x}", {{"x.sty", K::UsePackage}}, "main.tex"},
      {"\\documentclass{article}\\usepackage{a}\\RequirePackage{b}\\usepackage{a}",
       {{"/p/article.cls", K::DocumentClass},
        {"/p/a.sty", K::UsePackage},
        {"/p/b.sty", K::RequirePackage},
        {"/p/a.sty", K::UsePackage}}},
      // A command before the ones in its arguments.
      {"\\usepackage{\\usepackage{b}}", {{"<none>", K::UsePackage}, {"/p/b.sty", K::UsePackage}}},
      {"\\AtBeginDocument{\\RequirePackage{late}}", {{"/p/late.sty", K::RequirePackage}}},
  };
  for (const Case& c : cases) EXPECT_EQ(edges(c.text, c.file), c.expected) << c.text;
}

TEST(PackageEdges, EveryEdgeOfACommandHasItsRange) {
  const std::string text = "x \\usepackage[o]{a,b} \\usepackage{}";
  Parsed parsed(text);
  base::Vec<PackageEdge> got = collect_package_edges(parsed.root(), Path("/p"));
  const base::TextRange first{2, 21};
  const base::TextRange second{22, 35};
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (PackageEdge{Path("/p/a.sty"), first, PackageEdgeKind::UsePackage}));
  EXPECT_EQ(got[1], (PackageEdge{Path("/p/b.sty"), first, PackageEdgeKind::UsePackage}));
  EXPECT_EQ(got[2], (PackageEdge{std::nullopt, second, PackageEdgeKind::UsePackage}));

  base::SyntaxNode command = parsed.root().first_child().first_child();  // Paragraph, Command
  base::Vec<PackageEdge> one = package_edges_of_command(command, Path("/p"));
  EXPECT_EQ(std::vector<PackageEdge>(one.begin(), one.end()),
            std::vector<PackageEdge>(got.begin(), got.begin() + 2));
  // The paragraph contains the command but is not one itself, so it gives no edges; the function
  // does not look further down.
  EXPECT_TRUE(package_edges_of_command(parsed.root().first_child(), Path("/p")).empty());
}

TEST(PackageEdgeKey, EqualityByKindAndPathComponents) {
  using K = PackageEdgeKind;
  EXPECT_EQ((PackageEdgeKey{Path("a//b.sty"), K::UsePackage}), (PackageEdgeKey{Path("a/b.sty"), K::UsePackage}));
  // The same path loaded by another kind of command is a different key, and so is a key without a
  // path.
  EXPECT_NE((PackageEdgeKey{Path("a/b.sty"), K::UsePackage}), (PackageEdgeKey{Path("a/b.sty"), K::RequirePackage}));
  EXPECT_NE((PackageEdgeKey{Path("a/b.sty"), K::UsePackage}), (PackageEdgeKey{std::nullopt, K::UsePackage}));
}

TEST(PackageEdges, DeepTreeOnAnEightMiBStack) {
  test::run_with_stack(8u << 20, [] {
    base::TreeView deep(test::deep_tree(
        100000, test::open_brace_group,
        [](base::GreenBuilder& b) { test::command_with_argument(b, "\\RequirePackage", "a,b"); },
        test::close_brace_group));
    base::Vec<PackageEdgeKey> keys = package_edge_keys(deep.root(), Path("/p"));
    // The built tree holds "a,b" as a single word token, so the list must be split by its text and
    // not by tokens.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(shown(keys[1].path), "/p/b.sty");
  });
}

}  // namespace
}  // namespace quorlix::project::package
