/*
 * Checks how documented LaTeX sources are read: which macro, environment or described name each
 * construct documents, and which code blocks belong to it. Most tests parse a small text, collect
 * the associations from the root of its tree, copy them into a plain comparable struct and match
 * them against ranges found by searching the same text. Others call the name reader, the list
 * comparison and the collector of unowned code ranges directly. The last two run at a depth of
 * 100,000 on a limited stack, once through the parser and once on a tree built by hand.
 */
#include "semantic/doc.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "semantic/parse_latex.h"
#include "syntax/kind.h"
#include "support/stack.h"

namespace quorlix::semantic::doc {
namespace {

using base::TextRange;
using K = DocAssociationKind;

// A copy of DocAssociation in standard types. The defaulted comparison covers every field, so a
// whole expected list can be written as a literal and compared in one step.
struct Assoc {
  std::string name;
  K kind;
  TextRange range;
  TextRange name_range;
  std::vector<TextRange> code;
  friend bool operator==(const Assoc&, const Assoc&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Assoc.
// Ranges print half-open, as [start,end), in the order range, name range, code.
void PrintTo(const Assoc& a, std::ostream* os) {
  auto r = [&](TextRange t) { *os << '[' << t.start << ',' << t.end << ')'; };
  *os << '"' << a.name << "\" kind " << int(a.kind) << ' ';
  r(a.range);
  r(a.name_range);
  *os << " code";
  for (TextRange t : a.code) r(t);
}

// Keeps the order in which the collector reports, which the tests rely on: an outer construct
// comes before those inside it.
std::vector<Assoc> associations(base::SyntaxNode root) {
  base::Vec<DocAssociation> got;
  collect_doc_associations(root, got);
  std::vector<Assoc> out;
  for (const DocAssociation& a : got) {
    out.push_back({std::string(a.name), a.kind, a.range, a.name_range,
                   std::vector<TextRange>(a.code_ranges.begin(), a.code_ranges.end())});
  }
  return out;
}

// The last parse argument is true wherever the constructs stand behind a leading percent sign. The
// result owns its strings and ranges, so it may outlive the tree built here.
std::vector<Assoc> associations(std::string_view text) {
  ParsedDocument doc = parse_latex_with_options(text, false, true);
  base::TreeView view(doc.root);
  return associations(view.root());
}

// Byte offsets in the text: the start of the n-th occurrence of a needle,
// and the end of the n-th occurrence of another after it.
std::uint32_t start_of(std::string_view text, std::string_view needle, int nth = 0) {
  // nth counts from 0, and each further search resumes one byte after the last match. The closing
  // brace in a needle matters: "\\begin{macro}" does not match inside "\\begin{macrocode}", so the
  // two are counted apart.
  std::size_t at = text.find(needle);
  while (nth-- > 0) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string_view::npos) << needle;
  return static_cast<std::uint32_t>(at);
}
std::uint32_t end_of(std::string_view text, std::string_view needle, int nth = 0) {
  return start_of(text, needle, nth) + static_cast<std::uint32_t>(needle.size());
}
// The two counts are independent because nesting pairs them crosswise: with two nested macros the
// outer runs from \begin number 0 to \end number 1, the inner from \begin number 1 to \end number
// 0.
TextRange span(std::string_view text, std::string_view from, int from_nth, std::string_view to, int to_nth) {
  return {start_of(text, from, from_nth), end_of(text, to, to_nth)};
}
TextRange find(std::string_view text, std::string_view needle, int nth = 0) {
  return span(text, needle, nth, needle, nth);
}

TEST(DocAssociations, MacroWithTwoCodeBlocks) {
  const std::string text =
      "% \\begin{macro}{\\foo}\n"
      "%    \\begin{macrocode}\n"
      "\\def\\foo{x}\n"
      "%    \\end{macrocode}\n"
      "% Then:\n"
      "%    \\begin{macrocode}\n"
      "\\let\\bar\\foo\n"
      "%    \\end{macrocode}\n"
      "% \\end{macro}\n";
  // The ranges start at the backslash, not at the percent sign before it. The name range includes
  // the braces although the name does not, and the prose between the two blocks leaves both with
  // the macro.
  EXPECT_EQ(associations(text),
            (std::vector<Assoc>{{"\\foo", K::Macro, span(text, "\\begin{macro}", 0, "\\end{macro}", 0),
                                 find(text, "{\\foo}"),
                                 {span(text, "\\begin{macrocode}", 0, "\\end{macrocode}", 0),
                                  span(text, "\\begin{macrocode}", 1, "\\end{macrocode}", 1)}}}));
}

TEST(DocAssociations, NestedMacrosKeepTheirOwnCode) {
  const std::string text =
      "% \\begin{macro}{\\outer}\n"
      "%    \\begin{macrocode}\n"
      "outer code\n"
      "%    \\end{macrocode}\n"
      "% \\begin{macro}{\\inner}\n"
      "%    \\begin{macrocode}\n"
      "inner code\n"
      "%    \\end{macrocode}\n"
      "% \\end{macro}\n"
      "% \\end{macro}\n";
  // The outer range encloses the inner one, but each code block is listed once, under the nearest
  // macro around it.
  EXPECT_EQ(associations(text),
            (std::vector<Assoc>{
                {"\\outer", K::Macro, span(text, "\\begin{macro}", 0, "\\end{macro}", 1),
                 find(text, "{\\outer}"),
                 {span(text, "\\begin{macrocode}", 0, "\\end{macrocode}", 0)}},
                {"\\inner", K::Macro, span(text, "\\begin{macro}", 1, "\\end{macro}", 0),
                 find(text, "{\\inner}"),
                 {span(text, "\\begin{macrocode}", 1, "\\end{macrocode}", 1)}}}));
}

TEST(DocAssociations, CodeOfANestedMacroWithoutANameIsNotTheOuters) {
  // `{inner}` names no command, so the nested macro gives nothing, yet its
  // code is still its own.
  const std::string text =
      "% \\begin{macro}{\\outer}\n"
      "% \\begin{macro}{inner}\n"
      "%    \\begin{macrocode}\n"
      "code\n"
      "%    \\end{macrocode}\n"
      "% \\end{macro}\n"
      "% \\end{macro}\n";
  // The code list is empty, not filled with the inner block: ownership follows the environment,
  // even where that environment yields no association.
  EXPECT_EQ(associations(text),
            (std::vector<Assoc>{{"\\outer", K::Macro, span(text, "\\begin{macro}", 0, "\\end{macro}", 1),
                                 find(text, "{\\outer}"), {}}}));
}

TEST(DocAssociations, MacroInsideAnotherEnvironmentWithStarredCode) {
  const std::string text =
      "% \\begin{list}{}{}\n"
      "% \\begin{macro}{\\foo}\n"
      "%    \\begin{macrocode*}\n"
      "x\n"
      "%    \\end{macrocode*}\n"
      "% \\end{macro}\n"
      "% \\end{list}\n";
  // The surrounding list is walked through and gives nothing itself. The starred form of macrocode
  // counts as code just like the plain one.
  EXPECT_EQ(associations(text),
            (std::vector<Assoc>{{"\\foo", K::Macro, span(text, "\\begin{macro}", 0, "\\end{macro}", 0),
                                 find(text, "{\\foo}"),
                                 {span(text, "\\begin{macrocode*}", 0, "\\end{macrocode*}", 0)}}}));
}

TEST(DocAssociations, EnvironmentsAndNamesThatDoNotCount) {
  const std::string text =
      "% \\begin{environment}{ theorem }\n"
      "%    \\begin{macrocode}\n"
      "code\n"
      "%    \\end{macrocode}\n"
      "% \\end{environment}\n"
      "% \\begin{macro}{foo} \\DescribeEnv{inside} \\end{macro}\n"
      "% \\begin{macro} \\end{macro}\n"
      "% \\begin{environment}{} \\end{environment}\n"
      "% \\begin{Macro}{\\x} \\end{Macro}\n";
  // Of the five environments one counts. A macro needs a command in its group, so {foo} and a
  // missing group fail; an environment needs a name that is not empty; and Macro differs in case.
  // The theorem name is trimmed, while its range keeps the braces and blanks.
  EXPECT_EQ(associations(text),
            (std::vector<Assoc>{
                {"theorem", K::Environment, span(text, "\\begin{environment}", 0, "\\end{environment}", 0),
                 find(text, "{ theorem }"),
                 {span(text, "\\begin{macrocode}", 0, "\\end{macrocode}", 0)}},
                // The walk goes on inside a macro without a name.
                {"inside", K::DescribeEnv, find(text, "\\DescribeEnv{inside}"), find(text, "{inside}"), {}}}));
}

TEST(DocAssociations, DescribeCommands) {
  struct Case {
    std::string text;
    std::vector<Assoc> expected;
  };
  // Named variables, because the expected ranges below are computed by searching the very same
  // string.
  const std::string braces = "% \\DescribeMacro{\\foo} text";
  const std::string bare = "% \\DescribeMacro\\foo text";
  // Without a group the name is the next command, and the word foo in between is passed over. The
  // range then stretches from \DescribeMacro to the end of \bar.
  const std::string words = "% \\DescribeMacro foo \\bar";
  // One of four counts: the others have an empty group, no group at all, or a command where a
  // plain name is needed.
  const std::string env = "% \\DescribeEnv{ center } and \\DescribeEnv{} \\DescribeEnv \\DescribeEnv{\\x}";
  const std::string lines = "% \\DescribeMacro\n% \\foo\n";
  // The empty expectations matter as much as the others. A group, once present, decides alone, so
  // \bar after {foo} or {} is not taken. \DescribeEnv accepts no bare command, and a
  // \DescribeMacro inside the argument of \textbf is not reported.
  const Case cases[] = {
      {braces, {{"\\foo", K::DescribeMacro, find(braces, "\\DescribeMacro{\\foo}"), find(braces, "{\\foo}"), {}}}},
      {bare, {{"\\foo", K::DescribeMacro, find(bare, "\\DescribeMacro\\foo"), find(bare, "\\foo"), {}}}},
      {words, {{"\\bar", K::DescribeMacro, find(words, "\\DescribeMacro foo \\bar"), find(words, "\\bar"), {}}}},
      // The next command may be on the next documentation line of the paragraph.
      {lines, {{"\\foo", K::DescribeMacro, span(lines, "\\DescribeMacro", 0, "\\foo", 0), find(lines, "\\foo"), {}}}},
      {env, {{"center", K::DescribeEnv, find(env, "\\DescribeEnv{ center }"), find(env, "{ center }"), {}}}},
      {"% \\DescribeMacro", {}},
      {"% \\DescribeMacro{foo} \\bar", {}},  // a group without a command: the sibling is not tried
      {"% \\DescribeMacro{} \\bar", {}},
      {"% \\DescribeEnv \\bar", {}},
      {"% \\textbf{\\DescribeMacro{\\foo}}", {}},
      {"% \\describemacro{\\foo} \\DescribeMacros{\\foo}", {}},
      {"% no constructs at all\n\\def\\x{}", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(associations(c.text), c.expected) << c.text;
}

TEST(MacrocodeRanges, EnteredThroughEverythingButNestedMacrosAndEnvironments) {
  const std::string text =
      "%    \\begin{macrocode}\n"
      "top\n"
      "%    \\end{macrocode}\n"
      "\\foo{%\n"
      "%    \\begin{macrocode}\n"
      "in a command\n"
      "%    \\end{macrocode}\n"
      "}\n"
      "% \\begin{list}{}{}\n"
      "%    \\begin{macrocode*}\n"
      "in a list\n"
      "%    \\end{macrocode*}\n"
      "% \\end{list}\n"
      "% \\begin{macro}{\\x}\n"
      "%    \\begin{macrocode}\n"
      "a macro's\n"
      "%    \\end{macrocode}\n"
      "% \\end{macro}\n"
      "% \\begin{environment}{x}\n"
      "%    \\begin{macrocode}\n"
      "an environment's\n"
      "%    \\end{macrocode}\n"
      "% \\end{environment}\n";
  ParsedDocument doc = parse_latex_with_options(text, false, true);
  base::TreeView view(doc.root);
  base::Vec<TextRange> got;
  // The counterpart of the associations: it gathers the code that no macro or environment
  // construct owns.
  collect_macrocode_ranges(view.root(), got);
  // Three of five blocks, in text order. The one in the argument of \foo is found, so this walk
  // does enter commands; the plain blocks number 2 and 3, inside macro and environment, are left
  // out.
  EXPECT_EQ(std::vector<TextRange>(got.begin(), got.end()),
            (std::vector<TextRange>{span(text, "\\begin{macrocode}", 0, "\\end{macrocode}", 0),
                                    span(text, "\\begin{macrocode}", 1, "\\end{macrocode}", 1),
                                    span(text, "\\begin{macrocode*}", 0, "\\end{macrocode*}", 0)}));
}

TEST(DocAssociations, TheStartNodeItselfIsNotExamined) {
  const std::string text =
      "% \\begin{macro}{\\outer}\n"
      "% \\begin{macro}{\\inner}\n"
      "% \\end{macro}\n"
      "% \\end{macro}\n";
  ParsedDocument doc = parse_latex_with_options(text, false, true);
  base::TreeView view(doc.root);
  // A default node tests as false, so the assertion after the loop catches a tree without an
  // environment directly under the root.
  base::SyntaxNode outer;
  for (base::SyntaxNode child : view.root().children()) {
    if (child.raw_kind() == syntax::raw(syntax::SyntaxKind::Environment)) outer = child;
  }
  ASSERT_TRUE(outer);
  // Starting at the outer macro reports the inner one alone. This lets a caller ask for what lies
  // inside a construct without getting the construct back.
  EXPECT_EQ(associations(outer),
            (std::vector<Assoc>{{"\\inner", K::Macro, span(text, "\\begin{macro}", 1, "\\end{macro}", 0),
                                 find(text, "{\\inner}"), {}}}));
}

TEST(DocumentedName, ByKind) {
  // One command with six groups, so each case is a child of the same node and is picked by index:
  // 0 is {\foo}, 3 is the empty group, 5 holds a no-break space.
  ParsedDocument doc = parse_latex_with_options("\\x{\\foo}{foo}{ foo }{}{\\foo bar}{\xC2\xA0}", false, false);
  base::TreeView view(doc.root);
  base::SyntaxNode command = view.root().first_child().first_child();  // Paragraph, Command
  std::vector<base::SyntaxNode> groups;
  for (base::SyntaxNode child : command.children()) groups.push_back(child);
  // Counts the nodes under the command. The \x itself is a token and does not appear among them,
  // so index 0 is already the first group.
  ASSERT_EQ(groups.size(), 6u);
  auto name = [](base::SyntaxNode g, K kind) {
    std::optional<base::String> n = documented_name(g, kind);
    return n ? std::string(*n) : std::string("<none>");
  };
  EXPECT_EQ(name(groups[0], K::Macro), "\\foo");
  EXPECT_EQ(name(groups[0], K::DescribeMacro), "\\foo");
  EXPECT_EQ(name(groups[1], K::Macro), "<none>");
  // The kind decides what is a name: the same group gives \foo for the macro kinds and nothing for
  // an environment, which wants plain text.
  EXPECT_EQ(name(groups[0], K::Environment), "<none>");
  EXPECT_EQ(name(groups[2], K::Environment), "foo");
  EXPECT_EQ(name(groups[2], K::DescribeEnv), "foo");
  EXPECT_EQ(name(groups[3], K::DescribeEnv), "<none>");
  // For a macro the command in the group is enough; the word after it is ignored.
  EXPECT_EQ(name(groups[4], K::Macro), "\\foo");
  EXPECT_EQ(name(groups[5], K::Environment), "<none>");  // U+00A0 is white space
}

TEST(DocAssociations, ListEquality) {
  // Builds a list of one entry with fixed ranges and kind, so each comparison below differs from
  // its partner in a single respect.
  auto one = [](std::string_view name, std::vector<TextRange> code) {
    base::Vec<DocAssociation> v;
    v.push_back(DocAssociation{base::to_string(name), base::Vec<TextRange>(code.begin(), code.end()),
                               {0, 10}, {1, 2}, K::Macro});
    return v;
  };
  EXPECT_TRUE(doc_associations_equal(one("\\a", {{3, 4}}), one("\\a", {{3, 4}})));
  EXPECT_FALSE(doc_associations_equal(one("\\a", {{3, 4}}), one("\\b", {{3, 4}})));
  EXPECT_FALSE(doc_associations_equal(one("\\a", {{3, 4}}), one("\\a", {{3, 5}})));
  // The first code range is equal and one list is longer, so a comparison that stopped at the
  // shorter length would wrongly say equal.
  EXPECT_FALSE(doc_associations_equal(one("\\a", {{3, 4}}), one("\\a", {{3, 4}, {5, 6}})));
  EXPECT_FALSE(doc_associations_equal(one("\\a", {}), {}));
  base::Vec<DocAssociation> other_kind = one("\\a", {});
  other_kind[0].kind = K::DescribeMacro;
  EXPECT_FALSE(doc_associations_equal(one("\\a", {}), other_kind));
  base::Vec<DocAssociation> other_range = one("\\a", {});
  // The helper gives {1, 2}, so only the end of the name range differs.
  other_range[0].name_range = {1, 3};
  EXPECT_FALSE(doc_associations_equal(one("\\a", {}), other_range));
  EXPECT_TRUE(doc_associations_equal({}, {}));
}

using quorlix::test::run_with_stack;

// Deep enough that one stack frame per level would not fit: 8 MiB over 100,000 levels leaves about
// 83 bytes for each.
constexpr std::size_t kDepth = 100000;

TEST(DocAssociations, HundredThousandNestedMacroTextOnAnEightMiBStack) {
  std::string text;
  for (std::size_t i = 0; i < kDepth; ++i) text += "% \\begin{macro}{\\x}\n";
  text += "%    \\begin{macrocode}\ncode\n%    \\end{macrocode}\n";
  for (std::size_t i = 0; i < kDepth; ++i) text += "% \\end{macro}\n";
  // 8u << 20 is 8,388,608 bytes. Parsing, building the view and collecting all happen inside, so
  // each of them is held to the limit.
  run_with_stack(8u << 20, [&] {
    ParsedDocument doc = parse_latex_with_options(text, false, true);
    base::TreeView view(doc.root);
    std::vector<Assoc> got = associations(view.root());
    // The parser keeps nesting up to a limit and reads the rest flat; every
    // association it leaves lies inside the one before it.
    ASSERT_FALSE(got.empty());
    // Starts at 2, after the percent sign and blank of the first line, and ends one byte before
    // the end of the text, leaving out the last newline. The outermost \begin is thus paired with
    // the very last \end.
    EXPECT_EQ(got[0].range, (TextRange{2, static_cast<std::uint32_t>(text.size() - 1)}));
    // The number of associations depends on the parser's nesting limit, so the loop checks the
    // nesting of whatever was kept and no fixed count.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, "\\x");
      if (i > 0) {
        EXPECT_LE(got[i - 1].range.start, got[i].range.start);
        EXPECT_LE(got[i].range.end, got[i - 1].range.end);
      }
    }
  });
}

// A tree of 100,000 truly nested `macro` environments, built without the
// parser: Environment(Begin(\begin {macro} {\x}) ... End(\end {macro})).
base::GreenRoot nested_macros() {
  using S = syntax::SyntaxKind;
  // Nodes open and close like brackets on the builder, so every start must meet its finish in the
  // right order. The lambdas below split one environment across two calls to allow nesting without
  // recursion.
  base::GreenBuilder b;
  auto tok = [&](S kind, std::string_view text) { b.token(syntax::raw(kind), text); };
  auto start = [&](S kind) { b.start_node(syntax::raw(kind)); };
  auto name = [&](std::string_view env) {
    start(S::EnvironmentName);
    tok(S::LBrace, "{");
    tok(S::Word, env);
    tok(S::RBrace, "}");
    b.finish_node();
  };
  // Leaves the Environment node open on return: the finish at its end closes Begin alone. What is
  // added next becomes the content of the environment, until the matching end().
  auto begin = [&](std::string_view env, bool argument) {
    start(S::Environment);
    start(S::Begin);
    tok(S::ControlWord, "\\begin");
    name(env);
    // Only macro takes a group with the documented command; macrocode has none.
    if (argument) {
      start(S::BraceGroup);
      tok(S::LBrace, "{");
      start(S::Command);
      tok(S::ControlWord, "\\x");
      b.finish_node();
      tok(S::RBrace, "}");
      b.finish_node();
    }
    b.finish_node();
  };
  // Closes two nodes, its own End and the Environment that begin() left open, so calls must pair
  // up one to one.
  auto end = [&](std::string_view env) {
    start(S::End);
    tok(S::ControlWord, "\\end");
    name(env);
    b.finish_node();
    b.finish_node();  // the environment
  };
  start(S::Root);
  // Opens 100,000 environments, puts one code block in the innermost and closes them again, all in
  // flat loops. The finish after them closes the root.
  for (std::size_t i = 0; i < kDepth; ++i) begin("macro", true);
  begin("macrocode", false);
  tok(S::Word, "code");
  end("macrocode");
  for (std::size_t i = 0; i < kDepth; ++i) end("macro");
  b.finish_node();
  return b.finish();
}

TEST(DocAssociations, HundredThousandNestedMacroTreeOnAnEightMiBStack) {
  run_with_stack(8u << 20, [] {
    base::TreeView view(nested_macros());
    std::vector<Assoc> got = associations(view.root());
    // Unlike the parsed text, this tree has no nesting limit applied, so every level must be
    // reported and the collector itself meets the full depth.
    ASSERT_EQ(got.size(), kDepth);
    const std::uint32_t length = static_cast<std::uint32_t>(view.text().size());
    // The text has no percent signs or newlines, so the outermost macro covers it from 0 to its
    // end.
    EXPECT_EQ(got.front().range, (TextRange{0, length}));
    EXPECT_TRUE(got.front().code.empty());
    // Only the innermost macro holds the code block.
    ASSERT_EQ(got.back().code.size(), 1u);
    const std::string_view text = view.text();
    TextRange code = got.back().code[0];
    EXPECT_EQ(text.substr(code.start, code.end - code.start),
              "\\begin{macrocode}code\\end{macrocode}");
    std::size_t with_code = 0;
    // Adding up the lists that are not empty shows that none of the other 99,999 macros claims the
    // block as well.
    for (const Assoc& a : got) with_code += !a.code.empty();
    EXPECT_EQ(with_code, 1u);
  });
}

}  // namespace
}  // namespace quorlix::semantic::doc
