/*
 * Checks which option names are drawn from the text of a package file, and whether its option set
 * counts as open, that is, not limited to those names. Most cases go through two helpers: one
 * parses the text and hands the tree and its semantic model to the function under test, the other
 * reduces the result to a plain value that can be compared and printed. The remaining tests call
 * the keyval package check and the equality function directly with values built by hand. The last
 * one runs the extraction over a very deep tree on a thread with a limited stack.
 */
#include "project/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsed.h"
#include "semantic/model.h"

namespace quorlix::project::options {
namespace {

using base::Path;
using test::Conventions;
using test::Parsed;

// The path is left out because facts() checks it on every call.
struct Facts {
  std::vector<std::string> names;
  bool open;
  friend bool operator==(const Facts&, const Facts&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows the names and
// the flag instead of raw bytes.
void PrintTo(const Facts& f, std::ostream* os) {
  *os << (f.open ? "open" : "closed") << " [";
  for (const std::string& n : f.names) *os << '"' << n << "\" ";
  *os << ']';
}

// The parsed tree lives only until this returns, while callers read the path and names afterwards,
// so the facts must not point into the tree.
std::optional<PackageOptionFacts> facts_of(std::string_view path, std::string_view text) {
  Parsed parsed(text, Conventions::AtLetter);
  return package_option_facts(Path(path), parsed.root(), semantic::semantic_model(parsed.root()));
}

Facts facts(std::string_view text) {
  std::optional<PackageOptionFacts> got = facts_of("/p/foo.sty", text);
  // No result becomes a name that no case expects, so it can't pass for a file without options.
  if (!got) return {{"<none>"}, false};
  EXPECT_EQ(got->path.bytes(), "/p/foo.sty");
  Facts out{{}, got->open};
  for (const base::SmallString& n : got->option_names) out.names.emplace_back(n.view());
  return out;
}

TEST(PackageOptionFacts, OnlyFilesWithTheExtensionSty) {
  const char* text = "\\DeclareOption{a}\\ProcessOptions";
  EXPECT_TRUE(facts_of("/p/foo.sty", text));
  EXPECT_TRUE(facts_of("foo.sty", text));
  EXPECT_TRUE(facts_of("/p/a.b.sty", text));
  // Only the last extension counts, and its case matters: foo.sty.bak and foo.STY are refused.
  // "/p/.sty" has no extension because its only dot leads the name, and "/p/foo.sty/.." ends in a
  // component that is not a file name.
  for (const char* path : {"/p/foo.cls", "/p/foo.tex", "/p/foo.STY", "/p/foo.Sty", "/p/foo.sty.bak",
                           "/p/Makefile", "/p/.sty", "/p/foo.sty/..", "", "/"}) {
    EXPECT_FALSE(facts_of(path, text)) << path;
  }
  // A path that is not UTF-8 keeps its bytes.
  std::optional<PackageOptionFacts> odd = facts_of("/p/\xff.sty", text);
  // The byte 0xFF can't occur in UTF-8, so a detour through decoded text would reject or alter
  // this path.
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->path.bytes(), "/p/\xff.sty");
}

TEST(PackageOptionFacts, NamesAndOpenness) {
  struct Case {
    // Commands match by their whole name, so \DeclareOptionx adds nothing. Packages and classes
    // match by stem: pgfopts.sty has the stem pgfopts and opens the set, xkeyval.cls.sty has
    // xkeyval.cls and does not. An include opens it too, even a bare \input without an argument.
    const char* text;
    // Names are distinct and in byte order: "Zeta" precedes "a10" because Z is 0x5A and a is 0x61,
    // and "a10" precedes "a9" because 1 sorts before 9. An empty name is kept, but one that is not
    // plain text only sets the flag.
    Facts expected;
  } cases[] = {
      {"\\DeclareOption{verbose}{}\\DeclareOption{compact}{}\\DeclareOption{verbose}{}\\ProcessOptions",
       {{"compact", "verbose"}, false}},
      {"\\DeclareOption{verbose}{}\\DeclareOption{compact}{}\\DeclareOption*{}\\ProcessOptions",
       {{"compact", "verbose"}, true}},
      {"\\DeclareOption{\\x}{}", {{}, true}},  // a name that is not plain text is a catch-all
      {"\\DeclareBoolOption{debug}", {{}, true}},
      {"\\DeclareOption{a}{}\\ProcessOptions*", {{"a"}, false}},
      {"\\ProcessKeyvalOptions*", {{}, true}},
      {"\\SetupKeyvalOptions{family=x}", {{}, true}},
      {"\\DeclareStringOption{s}", {{}, true}},
      {"\\LoadClassWithOptions{article}", {{}, true}},
      {"\\RequirePackageWithOptions{x}", {{}, true}},
      {"\\AtEndOfPackage{\\ProcessPgfPackageOptions{/x}}", {{}, true}},
      {"\\DeclareOptionx{a} \\declarekeys", {{}, false}},
      {"\\RequirePackage{kvoptions}", {{}, true}},
      {"\\RequirePackage{xkeyval,etoolbox}", {{}, true}},
      {"\\usepackage{sub/options}", {{}, true}},
      {"\\RequirePackage{l3keys2e}", {{}, true}},
      {"\\RequirePackage{pgfopts.sty}", {{}, true}},
      {"\\RequirePackage{kvoptions-patch}", {{}, true}},
      {"\\LoadClass{options}", {{}, true}},  // classes count too
      {"\\RequirePackage{xkeyval2}", {{}, false}},
      {"\\RequirePackage{XKeyval}", {{}, false}},
      {"\\RequirePackage{xkeyval.cls.sty}", {{}, false}},  // the stem is xkeyval.cls
      {"\\input{defs}", {{}, true}},
      {"\\input", {{}, true}},
      {"\\DeclareOption{a}{}\\subfile{x}", {{"a"}, true}},
      {"\\RequirePackage{etoolbox}\\ProvidesPackage{foo}", {{}, false}},
      {"", {{}, false}},
      {"\\DeclareOption{}{}\\DeclareOption{a}{}", {{"", "a"}, false}},
      {"\\DeclareOption{alpha}{}\\DeclareOption{Zeta}{}\\DeclareOption{a9}{}\\DeclareOption{a10}{}",
       {{"Zeta", "a10", "a9", "alpha"}, false}},
      // Byte-wise: U+00E9 (0xC3 0xA9) after every ASCII letter.
      {"\\DeclareOption{\xC3\xA9}{}\\DeclareOption{z}{}", {{"z", "\xC3\xA9"}, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(facts(c.text), c.expected) << c.text;
}

TEST(PackageOptionFacts, IncludesAreFoundWithoutABaseDirectory) {
  // Only whether there is one matters; a rooted include counts as well.
  EXPECT_TRUE(facts("\\input{/abs/defs}").open);
  // \import splits its target into a directory and a file argument and still counts as an include.
  EXPECT_TRUE(facts("\\import{a}{b}").open);
}

TEST(UsesKeyvalOptionPackage, ByStemOfEveryEdgeWithAPath) {
  using package::PackageEdge;
  using package::PackageEdgeKind;
  // The range is left at its default, since only the path matters to the check.
  auto edge = [](std::optional<Path> p, PackageEdgeKind k = PackageEdgeKind::UsePackage) {
    return PackageEdge{std::move(p), {}, k};
  };
  // The edge without a path comes first, so the scan has to pass over it and go on to the match.
  std::vector<PackageEdge> none_then_match = {edge(std::nullopt), edge(Path("/x/pgfopts.sty"))};
  EXPECT_TRUE(uses_keyval_option_package(none_then_match));
  // Neither the kind of edge nor the extension matters: a document class named options counts by
  // its stem.
  std::vector<PackageEdge> class_edge = {edge(Path("options.cls"), PackageEdgeKind::DocumentClass)};
  EXPECT_TRUE(uses_keyval_option_package(class_edge));
  std::vector<PackageEdge> others = {edge(Path("/x/xkeyval/")), edge(Path("kvoptions.sty/..")),
                                     edge(std::nullopt), edge(Path("\xff.sty"))};
  // `xkeyval/` is the name xkeyval: a trailing separator is no component.
  EXPECT_TRUE(uses_keyval_option_package(std::span<const PackageEdge>(others).subspan(0, 1)));
  // The three that are left match nothing: a path ending in "..", an edge with no path, and a stem
  // that is not UTF-8.
  EXPECT_FALSE(uses_keyval_option_package(std::span<const PackageEdge>(others).subspan(1)));
  EXPECT_FALSE(uses_keyval_option_package({}));
}

TEST(PackageOptionFacts, EqualityOnOptionals) {
  // Returns an optional so the result can be compared with the absent value directly.
  auto make = [](std::string_view path, std::vector<std::string_view> names, bool open) {
    PackageOptionFacts f;
    f.path = Path(path);
    for (auto n : names) f.option_names.emplace_back(n);
    f.open = open;
    return std::optional<PackageOptionFacts>(std::move(f));
  };
  const std::optional<PackageOptionFacts> none;
  EXPECT_TRUE(package_option_facts_equal(none, none));
  EXPECT_FALSE(package_option_facts_equal(none, make("/p/a.sty", {}, false)));
  EXPECT_FALSE(package_option_facts_equal(make("/p/a.sty", {}, false), none));
  // Paths compare by components, so a doubled separator and a "." make no difference. Each pair
  // below differs in one field only: the flag, the path, an extra name, or the case of a name.
  EXPECT_TRUE(package_option_facts_equal(make("/p//a.sty", {"x"}, true), make("/p/./a.sty", {"x"}, true)));
  EXPECT_FALSE(package_option_facts_equal(make("/p/a.sty", {"x"}, true), make("/p/a.sty", {"x"}, false)));
  EXPECT_FALSE(package_option_facts_equal(make("/p/a.sty", {"x"}, true), make("/p/b.sty", {"x"}, true)));
  EXPECT_FALSE(package_option_facts_equal(make("/p/a.sty", {"x"}, true), make("/p/a.sty", {"x", "y"}, true)));
  EXPECT_FALSE(package_option_facts_equal(make("/p/a.sty", {"x"}, true), make("/p/a.sty", {"X"}, true)));
}

TEST(PackageOptionFacts, DeepTreeOnAnEightMiBStack) {
  test::run_with_stack(8u << 20, [] {
    // The tree is a local of this body, so it is built, walked and destroyed on the small stack. 8
    // MiB over 100,000 levels leaves about 83 bytes a level, too little for a call per level.
    base::TreeView deep(test::deep_tree(
        100000, test::open_brace_group,
        [](base::GreenBuilder& b) { test::command_with_argument(b, "\\RequirePackage", "xkeyval"); },
        test::close_brace_group));
    std::optional<PackageOptionFacts> got =
        package_option_facts(Path("/p/a.sty"), deep.root(), semantic::semantic_model(deep.root()));
    ASSERT_TRUE(got);
    // The only command sits in the innermost group, so an open result shows that the walk got to
    // the bottom.
    EXPECT_TRUE(got->open);
  });
}

}  // namespace
}  // namespace quorlix::project::options
