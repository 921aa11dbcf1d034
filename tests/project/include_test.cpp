/*
 * Checks how include commands in parsed LaTeX text become edges, and which documents count as
 * roots. Most tests are tables: `edges` parses a text, hands the tree's root and the parent
 * directory of the given file to `include_edge_keys`, and the resulting paths and kinds are
 * compared in document order. Path resolution, parent directories and key equality are tested on
 * bare paths, without a tree. The last test repeats the tree walks at great depth on a limited
 * stack.
 */
#include "project/include.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsed.h"

namespace quorlix::project::include {
namespace {

using base::Path;
using test::Parsed;
using test::shown;

// Holds the path as text so that rows compare byte for byte. Comparing keys directly would be
// looser, since their equality ignores doubled slashes and "." components.
struct Edge {
  std::string path;  // "<none>" for an edge without path
  IncludeEdgeKind kind;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same namespace as
// Edge.
void PrintTo(const Edge& e, std::ostream* os) { *os << e.path << " kind " << int(e.kind); }

// `file` only supplies the base directory: the default gives "/p", while "/" has no parent and so
// passes no base.
std::vector<Edge> edges(std::string_view text, std::string_view file = "/p/main.tex") {
  Parsed parsed(text);
  std::vector<Edge> out;
  for (const IncludeEdgeKey& key : include_edge_keys(parsed.root(), base_directory_of(Path(file)))) {
    out.push_back({shown(key.path), key.kind});
  }
  return out;
}

// Covers two effects together: joining to the base, which an absolute path replaces, and adding
// the extension only if the last name has none. For "../x" under "/p/a" the join gives
// "/p/a/../x", then ".tex" is appended and the ".." stays.
TEST(ResolvePackagePath, ExtensionsAndBaseDirectory) {
  struct Case {
    const char* written;
    const char* base;  // nullptr: no base directory
    const char* expected;
  } cases[] = {
      {"intro", "/p", "/p/intro.tex"},
      {"a.b", "/p", "/p/a.b"},
      {"x.", "/p", "/p/x."},                  // a trailing dot is an extension
      {".hidden", "/p", "/p/.hidden.tex"},    // a leading dot alone is not
      {"dir.d/file", "/p", "/p/dir.d/file.tex"},  // only the last component counts
      {"/abs/x", "/p", "/abs/x.tex"},
      {"../x", "/p/a", "/p/a/../x.tex"},      // not normalised
      {"sub/", "/p", "/p/sub.tex"},           // the extension goes on the last name
      {"..", "/p", "/p/.."},                  // no last name: unchanged
      {"", "/p", "/p/"},
      {"/", "/p", "/"},
      {"x", "", "x.tex"},                     // a bare file name's directory
      {"x", nullptr, "x.tex"},                // relative targets stay relative
      {" x ", "/p", "/p/ x .tex"},
  };
  for (const Case& c : cases) {
    // Stays empty for a null entry, which is distinct from the present but empty path made from
    // "".
    std::optional<Path> base;
    if (c.base) base = Path(c.base);
    // Bytes are compared because path equality works by components and could hide a changed
    // separator.
    EXPECT_EQ(resolve_package_path(Path(c.written), "tex", base).bytes(), c.expected) << c.written;
  }
  // The extension is passed without its dot.
  EXPECT_EQ(resolve_package_path(Path("amsmath"), "sty", Path("/p")).bytes(), "/p/amsmath.sty");
}

// A bare file name has an empty parent, whereas "/" and "" have none at all; resolution receives
// these as different inputs.
TEST(BaseDirectory, ParentOfThePath) {
  EXPECT_EQ(shown(base_directory_of(Path("/p/main.tex"))), "/p");
  EXPECT_EQ(shown(base_directory_of(Path("main.tex"))), "");
  EXPECT_EQ(shown(base_directory_of(Path("/main.tex"))), "/");
  EXPECT_EQ(shown(base_directory_of(Path("/"))), "<none>");
  EXPECT_EQ(shown(base_directory_of(Path(""))), "<none>");
}

// A recognised command with an unusable argument still yields an edge, only without a path; an
// unrecognised command name yields no edge.
TEST(IncludeEdges, TargetsKindsAndUnusableArguments) {
  using K = IncludeEdgeKind;
  struct Case {
    const char* text;
    std::vector<Edge> expected;
    // Rows that omit this resolve against "/p".
    const char* file = "/p/main.tex";
  } cases[] = {
      {"\\input{chapters/intro}", {{"/p/chapters/intro.tex", K::Input}}},
      {"\\include{a.b}", {{"/p/a.b", K::Include}}},
      {"\\input{x.}", {{"/p/x.", K::Input}}},
      {"\\input{.hidden}", {{"/p/.hidden.tex", K::Input}}},
      {"\\input{/abs/x}", {{"/abs/x.tex", K::Input}}},
      {"\\input{../x}", {{"/p/a/../x.tex", K::Input}}, "/p/a/main.tex"},
      {"\\import{sub/}{file}", {{"/p/sub/file.tex", K::Import}}},
      {"\\subimport{sub}{file.tex}", {{"/p/sub/file.tex", K::Subimport}}},
      {"\\import{sub}{/abs/f}", {{"/abs/f.tex", K::Import}}},
      {"\\import{sub}", {{"<none>", K::Import}}},
      {"\\subimport{\\dir}{f}", {{"<none>", K::Subimport}}},
      {"\\import[x]{sub}{f}", {{"/p/sub/f.tex", K::Import}}},  // brackets are no arguments
      {"\\input chapter", {{"<none>", K::Input}}},
      {"\\input{\\jobname}", {{"<none>", K::Input}}},
      {"\\Input{x} \\includegraphics{x} \\inputx{x}", {}},
      {"\\loadglsentries{terms}", {{"/p/terms.tex", K::LoadGlsEntries}}},
      {"\\subfile{ch/one}", {{"/p/ch/one.tex", K::Subfile}}},
      {"\\input{x}", {{"x.tex", K::Input}}, "main.tex"},
      {"\\input{x}", {{"x.tex", K::Input}}, "/"},  // no parent: relative stays relative
      {"\\input{x}", {{"/p/\xff/x.tex", K::Input}}, "/p/\xff/main.tex"},  // bytes as they are
      {"\\input{ x }", {{"/p/ x .tex", K::Input}}},
      {"\\input{}", {{"/p/", K::Input}}},
      {"\\input{a}\\input{a}", {{"/p/a.tex", K::Input}, {"/p/a.tex", K::Input}}},
      // Document order: a command before the ones in its arguments.
      {"\\include{\\input{b}}\\section{\\input{c}}",
       {{"<none>", K::Include}, {"/p/b.tex", K::Input}, {"/p/c.tex", K::Input}}},
      {"\\begin{figure}\\input{fig}\\end{figure}", {{"/p/fig.tex", K::Input}}},
      {"no commands", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(edges(c.text, c.file), c.expected) << c.text;
}

TEST(IncludeEdges, EdgeOfOneCommandCarriesItsRange) {
  Parsed parsed("x \\input{a} y");
  // "x " takes offsets 0 and 1, so the command starts at 2; its nine bytes end at 11, which the
  // range excludes.
  base::SyntaxNode command = parsed.root().first_child().first_child();  // Paragraph, Command
  std::optional<IncludeEdge> edge = include_edge_of_command(command, Path("/p"));
  // Stops the test before an empty optional is dereferenced.
  ASSERT_TRUE(edge);
  EXPECT_EQ(shown(edge->path), "/p/a.tex");
  EXPECT_EQ(edge->range, (base::TextRange{2, 11}));
  EXPECT_EQ(edge->kind, IncludeEdgeKind::Input);
}

// ".", repeated slashes and a trailing slash don't affect equality, but ".." does, as it counts as
// a component. A missing path equals another missing path, not an empty one.
TEST(IncludeEdgeKey, EqualityByKindAndPathComponents) {
  using K = IncludeEdgeKind;
  EXPECT_EQ((IncludeEdgeKey{Path("a/./b.tex"), K::Input}), (IncludeEdgeKey{Path("a/b.tex"), K::Input}));
  EXPECT_EQ((IncludeEdgeKey{Path("a//b.tex"), K::Input}), (IncludeEdgeKey{Path("a/b.tex/"), K::Input}));
  EXPECT_EQ((IncludeEdgeKey{std::nullopt, K::Import}), (IncludeEdgeKey{std::nullopt, K::Import}));
  EXPECT_NE((IncludeEdgeKey{Path("a/b.tex"), K::Input}), (IncludeEdgeKey{Path("a/b.tex"), K::Include}));
  EXPECT_NE((IncludeEdgeKey{Path("a/../b.tex"), K::Input}), (IncludeEdgeKey{Path("b.tex"), K::Input}));
  EXPECT_NE((IncludeEdgeKey{std::nullopt, K::Input}), (IncludeEdgeKey{Path(""), K::Input}));
}

// Either marker counts at any nesting depth, but names must match exactly, including case and
// inner spaces.
TEST(DocumentRoot, DocumentClassOrDocumentEnvironment) {
  struct Case {
    const char* text;
    bool root;
  } cases[] = {
      {"\\documentclass{article}", true},
      {"\\documentclass", true},
      {"text \\section{\\documentclass[a]{b}}", true},
      {"\\begin{document}x\\end{document}", true},
      {"\\begin{document}", true},  // unclosed still counts
      {"\\begin{figure}\\begin{document}\\end{document}\\end{figure}", true},
      {"\\begin{ document }\\end{ document }", false},
      {"\\begin{Document}\\end{Document}", false},
      {"\\end{document}", false},
      {"\\DocumentClass{article} \\documentclassx", false},
      {"\\input{x} plain text", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(file_is_document_root(Parsed(c.text).root()), c.root) << c.text;
}

TEST(IncludeEdges, DeepTreesOnAnEightMiBStack) {
  // 8 MiB over 100,000 levels leaves about 83 bytes per level, too little for a walk that recurses
  // once per level.
  constexpr std::size_t kDepth = 100000;
  test::run_with_stack(8u << 20, [] {
    // Built directly rather than parsed, so the parser's depth limit does not flatten it.
    base::TreeView deep(test::deep_tree(
        kDepth, test::open_brace_group,
        [](base::GreenBuilder& b) { test::command_with_argument(b, "\\input", "deep"); },
        test::close_brace_group));
    base::Vec<IncludeEdgeKey> keys = include_edge_keys(deep.root(), Path("/p"));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(shown(keys[0].path), "/p/deep.tex");
    EXPECT_FALSE(file_is_document_root(deep.root()));

    // The only root marker sits at the very bottom, so a true result requires the walk to get
    // there.
    base::TreeView rooted(test::deep_tree(
        kDepth, test::open_brace_group,
        [](base::GreenBuilder& b) { test::command_with_argument(b, "\\documentclass", "article"); },
        test::close_brace_group));
    EXPECT_TRUE(file_is_document_root(rooted.root()));

    // Parsed text as deep: the parser flattens it past its limit; the walks
    // still see the command at the top.
    Parsed parsed("\\input{top}" + test::nested(kDepth, "\\section{", "\\input{deep}", "}"));
    keys = include_edge_keys(parsed.root(), Path("/p"));
    // Only the first key is pinned down; how many deep commands remain after flattening is left
    // open.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(shown(keys[0].path), "/p/top.tex");
  });
}

}  // namespace
}  // namespace quorlix::project::include
