/*
 * Tests how the bodies of LaTeX definitions are scanned for the commands they use and for signs
 * that they change catcodes, and how those records then decide which commands and environments are
 * verbatim-like. The first tests run the scans on literal text, on a syntax tree and on
 * overlapping slices of one string. The later ones mostly build records by hand, ask about single
 * names, and then drain selections that answer for a whole map. Hand-made records point into two
 * global deques, so their lists and names stay valid until the program ends. The randomised tests
 * use the single-name question as the reference the selections must match.
 */
#include "semantic/define/verbatim_like.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "support/tree_notation.h"
#include "syntax/kind.h"

namespace quorlix::semantic::define {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Copies a list or set of names into owned strings, in the container's own order and with
// duplicates kept. The iterator-pair constructor converts each element explicitly, which
// string_view needs because it does not turn into std::string implicitly.
template <class Names>
std::vector<std::string> strings(const Names& names) {
  return {names.begin(), names.end()};
}

// ------------------------------------------------------------ body records

struct UsedCase {
  const char* body;
  // Expected names in the order they occur, repeats included, without their backslash.
  std::vector<std::string> names;
};

// A backslash followed by something other than an ASCII letter or `@` yields no name, and the next
// backslash is looked at afresh. So in `\\x` the first backslash gives nothing and the second
// gives `x`.
TEST(CommandsUsedIn, EveryBackslashStartsItsOwnSearch) {
  const UsedCase cases[] = {
      {"", {}},
      {"plain text", {}},
      {R"(\@makeother\ \\x\y)", {"@makeother", "x", "y"}},
      {R"(\\foo)", {"foo"}},
      {R"(\@ne)", {"@ne"}},
      {R"(\foo1)", {"foo"}},
      {R"(\% \{ \1)", {}},
      {R"(\foo\foo{\bar})", {"foo", "foo", "bar"}},
      {R"(\a_b:c)", {"a"}},          // `_` and `:` end the name
      {R"(\é\x)", {"x"}},            // only ASCII letters and `@`
      {"end\\", {}},                 // a backslash at the end names nothing
      // Names read sixteen bytes at a time: every letter and `@` go on, the
      // bytes next to them in ASCII (and their case-folded twins) stop.
      {R"(\abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@@[)",
       {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@@"}},
      {R"(\ABCDEFGHIJKLMNOP`abcdefghijklmnop)", {"ABCDEFGHIJKLMNOP"}},
      {R"(\abcdefghijklmnopq{abcdefghijklmnop)", {"abcdefghijklmnopq"}},
      {R"(\abcdefghijklmnopqr?abcdefghijklmnop)", {"abcdefghijklmnopqr"}},
      {R"(\abcdefghijklmnopqrs[abcdefghijklmnop)", {"abcdefghijklmnopqrs"}},
      {"\\abcdefghijklmnopqrst\xC3\xA9" "abcdefghijklmnop", {"abcdefghijklmnopqrst"}},
  };
  for (const UsedCase& c : cases) {
    EXPECT_EQ(strings(commands_used_in(c.body)), c.names) << c.body;
  }
}

struct CatcodeCase {
  const char* body;
  bool changes;
};

// In these cases `\@makeother`, `\@sanitize` and `\dospecials` each suffice alone, while
// `\catcode` counts only together with the bytes `12` somewhere in the body, before or after it.
// Hence `=14` gives false and `12pt` next to an unrelated `\catcode` gives true.
TEST(BodyChangesCatcodes, MarkersAreBytesAnywhereInTheBody) {
  const CatcodeCase cases[] = {
      {R"(\begingroup\catcode 37=12 \foo)", true},
      {R"(\catcode`\%=\active % 12 in a comment)", true},
      {R"(\hspace{12pt}\catcode`\^=7)", true},      // "12" of a dimension counts
      {R"(12 comes first, then \catcode)", true},
      {R"(\catcode`\%=14)", false},
      {R"(\@makeother\%)", true},
      {R"(\let\do\@makeother\dospecials)", true},
      {R"(\@sanitize)", true},
      {R"(\dospecials)", true},
      {R"(\makeother\Catcode 12)", false},          // exact, case-sensitive
      {R"(\@makeothe)", false},
      {"", false},
  };
  for (const CatcodeCase& c : cases) {
    EXPECT_EQ(body_changes_catcodes(c.body), c.changes) << c.body;
  }
}

TEST(RecordDefinitionBody, ReadsTheGroupSourceAndReplacesEarlierRecords) {
  // {\catcode`\%=12 \foo{x}}
  base::TreeView view(test::build_tree_from_notation(
      R"(Root(BraceGroup(LBrace"{" Command(ControlWord"\catcode" Word"`\%=12")
         Whitespace" " Command(ControlWord"\foo" BraceGroup(LBrace"{" Word"x" RBrace"}"))
         RBrace"}")))"));
  // The root's only child is the brace group, which is what the recorder takes as the body.
  base::SyntaxNode group = view.root().first_child();

  BodyIndex index;
  BodyMap bodies;
  // `\catcode` and the `12` sit in different tokens, so the flag can only come from the source of
  // the group as a whole. `\%` adds no name, which leaves `catcode` and `foo`.
  record_definition_body(index, bodies, "a", group);
  ASSERT_TRUE(bodies.contains("a"));
  EXPECT_TRUE(bodies.at("a").changes_catcodes);
  EXPECT_THAT(strings(bodies.at("a").used_commands), ElementsAre("catcode", "foo"));

  // A definition without a group still gets a record: the earlier entry for `a` is replaced by an
  // empty one, not erased, so the old flag and names cannot linger.
  record_definition_body(index, bodies, "a", std::nullopt);
  EXPECT_EQ(bodies.size(), 1u);
  EXPECT_FALSE(bodies.at("a").changes_catcodes);
  EXPECT_THAT(bodies.at("a").used_commands, IsEmpty());
}

// Bodies inside bodies: what each reads is what it would read of its own text
// alone, however the bodies nest and in whatever order they are read.
TEST(BodyIndex, NestedBodiesReadAsTheirOwnText) {
  const std::string text =
      "\\A{\\catcode\\x{\\@sanitize}1\\y{2}}\\B{\\dospecials\\z@}12{\\@makeother}\\catcode{\\ab";
  // Every slice between an opening brace and its closing one (or the end).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slices;
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    // Slices are half-open and leave the braces out: they start just after `{` and end at the
    // index of `}`. Every `}` in this text has a partner, so the stack is not empty when it is
    // popped.
    if (text[i] == '{') open.push_back(i + 1);
    if (text[i] == '}') {
      slices.emplace_back(open.back(), i);
      open.pop_back();
    }
  }
  // The last group, `{\ab`, is never closed, so its slice runs to the end of the text.
  for (std::uint32_t o : open) slices.emplace_back(o, static_cast<std::uint32_t>(text.size()));
  slices.emplace_back(0, static_cast<std::uint32_t>(text.size()));
  // An empty slice, which must give no names and no flag even though `\catcode` starts right at
  // its position.
  slices.emplace_back(3, 3);
  slices.emplace_back(3, 7);   // cuts \catcode short: reads as \cat
  // This slice is `atcode\x{\@sani`. It starts inside one name and stops inside another, so it
  // must read as `x` and `@sani` with no catcode change, though the full text around it holds both
  // markers.
  slices.emplace_back(5, 20);  // overlaps others

  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    // Each round reads the same slices in another order through a new index, so an outer body is
    // sometimes read before its inner ones and sometimes after. An answer that depended on earlier
    // reads would differ from the plain scan of the slice.
    std::shuffle(slices.begin(), slices.end(), rng);
    BodyIndex index;
    for (auto [start, end] : slices) {
      std::string_view body = std::string_view(text).substr(start, end - start);
      DefinitionBody read = index.read(text, start, end);
      EXPECT_EQ(strings(read.used_commands), strings(commands_used_in(body))) << body;
      EXPECT_EQ(read.changes_catcodes, body_changes_catcodes(body)) << body;
    }
  }
}

// ----------------------------------------------------------- the questions

// Used-command lists for hand-made records; they must outlive the records.
std::deque<std::vector<std::string_view>> g_lists;
// A deque leaves its elements in place when it grows at the end. A vector would move them, and a
// short string keeps its characters inside the object, so views of it would dangle.
std::deque<std::string> g_names;

// The flag is set by hand and not worked out from the names: listing `dospecials` does not set it,
// so callers pass true as well where they want a body that changes catcodes.
DefinitionBody body(std::vector<std::string_view> used, bool changes = false) {
  DefinitionBody b;
  b.used_commands = g_lists.emplace_back(std::move(used));
  b.changes_catcodes = changes;
  return b;
}

// Stores a temporary name for good and returns a view of the stored copy, so that the view may go
// into a used-command list.
std::string_view keep(std::string name) { return g_names.emplace_back(std::move(name)); }

// Asks with a new visited set each time. A set left over from an earlier question would make names
// it already holds answer false.
bool verbatim_like(std::string_view name, const BodyMap& bodies) {
  NameSet visited;
  return is_verbatim_like(name, bodies, visited);
}

// For `d` the search first takes `c`, whose two names have no record and lead nowhere, then `a`,
// which reaches `b` and its flag. A name without a record is never verbatim-like, not even the one
// asked about.
TEST(IsVerbatimLike, DirectThroughOtherCommandsAndNotThroughUndefinedOnes) {
  BodyMap bodies;
  bodies.emplace("a", body({"relax", "b"}));
  bodies.emplace("b", body({"dospecials"}, true));
  bodies.emplace("c", body({"undefined", "relax"}));
  bodies.emplace("d", body({"c", "a"}));
  EXPECT_TRUE(verbatim_like("b", bodies));
  EXPECT_TRUE(verbatim_like("a", bodies));
  EXPECT_TRUE(verbatim_like("d", bodies));  // the second used command decides
  EXPECT_FALSE(verbatim_like("c", bodies));
  EXPECT_FALSE(verbatim_like("undefined", bodies));
  EXPECT_FALSE(verbatim_like("a", BodyMap{}));
}

TEST(IsVerbatimLike, TheVisitedSetEndsCyclesAndIsSharedByAQuestion) {
  BodyMap bodies;
  bodies.emplace("a", body({"b"}));
  bodies.emplace("b", body({"a", "b"}));
  bodies.emplace("self", body({"self"}));
  EXPECT_FALSE(verbatim_like("a", bodies));
  EXPECT_FALSE(verbatim_like("self", bodies));

  // A name already examined answers false without being examined again.
  bodies.emplace("v", body({}, true));
  // The set records that a name was examined, not what the answer was, so `v` is true once and
  // false afterwards. Whoever shares a set between questions must therefore stop at the first
  // true.
  NameSet visited;
  EXPECT_TRUE(is_verbatim_like("v", bodies, visited));
  EXPECT_FALSE(is_verbatim_like("v", bodies, visited));
  // After a search that finds nothing, the set holds the starting name as well as those reached
  // from it.
  NameSet after_a;
  EXPECT_FALSE(is_verbatim_like("a", bodies, after_a));
  EXPECT_THAT(strings(after_a), UnorderedElementsAreArray({"a", "b"}));
}

// c0 uses c1 uses c2 ... ; a recursive search would need one stack frame per
// link.
BodyMap chain(std::size_t length, bool last_changes, bool closed) {
  BodyMap bodies;
  for (std::size_t i = 0; i < length; ++i) {
    // With length 3 the records are c0 to c2. An open chain ends in c2 using c3, which has no
    // record; a closed one ends in c2 using c0. Only the last record can carry the flag.
    std::string_view next = keep("c" + std::to_string(i + 1 == length && closed ? 0 : i + 1));
    bodies.emplace(keep("c" + std::to_string(i)), body({next}, last_changes && i + 1 == length));
  }
  return bodies;
}

TEST(IsVerbatimLike, LongChainsAndCyclesNeedNoDeepStack) {
  constexpr std::size_t kLength = 100'000;
  EXPECT_TRUE(verbatim_like("c0", chain(kLength, true, false)));
  EXPECT_FALSE(verbatim_like("c0", chain(kLength, false, false)));
  EXPECT_FALSE(verbatim_like("c0", chain(kLength, false, true)));
  // Starting inside the ring, the search has to travel from c5 to c99999 before it meets the flag.
  EXPECT_TRUE(verbatim_like("c5", chain(kLength, true, true)));
}

// ------------------------------------------------------------ the selections

signature::SignatureDb db_with(std::initializer_list<std::pair<const char*, int>> commands,
                               std::initializer_list<const char*> environments) {
  signature::SignatureDb db;
  for (auto [name, args] : commands) {
    signature::CommandSignature sig;
    // Only the number of arguments matters to these tests, so all specs are alike. Zero gives a
    // command that is known but takes no arguments.
    sig.args.assign(static_cast<std::size_t>(args), signature::ArgSpec{true, false, {}});
    db.commands.emplace(name, std::move(sig));
  }
  for (const char* name : environments) db.environments.emplace(name, signature::EnvironmentSignature{});
  return db;
}

std::vector<std::string> verbatim_commands(const signature::SignatureDb& db, const BodyMap& bodies) {
  std::vector<std::string> names;
  // The selection hands out one name per call until the result is empty, and each name is copied
  // at once. The map it was built from is also the one in which used commands are looked up.
  BodySelection selection(bodies);
  while (auto name = next_verbatim_command_definition(selection, db, bodies)) names.emplace_back(*name);
  return names;
}

std::vector<std::string> verbatim_environments(const signature::SignatureDb& db,
                                               const BodyMap& environment_bodies,
                                               const BodyMap& command_bodies) {
  std::vector<std::string> names;
  // Here the two maps differ: the entries to choose from are environments, while the names they
  // use are looked up among the commands.
  BodySelection selection(environment_bodies);
  while (auto name = next_verbatim_environment_definition(selection, db, command_bodies)) {
    names.emplace_back(*name);
  }
  return names;
}

TEST(VerbatimSelections, OnlyCommandsWithArgumentsAndDefinedEnvironments) {
  // \newcommand{\a}[1]{\b{#1}} \newcommand{\b}{\dospecials}, and \c, verbatim
  // by itself, that the database does not know.
  BodyMap commands;
  commands.emplace("a", body({"b"}));
  commands.emplace("b", body({"dospecials"}, true));
  commands.emplace("c", body({}, true));
  commands.emplace("plain", body({"relax"}));
  signature::SignatureDb db = db_with({{"a", 1}, {"b", 0}, {"plain", 2}},
                                      {"uses_a", "direct", "nested", "through_begin", "unknown"});
  // `b` changes catcodes but takes no argument, `c` is not in the database, and `plain` takes
  // arguments but reaches nothing verbatim. That leaves `a`, through `b`.
  EXPECT_THAT(verbatim_commands(db, commands), ElementsAre("a"));

  BodyMap environments;
  environments.emplace("uses_a", body({"relax", "a"}));
  environments.emplace("direct", body({"@makeother"}, true));
  environments.emplace("nested", body({"begin"}));  // \begin{other}: not through environments
  environments.emplace("unknown", body({"a"}));
  // Flagged itself, but absent from the database and therefore not selected. The reverse case is
  // `through_begin`, which the database knows but which has no body.
  environments.emplace("not_in_db", body({}, true));
  EXPECT_THAT(verbatim_environments(db, environments, commands),
              UnorderedElementsAreArray({"uses_a", "direct", "unknown"}));

  // A command named `begin` that is verbatim-like makes `\begin{other}` count.
  commands.emplace("begin", body({"b"}));
  // `begin` is not in the database, so it could not be selected as a command, yet it still passes
  // on what it gets from `b`. The database limits what is selected, not what is followed.
  EXPECT_THAT(verbatim_environments(db, environments, commands),
              UnorderedElementsAreArray({"uses_a", "direct", "unknown", "nested"}));
}

TEST(VerbatimSelections, AnswerAsTheQuestionsWouldOnLongChains) {
  constexpr std::size_t kLength = 100'000;
  // Asking separately for each name of the open chain would follow about 100,000 × 100,000 / 2, or
  // five billion, links. The selections have to reuse what they learn about shared successors to
  // finish in reasonable time.
  for (bool closed : {false, true}) {
    BodyMap bodies = chain(kLength, true, closed);
    signature::SignatureDb db;
    for (const auto& entry : bodies) {
      signature::CommandSignature sig;
      // One argument for every command, so the argument rule drops none and the count must equal
      // the chain length.
      sig.args.push_back(signature::ArgSpec{true, false, {}});
      db.commands.emplace(entry.first, std::move(sig));
    }
    EXPECT_EQ(verbatim_commands(db, bodies).size(), kLength) << closed;
    // Clears the only flag in the map. The links stay as they were, so every name must now come
    // out false, on the ring too.
    bodies.at(base::SmallString("c" + std::to_string(kLength - 1))).changes_catcodes = false;
    EXPECT_THAT(verbatim_commands(db, bodies), IsEmpty()) << closed;
  }
}

// The selections answer for every entry what the questions of the definition
// answer, on random graphs of definitions with cycles, shared successors and
// undefined names.
TEST(VerbatimSelections, AgreeWithTheQuestionsOnRandomDefinitions) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + static_cast<int>(rng() % 12);
    auto name = [&](unsigned i) { return "n" + std::to_string(i); };
    BodyMap commands;
    BodyMap environments;
    signature::SignatureDb db;
    for (int i = 0; i < n; ++i) {
      for (BodyMap* map : {&commands, &environments}) {
        if (rng() % 5 == 0) continue;
        std::vector<std::string_view> used;
        const unsigned uses = rng() % 4;
        // Indexes go up to n + 2, so the top three names never have a record. Repeats and a
        // definition that uses itself can also occur.
        for (unsigned k = 0; k < uses; ++k) used.push_back(keep(name(rng() % (n + 3))));
        map->emplace(name(static_cast<unsigned>(i)), body(std::move(used), rng() % 7 == 0));
      }
      if (rng() % 4 != 0) {
        signature::CommandSignature sig;
        sig.args.assign(rng() % 3, signature::ArgSpec{true, false, {}});
        db.commands.emplace(name(static_cast<unsigned>(i)), std::move(sig));
      }
      if (rng() % 4 != 0) db.environments.emplace(name(static_cast<unsigned>(i)), signature::EnvironmentSignature{});
    }

    std::vector<std::string> expected_commands;
    for (const auto& [key, b] : commands) {
      const auto* sig = base::find_ptr(db.commands, key.view());
      // The reference applies the rule entry by entry: known to the database, at least one
      // argument, and verbatim-like by its own question.
      if (sig != nullptr && !sig->args.empty() && verbatim_like(key, commands)) {
        expected_commands.emplace_back(key);
      }
    }
    std::vector<std::string> expected_environments;
    for (const auto& [key, b] : environments) {
      if (base::find_ptr(db.environments, key.view()) == nullptr) continue;
      bool yes = b.changes_catcodes;
      // One set serves all used commands of an environment. That is sound because the loop stops
      // at the first true, so names already in the set are known not to lead to a flag.
      NameSet visited;
      for (std::string_view used : b.used_commands) {
        if (yes) break;
        yes = is_verbatim_like(used, commands, visited);
      }
      if (yes) expected_environments.emplace_back(key);
    }
    // The order of selection is left open, but a name handed out twice or left out still fails the
    // match.
    EXPECT_THAT(verbatim_commands(db, commands), UnorderedElementsAreArray(expected_commands));
    EXPECT_THAT(verbatim_environments(db, environments, commands),
                UnorderedElementsAreArray(expected_environments));
  }
}

// The same on bodies read from one text, nested as the groups of a tree
// nest: the selections walk the nesting instead of every list.
TEST(VerbatimSelections, AgreeWithTheQuestionsOnNestedBodies) {
  std::mt19937 rng(11);
  int commands_found = 0;
  int environments_found = 0;
  // Braces are listed twice, so 4 of 11 picks are braces and groups nest often.
  const char* pieces[] = {"\\n0", "\\n1", "\\n2", "\\n3", "\\n4", "x", "\\dospecials", "{", "}", "{", "}"};
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    for (int k = 0, len = 5 + static_cast<int>(rng() % 40); k < len; ++k) {
      text += pieces[rng() % std::size(pieces)];
    }
    for (char& c : text) {
      if (c == 'n' && rng() % 2 == 0) c = 'm';  // two name families: \nk and \mk
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slices;
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{') open.push_back(i + 1);
      // A `}` with nothing open is skipped, and groups still open at the end give no slice, so
      // only complete groups become bodies.
      if (text[i] == '}' && !open.empty()) {
        slices.emplace_back(open.back(), i);
        open.pop_back();
      }
    }
    std::shuffle(slices.begin(), slices.end(), rng);

    BodyIndex index;
    BodyMap commands;
    BodyMap environments;
    signature::SignatureDb db;
    for (auto [start, end] : slices) {
      base::SmallString n(std::string(rng() % 2 ? "n" : "m") + std::to_string(rng() % 5));
      BodyMap& map = rng() % 3 == 0 ? environments : commands;
      // There are only ten names, so several slices often get the same one. The slice read last
      // wins, and the shuffle decides which that is.
      map.insert_or_assign(n, index.read(text, start, end));
      signature::CommandSignature sig;
      sig.args.assign(rng() % 2, signature::ArgSpec{true, false, {}});
      db.commands.insert_or_assign(n, std::move(sig));
      // Each name is entered in both tables whichever map its body went to, so the `at` lookup
      // below cannot throw.
      db.environments.insert_or_assign(n, signature::EnvironmentSignature{});
    }

    std::vector<std::string> expected_commands;
    for (const auto& [key, b] : commands) {
      if (!db.commands.at(key).args.empty() && verbatim_like(key, commands)) {
        expected_commands.emplace_back(key);
      }
    }
    std::vector<std::string> expected_environments;
    for (const auto& [key, b] : environments) {
      bool yes = b.changes_catcodes;
      NameSet visited;
      for (std::string_view used : b.used_commands) {
        if (yes) break;
        yes = is_verbatim_like(used, commands, visited);
      }
      if (yes) expected_environments.emplace_back(key);
    }
    EXPECT_THAT(verbatim_commands(db, commands), UnorderedElementsAreArray(expected_commands)) << text;
    EXPECT_THAT(verbatim_environments(db, environments, commands),
                UnorderedElementsAreArray(expected_environments))
        << text;
    // A round in which nothing is verbatim-like passes by comparing empty lists. The totals over
    // all rounds show that enough names were really selected.
    commands_found += static_cast<int>(expected_commands.size());
    environments_found += static_cast<int>(expected_environments.size());
  }
  // The texts give both answers often enough to mean something.
  EXPECT_GT(commands_found, 100);
  EXPECT_GT(environments_found, 100);
  EXPECT_GT(environments_found, 0);
}

}  // namespace
}  // namespace quorlix::semantic::define
