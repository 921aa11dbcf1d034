// The built-in name and value tables, the name-list line rules and the
// loaders' fatal reports.
#include "signature/name_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "signature/embedded_data.h"

namespace quorlix::signature {
namespace {

std::vector<std::string> strings(const base::Vec<base::SmallString>& values) {
  // Copies the stored strings so that they can be compared with a `Names` value and printed when a
  // check fails.
  std::vector<std::string> out;
  for (const auto& v : values) out.emplace_back(v.view());
  return out;
}

std::vector<std::string> strings(const base::Vec<std::string_view>& values) {
  // The range constructor builds each std::string explicitly, which is required since a
  // string_view does not convert to one implicitly.
  return {values.begin(), values.end()};
}

using Names = std::vector<std::string>;

TEST(ArgEnums, AllowedValuesByCommandAndIndex) {
  // Values are compared in order, so moving an entry within a list fails the test as much as
  // removing one.
  const std::pair<const char*, Names> rows[] = {
      {"pagestyle", {"empty", "plain", "headings", "myheadings"}},
      {"thispagestyle", {"empty", "plain", "headings", "myheadings"}},
      {"pagenumbering", {"arabic", "roman", "Roman", "alph", "Alph"}},
      {"bibliographystyle",
       {"plain", "plainnat", "alpha", "abbrv", "unsrt", "apalike", "ieeetr", "acm", "siam"}},
      {"theoremstyle", {"plain", "definition", "remark"}},
      {"mathversion", {"normal", "bold"}},
      {"fontshape", {"n", "it", "sl", "sc", "ui"}},
      {"fontseries", {"m", "b", "bx", "sb", "c", "l"}},
  };
  for (const auto& [command, values] : rows) {
    const auto* found = arg_enum_values(command, 0);
    // ASSERT stops the test before the dereference in the next check.
    ASSERT_NE(found, nullptr) << command;
    EXPECT_EQ(strings(*found), values) << command;
    // An index without values gives a null pointer, not an empty list; callers have to tell the
    // two apart.
    EXPECT_EQ(arg_enum_values(command, 1), nullptr) << command;
  }
  // Each row was found above, so equal sizes rule out further commands in the table.
  EXPECT_EQ(arg_enums().size(), std::size(rows));
  // Lookup is exact: other capitals and a mere prefix find nothing, and neither does a real
  // command that has no entry.
  EXPECT_EQ(arg_enum_values("PageStyle", 0), nullptr);
  EXPECT_EQ(arg_enum_values("Pagestyle", 0), nullptr);
  EXPECT_EQ(arg_enum_values("pagestyl", 0), nullptr);
  EXPECT_EQ(arg_enum_values("usepackage", 0), nullptr);
}

TEST(ArgEnums, ReaderRules) {
  ReadResult<ArgEnumTable> ok =
      parse_arg_enums(R"({"a": {"0": ["x"], "2": [], "0": ["y", "z"]}, "b": {}, "a\u0062": {}})");
  ASSERT_TRUE(ok.ok()) << describe_read_error(ok.error);
  const auto& a = ok.value->find(std::string_view("a"))->second;
  EXPECT_EQ(strings(a.find(0u)->second), (Names{"y", "z"}));  // the later key replaces
  EXPECT_TRUE(a.find(2u)->second.empty());  // an empty list is a list
  EXPECT_TRUE(ok.value->contains(std::string_view("ab")));
  EXPECT_TRUE(parse_arg_enums("{}").ok());

  // An index is written in plain decimal: no sign, no leading zero, and no more than 4294967295,
  // so 4294967296 is rejected. `_comment` has no special role in this table; it is read as a
  // command name and therefore needs a map.
  const std::pair<const char*, const char*> errors[] = {
      {R"({"a": {"x": []}})", R"(invalid value: string "x", expected an argument index)"},
      {R"({"a": {"-1": []}})", R"(invalid value: string "-1", expected an argument index)"},
      {R"({"a": {"01": []}})", R"(invalid value: string "01", expected an argument index)"},
      {R"({"a": {"4294967296": []}})",
       R"(invalid value: string "4294967296", expected an argument index)"},
      {R"({"a": {"0": "x"}})", R"(invalid type: string "x", expected a sequence)"},
      {R"({"a": {"0": [1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"a": []})", "invalid type: sequence, expected a map"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"({"_comment": "no comments here"})", R"(invalid type: string "no comments here", expected a map)"},
      {R"({} x)", "trailing characters"},
  };
  for (const auto& [text, message] : errors) {
    // The parse functions return the error in the result, which lets these cases run in process;
    // the load functions at the end of the file terminate instead.
    ReadResult<ArgEnumTable> result = parse_arg_enums(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(std::string_view(result.error.message), message) << text;
  }
}

TEST(ColorTable, NamesAndModelsInOrder) {
  // The order is part of the expectation: the 19 lowercase names come first, then the 68
  // capitalised ones. Names that differ only in case, such as `gray` and `Gray`, are separate
  // entries.
  const Names expected_names = {
      "black", "blue", "brown", "cyan", "darkgray", "gray", "green", "lightgray", "lime",
      "magenta", "olive", "orange", "pink", "purple", "red", "teal", "violet", "white", "yellow",
      "Apricot", "Aquamarine", "Bittersweet", "Black", "Blue", "BlueGreen", "BlueViolet",
      "BrickRed", "Brown", "BurntOrange", "CadetBlue", "CarnationPink", "Cerulean",
      "CornflowerBlue", "Cyan", "Dandelion", "DarkOrchid", "Emerald", "ForestGreen", "Fuchsia",
      "Goldenrod", "Gray", "Green", "GreenYellow", "JungleGreen", "Lavender", "LimeGreen",
      "Magenta", "Mahogany", "Maroon", "Melon", "MidnightBlue", "Mulberry", "NavyBlue",
      "OliveGreen", "Orange", "OrangeRed", "Orchid", "Peach", "Periwinkle", "PineGreen", "Plum",
      "ProcessBlue", "Purple", "RawSienna", "Red", "RedOrange", "RedViolet", "Rhodamine",
      "RoyalBlue", "RoyalPurple", "RubineRed", "Salmon", "SeaGreen", "Sepia", "SkyBlue",
      "SpringGreen", "Tan", "TealBlue", "Thistle", "Turquoise", "Violet", "VioletRed", "White",
      "WildStrawberry", "Yellow", "YellowGreen", "YellowOrange"};
  // Checks the list in this test, so that a name dropped from it by accident is noticed before the
  // comparison with the table.
  ASSERT_EQ(expected_names.size(), 87u);
  EXPECT_EQ(strings(color_names()), expected_names);
  EXPECT_EQ(strings(color_models()), (Names{"rgb", "RGB", "cmyk", "cmy", "gray", "Gray", "hsb",
                                            "Hsb", "HSB", "HTML", "wave", "named"}));
  // The views point into the table's own strings.
  EXPECT_EQ(color_names().front().data(), color_table().names.front().data());
  // The list of views is built once as well; a second call returns the same object.
  EXPECT_EQ(&color_names(), &color_names());
}

TEST(TikzLibraries, TwoSeparateListsInOrder) {
  // The stored order is kept and is not strictly alphabetical: `graphs` stands before
  // `graphdrawing`. Sorting either side would break the comparison.
  const Names tikz = {"3d",
                      "angles",
                      "arrows",
                      "arrows.meta",
                      "automata",
                      "babel",
                      "backgrounds",
                      "calc",
                      "calendar",
                      "chains",
                      "decorations",
                      "decorations.footprints",
                      "decorations.fractals",
                      "decorations.markings",
                      "decorations.pathmorphing",
                      "decorations.pathreplacing",
                      "decorations.shapes",
                      "decorations.text",
                      "er",
                      "external",
                      "fadings",
                      "fit",
                      "folding",
                      "graphs",
                      "graphdrawing",
                      "intersections",
                      "math",
                      "matrix",
                      "mindmap",
                      "patterns",
                      "patterns.meta",
                      "perspective",
                      "petri",
                      "plotmarks",
                      "positioning",
                      "quotes",
                      "scopes",
                      "shadings",
                      "shadows",
                      "shapes",
                      "shapes.arrows",
                      "shapes.callouts",
                      "shapes.geometric",
                      "shapes.misc",
                      "shapes.multipart",
                      "shapes.symbols",
                      "spy",
                      "through",
                      "topaths",
                      "trees",
                      "turtle"};
  // Shares names with the list above at other positions: `arrows.meta` has index 1 here and 3
  // there, the pair whose addresses are compared at the end.
  const Names pgf = {"arrows",
                     "arrows.meta",
                     "curvilinear",
                     "decorations",
                     "decorations.footprints",
                     "decorations.fractals",
                     "decorations.markings",
                     "decorations.pathmorphing",
                     "decorations.pathreplacing",
                     "decorations.shapes",
                     "decorations.text",
                     "fadings",
                     "fixedpointarithmetic",
                     "intersections",
                     "luamath",
                     "patterns",
                     "patterns.meta",
                     "plothandlers",
                     "plotmarks",
                     "profiler",
                     "shapes.arrows",
                     "shapes.callouts",
                     "shapes.geometric",
                     "shapes.misc",
                     "shapes.multipart",
                     "shapes.symbols",
                     "snakes"};
  ASSERT_EQ(tikz.size(), 51u);
  ASSERT_EQ(pgf.size(), 27u);
  EXPECT_EQ(strings(tikz_library_names()), tikz);
  EXPECT_EQ(strings(pgf_library_names()), pgf);
  // Shared names are separate entries of separate lists.
  EXPECT_NE(tikz_library_names()[3].data(), pgf_library_names()[1].data());
}

TEST(TwoListRecords, ReaderRules) {
  // Unknown keys are skipped whatever their value, whether an object or a number. An empty `names`
  // satisfies the reader, since only the presence of the key is required.
  ReadResult<ColorTable> ok =
      parse_color_table(R"({"_comment": {"x": [1]}, "models": ["m"], "other": 1, "names": []})");
  ASSERT_TRUE(ok.ok()) << describe_read_error(ok.error);
  EXPECT_TRUE(ok.value->names.empty());
  EXPECT_EQ(strings(ok.value->models), (Names{"m"}));

  struct Case {
    std::string text;
    std::string message;
    // Counted from 1. It marks how far the reader had got, which depends on the kind of error.
    std::uint32_t column;
  };
  // A missing field is noticed at the closing brace, so `{"models": []}` gives 14, its full
  // length. A duplicate is reported at the end of the second key, here 21, and a wrong scalar at
  // its last character.
  const Case colors[] = {
      {R"({"models": []})", "missing field `names`", 14},
      {R"({"names": []})", "missing field `models`", 13},
      {R"({"names": [], "names": []})", "duplicate field `names`", 21},
      {R"({"names": [1], "models": []})", "invalid type: integer `1`, expected a string", 12},
      {R"("names")", R"(invalid type: string "names", expected struct ColorTable)", 7},
      {R"({"names": [], "models": []} {})", "trailing characters", 29},
  };
  for (const Case& c : colors) {
    ReadResult<ColorTable> result = parse_color_table(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(std::string_view(result.error.message), c.message) << c.text;
    EXPECT_EQ(result.error.column, c.column) << c.text;
  }
  // A wrong container is reported before it is consumed: the inner `{` is character 10, so the
  // column is 9. The other cases follow the same rules as the colours.
  const Case tikz[] = {
      {R"({"pgf": []})", "missing field `tikz`", 11},
      {R"({"tikz": []})", "missing field `pgf`", 12},
      {R"({"tikz": [], "pgf": [], "pgf": []})", "duplicate field `pgf`", 29},
      {R"({"tikz": {}, "pgf": []})", "invalid type: map, expected a sequence", 9},
  };
  for (const Case& c : tikz) {
    ReadResult<TikzLibraries> result = parse_tikz_libraries(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(std::string_view(result.error.message), c.message) << c.text;
    EXPECT_EQ(result.error.column, c.column) << c.text;
  }
}

TEST(NameLists, LineRules) {
  struct Case {
    const char* text;
    Names names;
  };
  // Only complete lines are special: `---` is skipped, while a longer or shorter run of dashes, or
  // one with a space around it, is a name. A CR is dropped only directly before a line feed.
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},             // the last line needs no line feed
      {"a\r\nb\r\n", {"a", "b"}},       // CR LF ends a line
      {"a\rb\n", {"a\rb"}},             // a lone CR is text
      {"a\r", {"a\r"}},                 // the last line keeps a CR it has no LF after
      {"# c\n#\n\n---\nx\n", {"x"}},    // comments, empty lines, the separator
      {"x\n# later\ny\n", {"x", "y"}},  // a comment line after the header
      {"--\n----\n ---\n--- \n", {"--", "----", " ---", "--- "}},
      {" a \n\ta\n", {" a ", "\ta"}},  // nothing is trimmed
      {"\n\n\n", {}},
      {"---\r\n#x\r\n\r\nz", {"z"}},
  };
  for (const Case& c : cases) {
    // All names come back in one list, with no mark of where the separator stood.
    EXPECT_EQ(strings(parse_name_list(c.text)), c.names) << c.text;
  }
  // Names are views into the text itself.
  std::string_view text = "#h\nabc\n";
  // The list stores views, so the text has to stay alive as long as the list is in use.
  NameList list = parse_name_list(text);
  ASSERT_EQ(list.size(), 1u);
  // Comparing addresses shows that nothing was copied: `#h` and its line feed take 3 characters,
  // so `abc` starts at offset 3.
  EXPECT_EQ(list[0].data(), text.data() + 3);

  // The cursor is advanced by each call. The second call passes over `#b` on its way to `c`, and
  // once the text is used up, further calls keep returning nullopt.
  NameLines lines{"a\n#b\nc"};
  EXPECT_EQ(next_name_line(lines), std::optional<std::string_view>("a"));
  EXPECT_EQ(next_name_line(lines), std::optional<std::string_view>("c"));
  EXPECT_EQ(next_name_line(lines), std::nullopt);
  EXPECT_EQ(next_name_line(lines), std::nullopt);
}

// The form of a stored list: three comment lines, sorted common names, `---`,
// sorted other names; no name twice; names of letters, digits, `-`, `_`, `.`.
void expect_list_form(std::string_view text, const NameList& names, std::size_t common,
                      std::size_t rest, const Names& first) {
  // Both sections must have at least one name, because the checks below read the last common name
  // and the first one after the separator.
  EXPECT_EQ(names.size(), common + rest);
  // Holds the start of the current line. Each round moves it just past the next line feed, so
  // after three rounds it points at the first name.
  std::size_t lf = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(text[lf], '#');
    lf = text.find('\n', lf) + 1;
  }
  // Together with the loop this fixes the header at exactly three comment lines.
  EXPECT_NE(text[lf], '#');
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  // The surrounding line feeds are part of the search, so only a complete `---` line matches.
  const std::size_t separator = text.find("\n---\n");
  ASSERT_NE(separator, std::string_view::npos);
  // Names are views into `text`, so their addresses show where they stand. The last common name
  // must end exactly where the separator match begins, which ties the expected count to the actual
  // position of the separator.
  EXPECT_EQ(names[common - 1].data() + names[common - 1].size(), text.data() + separator);
  // The match is 5 characters long, two line feeds and three dashes, so the next name starts 5
  // past it.
  EXPECT_EQ(names[common].data(), text.data() + separator + 5);
  // Each section is sorted on its own, and the order may start over at the separator. Comparison
  // is by byte, which puts digits before capitals and capitals before lowercase, as in
  // `RecipeBook` before `a0poster`.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.begin() + static_cast<long>(common)));
  EXPECT_TRUE(std::is_sorted(names.begin() + static_cast<long>(common), names.end()));
  // Sorting a copy of all names brings equal ones next to each other, so a name that occurs in
  // both sections is found too.
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (std::string_view name : names) {
    ASSERT_FALSE(name.empty());
    for (char c : name) {
      // The cast keeps a negative char away from std::isalnum, where it would be undefined. Other
      // characters, including spaces and non-ASCII bytes, fail.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
          << name;
    }
  }
  // Pins the start of the common section; `first` may be as short as the caller likes.
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(names[i], first[i]);
}

TEST(NameLists, ClassAndPackageNamesAsStored) {
  // The counts and first names of the lists as generated.
  expect_list_form(embedded::class_names_txt(), class_names(), 216, 431,
                   {"BHCexam", "ConcProg", "ReadableCV", "RecipeBook", "a0poster"});
  expect_list_form(embedded::package_names_txt(), package_names(), 3267, 2664,
                   {"2in1", "2sidedoc", "2up", "3parttable"});
  EXPECT_EQ(&class_names(), &class_names());
}

TEST(NameTables, FirstAccessFromManyThreadsBuildsOneTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program afresh for the child, so no other test has
  // touched the tables. Exit code 1 means a null or differing address, 2 a wrong number of
  // colours.
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<const void*> seen(kThreads * 5);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
          // The shared counter holds all threads back until the last one has started, so that they
          // race for the first access.
          threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Thread i owns the five slots from i * 5 on, one for each table. The vector has its
            // full size from the start, so the threads write to separate elements and need no
            // lock.
            seen[i * 5 + 0] = arg_enum_values("pagestyle", 0);
            seen[i * 5 + 1] = &color_names();
            seen[i * 5 + 2] = &pgf_library_names();
            seen[i * 5 + 3] = &class_names();
            seen[i * 5 + 4] = &package_names();
          });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kThreads * 5; ++i) {
          // i % 5 picks the slot of thread 0 for the same table: slot 17 is the third table as
          // seen by thread 3 and is compared with slot 2. The null check matters for the first
          // table, whose lookup can fail.
          if (seen[i] == nullptr || seen[i] != seen[i % 5]) std::_Exit(1);
        }
        std::_Exit(color_names().size() == 87 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NameTablesDeathTest, DamagedCopiesAreFatalWithTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The error is placed at the end of the offending key: `"zero"` covers characters 16 to 21 of
  // the line.
  EXPECT_DEATH(load_arg_enums(R"({"pagestyle": {"zero": []}})"),
               "bundled data/arg_enums.json must be valid: invalid value: string \"zero\", "
               "expected an argument index at line 1 column 21");
  // Replaces the 8 characters of the quoted key, changing only its case. Unknown keys are skipped,
  // so the reader does not object to `Models` itself.
  std::string colors(embedded::colors_json());
  colors.replace(colors.find("\"models\""), 8, "\"Models\"");
  // What is reported is the absent `models`, noticed at the closing brace. That brace stands first
  // on its line, hence column 1, while the line number is left open.
  EXPECT_DEATH(load_color_table(colors),
               "bundled data/colors.json must be valid: missing field `models` at line [0-9]+ "
               "column 1");
  // The record is complete before the extra bracket, so this reaches the check for text after the
  // end and not an error inside the lists.
  EXPECT_DEATH(load_tikz_libraries(std::string(embedded::tikz_libraries_json()) + "]"),
               "bundled data/tikz_libraries.json must be valid: trailing characters at line");
}

}  // namespace
}  // namespace quorlix::signature
