/*
 * Checks how collect_verbatim_definitions sorts a document's definitions into verbatim commands,
 * verbatim environments and overridden built-in names. Trees are built by hand and go through
 * collect, whose result is compared with gmock matchers. A body that changes character codes, such
 * as one with \dospecials, records the name with its argument list, while a built-in verbatim
 * command given an ordinary body is listed as overridden.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic/parse_latex.h"
#include "trees.h"

namespace quorlix::semantic {
namespace {

using test::brace;
using test::bracket;
using test::cmd;
using test::hash;
using test::w;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using Args = std::vector<signature::ArgSpec>;

// The view ends with this function, so the returned definitions must not refer back to the tree.
parser::VerbatimDefinitions collect(test::Els items) {
  base::TreeView view(test::tree_of(std::move(items)));
  return collect_verbatim_definitions(view.root());
}

// A hash set has no fixed order, so callers compare the result with UnorderedElementsAre.
std::vector<std::string> names(const base::HashSet<base::SmallString>& set) {
  return {set.begin(), set.end()};
}

// The first two values are required and bracketed: a mandatory argument is {true, false} and an
// optional one {false, true}.
constexpr signature::ArgSpec kMandatory{true, false, signature::ArgContent::Opaque};
constexpr signature::ArgSpec kOptional{false, true, signature::ArgContent::Opaque};

TEST(CollectVerbatimDefinitions, OrdinaryDefinitionsGiveNothing) {
  // \newcommand{\foo}{bar} \newenvironment{box}{}{}
  parser::VerbatimDefinitions d = collect({cmd("newcommand", {brace({cmd("foo")}), brace({w("bar")})}),
                                           cmd("newenvironment", {brace({w("box")}), brace(), brace()})});
  EXPECT_TRUE(d.empty());
}

TEST(CollectVerbatimDefinitions, RedefinedBuiltinVerbatimCommandsAreOverridden) {
  // \newcommand{\path}[1]{#1} \def\url#1{#1} \newcommand{\section}{x}
  parser::VerbatimDefinitions d =
      collect({cmd("newcommand", {brace({cmd("path")}), bracket({w("1")}), brace({hash(), w("1")})}),
               cmd("def"), cmd("url"), hash(), w("1"), brace({hash(), w("1")}),
               cmd("newcommand", {brace({cmd("section")}), brace({w("x")})})});
  EXPECT_THAT(names(d.overridden_commands), UnorderedElementsAre("path", "url"));
  EXPECT_THAT(d.commands, IsEmpty());
  EXPECT_THAT(d.environments, IsEmpty());
}

TEST(CollectVerbatimDefinitions, VerbatimCommandsAndEnvironmentsKeepTheirArguments) {
  // \newcommand{\name}[2][d]{\begingroup\catcode`\%=12 \relax}
  // \newcommand{\path}[1]{\dospecials}: a verbatim command of its own, not an
  // overridden one.
  // \NewDocumentEnvironment{code}{o}{\@sanitize}{}
  parser::VerbatimDefinitions d = collect(
      {cmd("newcommand", {brace({cmd("name")}), bracket({w("2")}), bracket({w("d")}),
                          brace({cmd("begingroup"), cmd("catcode"), w("`\\%=12"), cmd("relax")})}),
       cmd("newcommand", {brace({cmd("path")}), bracket({w("1")}), brace({cmd("dospecials")})}),
       cmd("NewDocumentEnvironment", {brace({w("code")}), brace({w("o")}), brace({cmd("@sanitize")}), brace()})});
  // For \name, [2] gives two arguments and the default [d] makes the first of them optional, so
  // the order is optional, then mandatory.
  EXPECT_THAT(d.commands, UnorderedElementsAre(Pair("name", ElementsAre(kOptional, kMandatory)),
                                               Pair("path", ElementsAre(kMandatory))));
  // The o in the specification gives one optional argument.
  EXPECT_THAT(d.environments, UnorderedElementsAre(Pair("code", ElementsAre(kOptional))));
  EXPECT_THAT(d.overridden_commands, IsEmpty());
}

}  // namespace
}  // namespace quorlix::semantic
