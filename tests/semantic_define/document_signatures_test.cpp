/*
 * Tests how the definitions in a LaTeX tree become a signature database, and the helpers behind
 * that: the definer's kind, the \newcommand parameters, the rule that keeps built-in sectioning
 * signatures, and the quick text scan. Most tests build a small tree by hand, pass it to
 * Signatures, which runs document_signatures on its root, and look names up in the result. Later
 * tests parse real text or build very deep trees to exercise the walk itself. Arguments are
 * compared as pairs of required and bracketed, so {1, 0} is a mandatory argument and {0, 1} an
 * optional one.
 */
#include "semantic/define/document_signatures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "semantic/define/verbatim_like.h"
#include "semantic/parse_latex.h"
#include "support/tree_notation.h"
#include "syntax/kind.h"
#include "trees.h"

namespace quorlix::semantic::define {
namespace {

using syntax::SyntaxKind;
using test::brace;
using test::bracket;
using test::cmd;
using test::comment;
using test::El;
using test::Els;
using test::hash;
using test::nl;
using test::sp;
using test::w;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// {required, bracketed} of each argument, as the definitions are written.
using Args = std::vector<std::pair<int, int>>;

Args args_of(const base::Vec<signature::ArgSpec>& args) {
  Args out;
  for (const signature::ArgSpec& a : args) {
    // The content is checked here for each argument, because the pairs returned below leave it
    // out.
    EXPECT_EQ(a.content, signature::ArgContent::Opaque);
    out.emplace_back(a.required ? 1 : 0, a.bracketed ? 1 : 0);
  }
  return out;
}

struct Signatures {
  explicit Signatures(Els items, bool paragraph = true)
      : view(test::tree_of(std::move(items), paragraph)),
        db(document_signatures(view.root())) {}

  // Returns nullopt when the name is not recorded and an empty list when it is recorded without
  // arguments. Tests rely on this difference, so the two must not be merged.
  std::optional<Args> command(std::string_view name) const {
    const signature::CommandSignature* sig = signature::command_signature(db, name);
    if (sig == nullptr) return std::nullopt;
    return args_of(sig->args);
  }
  std::optional<Args> environment(std::string_view name) const {
    const signature::EnvironmentSignature* sig = signature::environment_signature(db, name);
    if (sig == nullptr) return std::nullopt;
    return args_of(sig->args);
  }
  // The names come in the map's own order, so a test that expects several must compare them
  // without order.
  std::vector<std::string> command_names() const {
    std::vector<std::string> names;
    for (const auto& entry : db.commands) names.emplace_back(entry.first);
    return names;
  }

  // Must stay declared before db: members are initialised in declaration order, and db is computed
  // from this view's root.
  base::TreeView view;
  signature::SignatureDb db;
};

// Means recorded with no arguments, which is not the same as the nullopt of an unknown name.
const Args kNone{};
const Args kTwoMandatory{{1, 0}, {1, 0}};

// The default puts a word in the group, so a plain body() is not empty; use brace() for an empty
// group.
El body(Els inner = {w("x")}) { return brace(std::move(inner)); }

// ------------------------------------------------------------------ kinds

TEST(DefinitionKind, ExactNamesOnly) {
  // Names are given without their backslash and must match in full and in case. A trailing star, a
  // leading backslash or a capital letter therefore gives no kind, and neither does
  // \provideenvironment, though its command counterpart is known.
  const std::pair<const char*, std::optional<DefinitionKind>> cases[] = {
      {"newcommand", DefinitionKind::NewCommand},
      {"renewcommand", DefinitionKind::NewCommand},
      {"providecommand", DefinitionKind::NewCommand},
      {"DeclareRobustCommand", DefinitionKind::NewCommand},
      {"def", DefinitionKind::Def},
      {"edef", DefinitionKind::Def},
      {"gdef", DefinitionKind::Def},
      {"xdef", DefinitionKind::Def},
      {"newenvironment", DefinitionKind::NewEnvironment},
      {"renewenvironment", DefinitionKind::NewEnvironment},
      {"NewDocumentCommand", DefinitionKind::DocumentCommand},
      {"RenewDocumentCommand", DefinitionKind::DocumentCommand},
      {"ProvideDocumentCommand", DefinitionKind::DocumentCommand},
      {"DeclareDocumentCommand", DefinitionKind::DocumentCommand},
      {"NewDocumentEnvironment", DefinitionKind::DocumentEnvironment},
      {"RenewDocumentEnvironment", DefinitionKind::DocumentEnvironment},
      {"ProvideDocumentEnvironment", DefinitionKind::DocumentEnvironment},
      {"DeclareDocumentEnvironment", DefinitionKind::DocumentEnvironment},
      {"provideenvironment", std::nullopt},
      {"let", std::nullopt},
      {"Newcommand", std::nullopt},
      {"newcommand*", std::nullopt},
      {"\\newcommand", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(definition_kind(name), kind) << name;
}

// ------------------------------------------------------------- \newcommand

TEST(NewCommand, NameInAGroupOrAsTheNextCommand) {
  // \newcommand{\foo}[2][x]{#1#2}
  Signatures braced({cmd("newcommand", {brace({cmd("foo")}), bracket({w("2")}), bracket({w("x")}),
                                        body({hash(), w("1"), hash(), w("2")})})});
  // [2] declares two arguments and [x] gives the first a default, so the first is optional in
  // brackets and only the second stays mandatory.
  EXPECT_EQ(braced.command("foo"), (Args{{0, 1}, {1, 0}}));

  // \newcommand{\foo}[2]{..} and \newcommand\foo[2]{..}
  Signatures two({cmd("newcommand", {brace({cmd("foo")}), bracket({w("2")}), body()})});
  EXPECT_EQ(two.command("foo"), kTwoMandatory);
  // Without braces around the name, the bracket group and the body are children of \foo, not of
  // \newcommand, so the parameters have to be read from a different node than in the braced form.
  Signatures unbraced({cmd("newcommand"), cmd("foo", {bracket({w("2")}), body()})});
  EXPECT_EQ(unbraced.command("foo"), kTwoMandatory);

  // Comments, blanks and line ends may stand between definer and name.
  Signatures spaced({cmd("DeclareRobustCommand"), sp(), comment("% c"), nl(), cmd("foo", {body()})});
  EXPECT_EQ(spaced.command("foo"), kNone);
}

// Each case stops the search for the name early. The whole command map must stay empty, so that a
// \foo further on is not recorded by mistake.
TEST(NewCommand, WithoutAUsableNameNothingIsRecorded) {
  const std::pair<const char*, Els> cases[] = {
      // \newcommand*{\foo}{..}: the star stops the search for the name.
      {"star", {cmd("newcommand"), w("*"), brace({cmd("foo")}), body()}},
      // \newcommand{foo}{..}
      {"no command in the group", {cmd("newcommand", {brace({w("foo")}), body()})}},
      // \newcommand{}\foo{..}: a name group without a command; the next
      // command is not tried.
      {"empty group", {cmd("newcommand", {brace()}), cmd("foo", {body()})}},
      // \newcommand\;{..}: a control symbol names nothing.
      {"control symbol",
       {cmd("newcommand"),
        test::node(SyntaxKind::Command, {test::tok(SyntaxKind::ControlSymbol, "\\;"), body()})}},
      // \newcommand x\foo
      {"word", {cmd("newcommand"), sp(), w("x"), cmd("foo", {body()})}},
      {"nothing after", {cmd("newcommand")}},
  };
  for (const auto& [name, items] : cases) {
    Signatures s(items);
    EXPECT_THAT(s.db.commands, IsEmpty()) << name;
  }
}

// The group's text, without surrounding blanks, must be a single unsigned number with an optional
// plus sign. Anything else counts as 0, and a larger number is cut to 9, the most parameters a TeX
// macro can have.
TEST(NewcommandParameters, CountsAndDefaults) {
  // The inside of the first bracket group, and the count it gives.
  const std::pair<Els, int> cases[] = {
      {{w("12")}, 9},
      {{w("9")}, 9},
      {{w("0")}, 0},
      {{}, 0},
      {{w("abc")}, 0},
      {{w("-1")}, 0},
      {{w("+")}, 0},
      {{w("18446744073709551615")}, 9},  // fits 64 bits
      {{w("18446744073709551616")}, 0},  // does not
      {{sp(), w("+3"), sp()}, 3},
      {{w("1"), sp(), w("2")}, 0},
      {{w("0003")}, 3},
  };
  // Traced: 12 is cut to 9, and so is 18446744073709551615 because it still parses. One more
  // overflows and gives 0, as unreadable text does. Blanks around +3 are dropped and give 3, but a
  // blank between 1 and 2 leaves no single number, so the count is 0.
  for (const auto& [inside, count] : cases) {
    // The false makes the command itself the first child of the root, and that is the node
    // newcommand_parameters is given.
    base::TreeView view(test::tree_of({cmd("x", {bracket(inside)})}, false));
    NewcommandParameters p = newcommand_parameters(view.root().first_child());
    EXPECT_EQ(p.count, count) << view.text();
    // A single bracket group is read as the count and never as a default, even when it holds no
    // usable number.
    EXPECT_FALSE(p.has_default) << view.text();
  }

  // An unclosed bracket group keeps its text; a second group gives the
  // default, whatever it holds.
  base::TreeView unclosed(test::tree_of(
      {test::node(SyntaxKind::Command,
                  {test::cw("x"), test::node(SyntaxKind::BracketGroup,
                                             {test::tok(SyntaxKind::LBracket, "["), w("3")}),
                   bracket()})},
      false));
  // The missing closing bracket does not hide the 3, and the empty second group is enough to set
  // has_default.
  NewcommandParameters p = newcommand_parameters(unclosed.root().first_child());
  EXPECT_EQ(p.count, 3);
  EXPECT_TRUE(p.has_default);

  // A brace group is not mistaken for a count, so a command without bracket groups has no
  // parameters and no default.
  base::TreeView none(test::tree_of({cmd("x", {body()})}, false));
  p = newcommand_parameters(none.root().first_child());
  EXPECT_EQ(p.count, 0);
  EXPECT_FALSE(p.has_default);
}

TEST(NewCommand, LaterDefinitionsReplaceEarlierOnes) {
  // \newcommand{\a}{x} \renewcommand{\a}[1]{y}
  Signatures s({cmd("newcommand", {brace({cmd("a")}), body()}), sp(),
                cmd("renewcommand", {brace({cmd("a")}), bracket({w("1")}), body({w("y")})})});
  // The later definition replaces the argument list as a whole: no arguments at first, one
  // mandatory argument afterwards.
  EXPECT_EQ(s.command("a"), (Args{{1, 0}}));
  EXPECT_THAT(s.command_names(), ElementsAre("a"));
}

// ---------------------------------------------------------------- \def

TEST(Def, ParametersAreTheHashesBeforeTheBody) {
  // Puts the parameter text after \foo as siblings, since that is where \def has it, unlike the
  // groups of \newcommand, which are children of the command.
  auto def = [](Els after) {
    Els items{cmd("def"), cmd("foo")};
    for (El& e : after) items.push_back(std::move(e));
    return items;
  };
  // Despite its name this list holds ten hashes: nine from the loop and one more after it. It
  // tests that the count stops at nine.
  Els nine{cmd("def"), cmd("foo")};
  for (int i = 1; i <= 9; ++i) {
    nine.push_back(hash());
    nine.push_back(w(std::to_string(i)));
  }
  nine.push_back(hash());
  nine.push_back(w("9"));
  nine.push_back(body());

  const std::pair<const char*, Els> cases[] = {
      {"#1#2", def({hash(), w("1"), hash(), w("2"), body()})},
      {"(#1)", def({w("("), hash(), w("1)"), body()})},
      {"#1\\bar{..}", def({hash(), w("1"), cmd("bar", {body()})})},
      {"ten hashes", nine},
      {"blanks and comments", def({sp(), hash(), w("1"), comment("%"), nl(), hash(), w("2"), sp(), body()})},
      {"$ ends the parameters", def({hash(), w("1"), test::tok(SyntaxKind::Dollar, "$"), body()})},
      {"nothing after", def({})},
  };
  // Matched to cases by index, so a new case needs its result at the same place here. Only hashes
  // count, not the delimiters around them: (#1) gives one argument, and so does #1 followed by
  // \bar or by a dollar sign.
  const Args expected[] = {kTwoMandatory, {{1, 0}}, {{1, 0}}, Args(9, {1, 0}),
                           kTwoMandatory, {{1, 0}},  kNone};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Signatures s(cases[i].second);
    EXPECT_EQ(s.command("foo"), expected[i]) << cases[i].first;
  }

  // \def\foo[#1]{..}: the grammar attached both groups to \foo.
  Signatures bracketed({cmd("def"), cmd("foo", {bracket({hash(), w("1")}), body()})});
  EXPECT_EQ(bracketed.command("foo"), kNone);

  // \def alone, and \def before a word, define nothing.
  Signatures alone({cmd("def")});
  EXPECT_THAT(alone.db.commands, IsEmpty());
  // The word x stands where the name should be, so the search ends there and \foo is not taken.
  Signatures word({cmd("gdef"), w("x"), cmd("foo")});
  EXPECT_THAT(word.db.commands, IsEmpty());
}

// ---------------------------------------------------------- environments

TEST(NewEnvironment, NameIsTheTrimmedFirstGroup) {
  // \newenvironment{ boxed }[1]{..}{..}
  Signatures s({cmd("newenvironment",
                    {brace({sp(), w("boxed"), sp()}), bracket({w("1")}), body(), body()})});
  // The blanks inside the name group are not part of the name, so the lookup uses boxed alone.
  EXPECT_EQ(s.environment("boxed"), (Args{{1, 0}}));
  const signature::EnvironmentSignature* sig = signature::environment_signature(s.db, "boxed");
  ASSERT_NE(sig, nullptr);
  // A body that changes no character codes gives an environment whose content is prose; the other
  // flags checked below must keep their false value.
  EXPECT_TRUE(sig->prose_body);
  EXPECT_FALSE(sig->verbatim_body || sig->verbatim_arg || sig->math || sig->code || sig->align ||
               sig->no_indent || sig->list || sig->block);
  EXPECT_FALSE(sig->outline);

  // \renewenvironment{env}[2][d]{..}{..}
  Signatures defaulted({cmd("renewenvironment",
                            {brace({w("env")}), bracket({w("2")}), bracket({w("d")}), body(), body()})});
  // The count and the default work as for \newcommand: two arguments, of which the first becomes
  // optional through [d].
  EXPECT_EQ(defaulted.environment("env"), (Args{{0, 1}, {1, 0}}));

  // The name must be plain text in a group attached to the definer. Empty, blank or nested groups
  // give no name, and in the last case the group belongs to \foo, where it is not looked for.
  const std::pair<const char*, Els> nothing[] = {
      {"empty name", {cmd("newenvironment", {brace(), body(), body()})}},
      {"blank name", {cmd("newenvironment", {brace({sp()}), body(), body()})}},
      {"nested name", {cmd("newenvironment", {brace({w("a"), brace({w("b")})}), body(), body()})}},
      {"no group", {cmd("newenvironment"), cmd("foo", {body()})}},
  };
  for (const auto& [name, items] : nothing) {
    Signatures n(items);
    EXPECT_THAT(n.db.environments, IsEmpty()) << name;
    // The command map is checked too, so that a failed environment definition does not turn up as
    // a command instead.
    EXPECT_THAT(n.db.commands, IsEmpty()) << name;
  }
}

// --------------------------------------------------------- xparse family

TEST(DocumentCommand, ArgumentsFromTheSpecification) {
  // \NewDocumentCommand\foo{ O{x} m }{..}
  Signatures unbraced({cmd("NewDocumentCommand"),
                       cmd("foo", {brace({sp(), w("O"), brace({w("x")}), sp(), w("m"), sp()}), body()})});
  // The group after O is that argument's default and not an argument of its own, so O{x} m gives
  // two entries: optional in brackets, then mandatory. Blanks between them are ignored.
  EXPECT_EQ(unbraced.command("foo"), (Args{{0, 1}, {1, 0}}));

  // \DeclareDocumentCommand{\foo}{r[]m}{..}
  Signatures braced({cmd("DeclareDocumentCommand",
                         {brace({cmd("foo")}), brace({w("r"), bracket(), w("m")}), body()})});
  // r names its own delimiters, here [ and ], so the argument is required and bracketed at once,
  // which gives {1, 1}.
  EXPECT_EQ(braced.command("foo"), (Args{{1, 1}, {1, 0}}));

  // \NewDocumentCommand{\foo} without a specification defines nothing.
  Signatures missing({cmd("NewDocumentCommand", {brace({cmd("foo")})})});
  // The name alone is not enough: with no specification the arguments are unknown, and the command
  // is left out rather than recorded without arguments.
  EXPECT_THAT(missing.db.commands, IsEmpty());

  // \NewDocumentEnvironment{env}{m}{..}{..}; without a specification nothing.
  Signatures env({cmd("NewDocumentEnvironment", {brace({w("env")}), brace({w("m")}), body(), body()})});
  EXPECT_EQ(env.environment("env"), (Args{{1, 0}}));
  EXPECT_TRUE(signature::environment_signature(env.db, "env")->prose_body);
  Signatures no_spec({cmd("RenewDocumentEnvironment", {brace({w("env")})})});
  EXPECT_THAT(no_spec.db.environments, IsEmpty());
}

// ---------------------------------------------------- built-in sectioning

TEST(KeepsBuiltinSignature, ParameterlessSectioningRedefinitionsOfKnownCommands) {
  // Stands for the names of the commands that a definition's body uses, without their backslashes.
  auto used = [](std::initializer_list<std::string_view> names) {
    return std::vector<std::string_view>(names);
  };
  EXPECT_TRUE(keeps_builtin_signature("section", 0, used({"@startsection"})));
  // One of these names is enough, wherever it stands in the list and whatever else the body uses.
  for (const char* internal : {"secdef", "@sect", "@ssect", "@dblarg"}) {
    EXPECT_TRUE(keeps_builtin_signature("section", 0, used({"relax", internal}))) << internal;
  }
  // Each line from here breaks one condition: the definition takes an argument, the body uses no
  // sectioning internal, the names differ in spelling or case, or the command is not a built-in
  // one.
  EXPECT_FALSE(keeps_builtin_signature("section", 1, used({"@startsection"})));
  EXPECT_FALSE(keeps_builtin_signature("section", 0, used({})));
  EXPECT_FALSE(keeps_builtin_signature("section", 0, used({"startsection", "@Startsection"})));
  EXPECT_FALSE(keeps_builtin_signature("mysection", 0, used({"@startsection"})));
}

TEST(KeepsBuiltinSignature, TheEarlierSignatureStaysAndTheBodyIsTheLaterOne) {
  // \renewcommand{\section}{\@startsection{section}{1}{0pt}{..}{..}{..}}
  El startsection = cmd("@startsection", {brace({w("section")}), brace({w("1")}), brace({w("0pt")})});
  Signatures kept({cmd("renewcommand", {brace({cmd("section")}), body({startsection})})});
  // Nothing is recorded for \section, so the built-in signature is not replaced by one without
  // arguments.
  EXPECT_THAT(kept.db.commands, IsEmpty());

  // With [1], or for a name the built-in table lacks, it is recorded.
  Signatures counted({cmd("renewcommand", {brace({cmd("section")}), bracket({w("1")}), body({startsection})})});
  EXPECT_EQ(counted.command("section"), (Args{{1, 0}}));
  Signatures unknown({cmd("newcommand", {brace({cmd("mysection")}), body({startsection})})});
  EXPECT_EQ(unknown.command("mysection"), kNone);

  // A verbatim-like one-argument definition, then a kept redefinition: the
  // signature of the first stays, but the body is the second's, which
  // changes no character codes.
  Signatures both({cmd("newcommand", {brace({cmd("section")}), bracket({w("1")}), body({cmd("dospecials")})}),
                   cmd("renewcommand", {brace({cmd("section")}), body({startsection})})});
  // This must be an ASSERT, because the next line dereferences the signature it looks up.
  ASSERT_EQ(both.command("section"), (Args{{1, 0}}));
  // The first body has \dospecials and would make \section verbatim. The second definition leaves
  // the argument list {1, 0} alone but still replaces the body, and \@startsection changes no
  // character codes.
  EXPECT_FALSE(signature::command_signature(both.db, "section")->verbatim);

  // The same through \def.
  Signatures def({cmd("def"), cmd("section", {body({startsection})})});
  EXPECT_THAT(def.db.commands, IsEmpty());
}

// ------------------------------------------------------------- the walk

TEST(DocumentSignatures, DefinitionsInsideGroupsEnvironmentsAndOtherDefinitions) {
  // \newcommand{\outer}{\newcommand{\inner}{x}}
  Signatures nested({cmd("newcommand", {brace({cmd("outer")}),
                                        body({cmd("newcommand", {brace({cmd("inner")}), body()})})})});
  // The walk goes on into the body of a definition it has just recorded, so \inner is found as
  // well as \outer.
  EXPECT_THAT(nested.command_names(), UnorderedElementsAre("outer", "inner"));

  // {\def\a{x}} \begin{document}\newenvironment{a}{}{}\end{document}
  El environment = test::node(
      SyntaxKind::Environment,
      {test::node(SyntaxKind::Begin, {test::cw("begin"), test::node(SyntaxKind::EnvironmentName,
                                                                     {test::tok(SyntaxKind::LBrace, "{"), w("document"),
                                                                      test::tok(SyntaxKind::RBrace, "}")})}),
       test::node(SyntaxKind::Paragraph, {cmd("newenvironment", {brace({w("a")}), body(), body()})}),
       test::node(SyntaxKind::End, {test::cw("end"), test::node(SyntaxKind::EnvironmentName,
                                                                 {test::tok(SyntaxKind::LBrace, "{"), w("document"),
                                                                  test::tok(SyntaxKind::RBrace, "}")})})});
  // The items bring their own paragraph nodes, so false keeps tree_of from adding one around them.
  Signatures inside({test::node(SyntaxKind::Paragraph, {brace({cmd("def"), cmd("a", {body()})})}),
                     environment},
                    false);
  EXPECT_THAT(inside.command_names(), ElementsAre("a"));
  // The name a is used for a command and for an environment. Each map has its own entry, and
  // neither definition replaces the other.
  EXPECT_EQ(inside.environment("a"), kNone);  // commands and environments are apart
}

// The source maps are checked along with the signature maps, so a tree with ordinary commands only
// must leave no entry of either sort.
TEST(DocumentSignatures, ATreeWithoutDefinitionsGivesFourEmptyMaps) {
  Signatures s({cmd("section", {body({w("Intro")})}), sp(), w("text"), cmd("textbf", {body()})});
  EXPECT_THAT(s.db.commands, IsEmpty());
  EXPECT_THAT(s.db.environments, IsEmpty());
  EXPECT_THAT(s.db.command_sources, IsEmpty());
  EXPECT_THAT(s.db.environment_sources, IsEmpty());

  base::TreeView empty(test::tree_of({}, false));
  EXPECT_THAT(document_signatures(empty.root()).commands, IsEmpty());
}

TEST(DocumentSignatures, VerbatimLikeCommandsWithArgumentsAndEnvironments) {
  // \newcommand{\a}[1]{\b{#1}} \newcommand{\b}{\dospecials}
  // \newenvironment{code}{\a}{} \newenvironment{plain}{\relax}{}
  Signatures s({cmd("newcommand", {brace({cmd("a")}), bracket({w("1")}), body({cmd("b", {brace({hash(), w("1")})})})}),
                cmd("newcommand", {brace({cmd("b")}), body({cmd("dospecials")})}),
                cmd("newenvironment", {brace({w("code")}), body({cmd("a")}), body()}),
                cmd("newenvironment", {brace({w("plain")}), body({cmd("relax")}), body()})});
  const signature::CommandSignature* a = signature::command_signature(s.db, "a");
  const signature::CommandSignature* b = signature::command_signature(s.db, "b");
  ASSERT_TRUE(a && b);
  // \a holds no \dospecials itself but calls \b, which does. Since \b is defined after \a, this
  // can be settled only once all definitions are known, not while each one is read.
  EXPECT_TRUE(a->verbatim);
  EXPECT_EQ(args_of(a->args), (Args{{1, 0}}));
  EXPECT_FALSE(a->verbatim_delimited || a->rule || a->inline_ || a->sectioning);
  // The verbatim flag on a command needs an argument to apply to, so \b stays unflagged although
  // its body is what makes \a and code verbatim.
  EXPECT_FALSE(b->verbatim);  // no arguments

  const signature::EnvironmentSignature* code = signature::environment_signature(s.db, "code");
  const signature::EnvironmentSignature* plain = signature::environment_signature(s.db, "plain");
  ASSERT_TRUE(code && plain);
  // The chain is one step longer here: code uses \a, \a uses \b, and \b uses \dospecials. A
  // verbatim body excludes a prose body, so the two flags swap compared with plain.
  EXPECT_TRUE(code->verbatim_body);
  EXPECT_FALSE(code->prose_body);
  EXPECT_FALSE(plain->verbatim_body);
  EXPECT_TRUE(plain->prose_body);
}

TEST(DocumentSignatures, ARedefinitionWithAnOrdinaryBodyIsNotVerbatimLike) {
  Signatures s({cmd("newcommand", {brace({cmd("v")}), bracket({w("1")}), body({cmd("@makeother")})}),
                cmd("renewcommand", {brace({cmd("v")}), bracket({w("1")}), body({cmd("relax")})})});
  ASSERT_TRUE(signature::command_signature(s.db, "v"));
  // Only the last body counts: \@makeother from the first definition must not linger after
  // \renewcommand.
  EXPECT_FALSE(signature::command_signature(s.db, "v")->verbatim);
}

// A walk that called itself for each level would need a hundred thousand stack frames here, so the
// walk has to keep its position without recursion.
TEST(DocumentSignatures, DeeplyNestedGroupsDoNotExhaustTheStack) {
  constexpr int kDepth = 100'000;
  base::GreenBuilder builder;
  builder.start_node(syntax::raw(SyntaxKind::Root));
  // Each group is opened here and left open; the second loop closes them all. Every start_node
  // needs its finish_node, and the last call after that loop closes the root.
  for (int i = 0; i < kDepth; ++i) {
    builder.start_node(syntax::raw(SyntaxKind::BraceGroup));
    builder.token(syntax::raw(SyntaxKind::LBrace), "{");
  }
  // The definition sits in the innermost group as two siblings, \def and \deep with its body, so
  // it is found only if the walk gets to the bottom.
  test::build_into(builder, cmd("def"));
  test::build_into(builder, cmd("deep", {body({cmd("catcode"), w("`\\%=12")})}));
  for (int i = 0; i < kDepth; ++i) {
    builder.token(syntax::raw(SyntaxKind::RBrace), "}");
    builder.finish_node();
  }
  builder.finish_node();
  base::TreeView view(builder.finish());
  signature::SignatureDb db = document_signatures(view.root());
  EXPECT_EQ(signature::command_signature(db, "deep") != nullptr, true);
}

// Definitions nested in one another, from a parsed text: each level's body
// holds every level inside it.
TEST(DocumentSignatures, NestedDefinitionsFromText) {
  constexpr int kDepth = 200;
  // Builds kDepth definitions, each inside the body of the one before, with the given command in
  // the innermost body only.
  auto block = [](char family, const char* innermost) {
    std::string text;
    // Level 27 of family a is named \abb, since 27 / 26 is 1 and 27 % 26 is 1. The last level,
    // 199, is \ahr, so the two letters are enough to keep all names distinct.
    for (int i = 0; i < kDepth; ++i) {
      // Names are letters: the family, then the level in base 26.
      text += std::string("\\newcommand{\\") + family + static_cast<char>('a' + i / 26) +
              static_cast<char>('a' + i % 26) + "}[1]{";
    }
    text += innermost;
    // One closing brace for the body that each level has left open.
    text += std::string(kDepth, '}');
    return text + "\n";
  };
  // Every `a` level uses \v, which changes character codes; the `b` levels
  // use only \w, which does not.
  std::string text = "\\newcommand{\\v}{\\dospecials}\\newcommand{\\w}{\\relax}\n" +
                     block('a', "\\v") + block('b', "\\w");
  ParsedDocument document = parse_latex(text);
  base::TreeView view(document.root);
  signature::SignatureDb db = document_signatures(view.root());
  // 2 for \v and \w, plus 200 levels in each family, makes 402. A smaller number would mean that
  // levels were missed or that names collided.
  ASSERT_EQ(db.commands.size(), 2u + 2 * kDepth);
  int verbatim_a = 0;
  int verbatim_b = 0;
  for (const auto& [name, sig] : db.commands) {
    // Names that do not start with a are counted with the b family, \v and \w included. \v takes
    // no argument and so is not flagged, which lets the second count stay at 0.
    if (sig.verbatim) ++(name.view()[0] == 'a' ? verbatim_a : verbatim_b);
  }
  // The innermost \v lies within the body of each outer level too, so all 200 levels are
  // verbatim-like and not just the last one.
  EXPECT_EQ(verbatim_a, kDepth);
  EXPECT_EQ(verbatim_b, 0);
}

// The walk enters only the nodes around a backslash followed by a definer's
// name; it must still find every definer, wherever it sits among siblings,
// and none in a comment or a longer name.
TEST(DocumentSignatures, EveryDefinerAmongManySiblingsAndNoneInTokens) {
  // Holds lookalikes only: \def inside a comment, and \define and \defx, whose names merely begin
  // with def.
  std::string text = "% \\def\\incomment{x}\n\\define\\notone{x}\\defx\n";
  for (int i = 0; i < 40; ++i) text += "word \\relax{} ";  // many children before the next one
  text += "\\def\\first{x}";
  for (int i = 0; i < 3; ++i) text += " w";
  // Each definition here sits in the body of the one before, inside a plain group, so the walk
  // must go down through \second and \third to get to \fourth.
  text += "{\\newcommand{\\second}[2]{\\def\\third{\\gdef\\fourth{y}}}}";
  // These names begin with newcommand but are longer. The real definers on the next line come
  // after all forty, so the search must carry on past each false match.
  for (int i = 0; i < 40; ++i) text += "\\newcommandx ";
  text += "\\newenvironment{env}{}{}\\edef\\last{z}";
  ParsedDocument document = parse_latex(text);
  base::TreeView view(document.root);
  signature::SignatureDb db = document_signatures(view.root());
  std::vector<std::string> names;
  for (const auto& entry : db.commands) names.emplace_back(entry.first);
  // The exact set shows both that no definer was missed and that notone, incomment and the other
  // lookalikes were left out.
  EXPECT_THAT(names, UnorderedElementsAre("first", "second", "third", "fourth", "last"));
  EXPECT_NE(signature::environment_signature(db, "env"), nullptr);
  EXPECT_EQ(signature::command_signature(db, "second")->args.size(), 2u);
}

// Asked of a definer node inside a tree, the walk reads that node alone, with
// offsets from its own start.
TEST(DocumentSignatures, ASubtreeOfADefinerOnly) {
  ParsedDocument document =
      parse_latex("\\def\\before{x} text \\newcommand{\\outer}{\\def\\inner{\\dospecials}}\\def\\after{y}");
  base::TreeView view(document.root);
  std::optional<base::SyntaxNode> definer;
  base::for_each_node_preorder(view.root(), [&](base::SyntaxNode node) {
    // The empty check keeps the first match in preorder. Testing for a command node matters as
    // well, since a node of another kind could start with the same text.
    if (!definer && syntax::syntax_kind_from_raw(node.raw_kind()) == SyntaxKind::Command &&
        node.text().starts_with("\\newcommand")) {
      definer = node;
    }
  });
  ASSERT_TRUE(definer);
  // The definer starts well into the document, while its own text starts at 0. Mixing the two
  // kinds of offset would make the walk look in the wrong place and lose \inner.
  signature::SignatureDb db = document_signatures(*definer);
  std::vector<std::string> names;
  for (const auto& entry : db.commands) names.emplace_back(entry.first);
  // \before and \after are siblings of the definer and must not appear, while \inner lies within
  // it and must.
  EXPECT_THAT(names, UnorderedElementsAre("outer", "inner"));
}

// The shortcut that spares a text without definitions the walk of its tree
// must never miss one: every definition command, also glued to what follows
// it, is seen; texts that only resemble them are not.
TEST(MayHoldDefinitions, SeesEveryDefinitionCommand) {
  // Has to name each command that definition_kind accepts; a definer added there needs an entry
  // here too, or its detection goes untested.
  for (const char* name :
       {"newcommand", "renewcommand", "providecommand", "DeclareRobustCommand", "def", "edef",
        "gdef", "xdef", "newenvironment", "renewenvironment", "NewDocumentCommand",
        "RenewDocumentCommand", "ProvideDocumentCommand", "DeclareDocumentCommand",
        "NewDocumentEnvironment", "RenewDocumentEnvironment", "ProvideDocumentEnvironment",
        "DeclareDocumentEnvironment"}) {
    // The next command follows with no blank between, so the scan must end the name at the
    // backslash.
    std::string text = std::string("x \\") + name + "\\x{y}";
    EXPECT_TRUE(may_hold_definitions(text)) << text;
    // Here the name ends with the text, so the scan must accept it with no character after it.
    EXPECT_TRUE(may_hold_definitions(std::string("\\") + name)) << name;
  }
  // The near misses are a lone backslash, a definer's name without its backslash, the cut-off \de,
  // the capital in \Def, and a doubled backslash with no name.
  for (const char* text : {"", "\\", "plain text", "\\section{def} newcommand", "\\de", "\\Def",
                           "\\\\"}) {
    EXPECT_FALSE(may_hold_definitions(text)) << text;
  }
}

TEST(MayHoldDefinitions, ParseWithoutDefinitionsIsOnePass) {
  // A built-in verbatim command such as \path does not call for a second pass by itself. In the
  // next text \newcommand changes how \path is read, so the text has to be parsed again.
  EXPECT_EQ(parse_latex_traced("\\section{A} text \\path{a%b}", false, false).passes, 1);
  EXPECT_EQ(parse_latex_traced("\\newcommand{\\path}[1]{#1}\\path{a%b}", false, false).passes, 2);
}

}  // namespace
}  // namespace quorlix::semantic::define
