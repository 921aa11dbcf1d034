/*
 * Checks paths against tables of literals: how bytes split into components, and how comparison,
 * hashing, names, parents and joining build on that split. A Path keeps its bytes as spelled but
 * compares by components, so two equal paths can still return different bytes. The helper render
 * flattens a component sequence into one string, so that a table row can state the expected split
 * as plain text.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlix::base {
namespace {

// Puts the special components in angle brackets, so a root or a dot cannot be mistaken for a name:
// "//a" becomes "<root>|a".
std::string render(std::string_view bytes) {
  std::string out;
  PathComponents c(bytes);
  while (auto component = c.next()) {
    if (!out.empty()) out += '|';
    switch (component->kind) {
      case PathComponentKind::Root: out += "<root>"; break;
      case PathComponentKind::CurDir: out += "<.>"; break;
      case PathComponentKind::ParentDir: out += "<..>"; break;
      case PathComponentKind::Normal: out += component->text; break;
    }
  }
  return out;
}

// A "." is kept only as the first component of a relative path. ".." is never folded with the name
// before it, because "a/../b" need not be "b" when "a" is a symbolic link.
TEST(PathComponents, SeparatorsAndDotsFoldAwayButParentAndLeadingDotStay) {
  struct Case {
    const char* path;
    const char* components;
  } cases[] = {
      {"", ""},
      {"/", "<root>"},
      {"//a", "<root>|a"},
      {"a//b", "a|b"},
      {"a/b/", "a|b"},
      {"a/./b", "a|b"},
      {"a/b/.", "a|b"},
      {"./a", "<.>|a"},
      {".", "<.>"},
      {"/./a", "<root>|a"},
      {"a/../b", "a|<..>|b"},
      {"..", "<..>"},
      {".hidden/x", ".hidden|x"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.path), c.components) << c.path;
}

TEST(Path, EqualityOrderingAndHashFollowComponents) {
  const char* same[][2] = {{"a//b.sty", "a/b.sty"}, {"a/./b.tex", "a/b.tex"}, {"d/", "d"},
                           {"/p/x", "//p/x/"}};
  for (auto& pair : same) {
    Path a(pair[0]), b(pair[1]);
    EXPECT_EQ(a, b) << pair[0];
    EXPECT_EQ(a <=> b, std::strong_ordering::equal);
    // Equal paths must hash alike under the same seed (7 here), or a hash map could keep two
    // spellings as two keys.
    EXPECT_EQ(hash_path(a, 7), hash_path(b, 7)) << pair[0];
  }
  EXPECT_NE(Path("a/../b"), Path("b"));
  EXPECT_NE(Path("./a"), Path("a"));
  EXPECT_NE(Path("/a"), Path("a"));
  // By components, not bytes: byte-wise "a-b" sorts first (0x2D < 0x2F),
  // by components "a" < "a-b".
  EXPECT_LT(Path("a/b"), Path("a-b"));
  EXPECT_LT(Path("/z"), Path("a"));  // the root sorts before names
  EXPECT_LT(Path("a"), Path("a/b"));

  PathMap<int> map;
  map[Path("x/./y.sty")] = 1;
  // Finds the entry made under the other spelling, so only the value changes, from 1 to 2.
  map[Path("x//y.sty")] = 2;
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first.bytes(), "x/./y.sty");  // the first spelling stays the key
  EXPECT_EQ(map.begin()->second, 2);
}

// The extension starts at the last dot, and a dot that opens the name does not count. An empty
// result differs from none: "x." has the extension "", and "main.tex" has the parent "", while "/"
// has no parent at all.
TEST(Path, NameExtensionStemAndParent) {
  struct Case {
    const char* path;
    const char* name;  // nullptr: none
    const char* extension;
    const char* stem;
    const char* parent;
  } cases[] = {
      {"/p/main.tex", "main.tex", "tex", "main", "/p"},
      {"main.tex", "main.tex", "tex", "main", ""},
      {"a.b.sty", "a.b.sty", "sty", "a.b", ""},
      {".tex", ".tex", nullptr, ".tex", ""},
      {"x.", "x.", "", "x", ""},
      {"dir/ch.tex/", "ch.tex", "tex", "ch", "dir"},
      {"dir/ch.tex/.", "ch.tex", "tex", "ch", "dir"},
      {"a/..", nullptr, nullptr, nullptr, "a"},
      {"/", nullptr, nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr, nullptr},
      {"/x", "x", nullptr, "x", "/"},
      {"/p/a/../x.tex", "x.tex", "tex", "x", "/p/a/.."},
  };
  auto opt = [](std::optional<std::string_view> v) {
    return v ? std::string(*v) : std::string("<none>");
  };
  auto want = [](const char* v) { return v ? std::string(v) : std::string("<none>"); };
  for (const Case& c : cases) {
    Path p(c.path);
    EXPECT_EQ(opt(p.file_name()), want(c.name)) << c.path;
    EXPECT_EQ(opt(p.extension()), want(c.extension)) << c.path;
    EXPECT_EQ(opt(p.file_stem()), want(c.stem)) << c.path;
    auto parent = p.parent();
    EXPECT_EQ(parent ? std::string(parent->bytes()) : "<none>", want(c.parent)) << c.path;
  }
}

TEST(Path, JoinAndExtensions) {
  EXPECT_EQ(Path("/p").join("chapters/intro.tex").bytes(), "/p/chapters/intro.tex");
  EXPECT_EQ(Path("sub/").join("file").bytes(), "sub/file");
  EXPECT_EQ(Path("").join("x.tex").bytes(), "x.tex");
  // An absolute right-hand side replaces the base.
  EXPECT_EQ(Path("/p").join("/abs/x").bytes(), "/abs/x");
  EXPECT_EQ(Path("/p/intro").with_extension_appended("tex").bytes(), "/p/intro.tex");
  EXPECT_EQ(Path(".hidden").with_extension_appended("tex").bytes(), ".hidden.tex");
  // A path ending in ".." has no file name to extend, so it comes back unchanged.
  EXPECT_EQ(Path("a/..").with_extension_appended("tex").bytes(), "a/..");
  EXPECT_EQ(Path("/p/pkg.sty").with_extension_replaced("dtx").bytes(), "/p/pkg.dtx");
  EXPECT_EQ(Path("/p/a.b.cls").with_extension_replaced("dtx").bytes(), "/p/a.b.dtx");
}

TEST(Path, NonUtf8BytesAreCarriedAsTheyAre) {
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so a path that decoded its text could not
  // return them intact.
  std::string bytes = "dir/\xff\xfe.tex";
  Path p(bytes);
  EXPECT_EQ(p.bytes(), bytes);
  EXPECT_EQ(*p.extension(), "tex");
  EXPECT_EQ(p, Path("dir//\xff\xfe.tex"));
}

}  // namespace
}  // namespace quorlix::base
