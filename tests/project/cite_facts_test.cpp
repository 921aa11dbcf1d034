#include "incremental/cite_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsed.h"
#include "project/include.h"
#include "semantic/model.h"

namespace quorlix::incremental {
namespace {

using base::Path;
using test::Parsed;
using test::shown;

// The base directory comes from the file's own path, so "/p/main.tex" resolves refs to
// "/p/refs.bib" and a bare "main.tex" leaves it at "refs.bib".
std::vector<std::string> resources(std::string_view text, std::string_view file = "/p/main.tex") {
  Parsed parsed(text);
  std::vector<std::string> out;
  for (const std::optional<Path>& path :
       bibliography_resources(parsed.root(), project::include::base_directory_of(Path(file)))) {
    out.push_back(shown(path));
  }
  return out;
}

TEST(BibliographyResources, ListsSingleNamesAndUnusableArguments) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V expected;
    const char* file = "/p/main.tex";
  } cases[] = {
      {"\\bibliography{refs}", {"/p/refs.bib"}},
      {"\\bibliography{refs.bib}", {"/p/refs.bib"}},
      {"\\bibliography{a, b ,c}", {"/p/a.bib", "/p/b.bib", "/p/c.bib"}},
      {"\\bibliography{a,}", {"/p/a.bib"}},
      {"\\bibliography{}", {"<none>"}},
      {"\\bibliography{ }", {"<none>"}},
      {"\\bibliography{,}", {"<none>"}},
      {"\\bibliography", {"<none>"}},
      {"\\bibliography{\\jobname}", {"<none>"}},
      {"\\bibliography{/data/refs}", {"/data/refs.bib"}},
      {"\\bibliography{../refs}", {"/p/../refs.bib"}},
      {"\\addbibresource{refs.bib}", {"/p/refs.bib"}},
      {"\\addbibresource[datatype=bibtex]{refs.bib}", {"/p/refs.bib"}},
      {"\\addbibresource{a,b}", {"/p/a,b.bib"}},
      {"\\addbibresource{ refs.bib}", {"/p/ refs.bib"}},
      {"\\addbibresource{refs}", {"/p/refs.bib"}},
      {"\\addbibresource{}", {"/p/"}},  // neither split nor trimmed: an empty name
      {"\\addbibresource", {"<none>"}},
      {"\\bibliography{refs}", {"refs.bib"}, "main.tex"},
      {"\\bibliography{refs}\\addbibresource{refs.bib}", {"/p/refs.bib", "/p/refs.bib"}},
      {"\\Bibliography{refs} \\bibliographystyle{plain} \\addbibresources{x}", {}},
      {"\\section{\\bibliography{x}}", {"/p/x.bib"}},
  };
  for (const Case& c : cases) EXPECT_EQ(resources(c.text, c.file), c.expected) << c.text;
}

TEST(FileCiteFacts, EqualityByCitesAllAndPathComponents) {
  auto facts = [](std::vector<std::optional<Path>> paths, bool all) {
    FileCiteFacts f;
    f.bib_resources.assign(paths.begin(), paths.end());
    f.cites_all = all;
    return f;
  };
  EXPECT_EQ(facts({Path("/p/a.bib"), std::nullopt}, false),
            facts({Path("/p//a.bib"), std::nullopt}, false));
  EXPECT_EQ(facts({Path("/p/./a.bib")}, true), facts({Path("/p/a.bib/")}, true));
  EXPECT_FALSE(facts({Path("/p/a.bib")}, false) == facts({Path("/p/a.bib")}, true));
  EXPECT_FALSE(facts({Path("/p/a.bib")}, false) == facts({std::nullopt}, false));
  EXPECT_FALSE(facts({Path("/p/a.bib")}, false) == facts({Path("/p/a.bib"), Path("/p/a.bib")}, false));
  // A ".." is not folded away, unlike the doubled slash, the "." and the trailing slash above.
  EXPECT_FALSE(facts({Path("/q/../p/a.bib")}, false) == facts({Path("/p/a.bib")}, false));
}

TEST(FileCiteFacts, CitesAllComesFromTheSemanticModel) {
  Parsed parsed("\\nocite{*}\\bibliography{refs}");
  FileCiteFacts facts{bibliography_resources(parsed.root(), Path("/p")),
                      semantic::semantic_model(parsed.root()).cites_all};
  EXPECT_TRUE(facts.cites_all);
  ASSERT_EQ(facts.bib_resources.size(), 1u);
  EXPECT_EQ(shown(facts.bib_resources[0]), "/p/refs.bib");
}

TEST(BibliographyResources, DeepTreeOnAnEightMiBStack) {
  // An 8 MiB stack spread over 100000 nested groups leaves about 83 bytes a level, so a collection
  // that recursed once per level would be likely to overflow it.
  test::run_with_stack(8u << 20, [] {
    base::TreeView deep(test::deep_tree(
        100000, test::open_brace_group,
        [](base::GreenBuilder& b) { test::command_with_argument(b, "\\bibliography", "a,b"); },
        test::close_brace_group));
    auto got = bibliography_resources(deep.root(), Path("/p"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(shown(got[0]), "/p/a.bib");
  });
}

}  // namespace
}  // namespace quorlix::incremental
