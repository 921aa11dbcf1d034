// Trees and errors of the grammar, written from its rules: the entry loop
// and its junk, the entry header, the bodies of the four entry kinds, fields,
// values, brace groups and quoted strings, and every message at its range.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bib/grammar.h"
#include "bib/tree_builder.h"
#include "bib_generator.h"
#include "bib_support.h"

namespace quorlix::test {
namespace {

// A plain copy of a parse error that can be compared and printed. The range is in bytes with `end`
// excluded: an error on a one-byte token at 22 is 22..23, and one at the end of a 15-byte text is
// 15..15.
struct Error {
  std::string message;
  std::uint32_t start;
  std::uint32_t end;
  friend bool operator==(const Error&, const Error&) = default;
};

// gtest finds this operator by argument lookup and uses it when two error lists differ, so a
// failure reads like `"expected a value" 13..14` instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Error& e) {
  return os << '"' << e.message << "\" " << e.start << ".." << e.end;
}

// `errors` is compared in order as well as in content, so each case also fixes which of several
// errors is reported first.
struct Case {
  std::string text;
  std::string tree;
  std::vector<Error> errors;
};

// Checks one text in three ways. The rendered tree shows kinds and token texts but no offsets or
// lengths, so `check_bib_document` is needed to catch a tree that prints correctly while its
// ranges are wrong.
void expect_parse(const Case& c) {
  bib::ParsedBibDocument doc = bib::parse_bib(c.text);
  EXPECT_EQ(render_bib(doc.root), c.tree) << testing::PrintToString(c.text);
  std::vector<Error> errors;
  for (const ParseError& e : doc.errors) errors.push_back({std::string(e.message), e.start, e.end});
  EXPECT_EQ(errors, c.errors) << testing::PrintToString(c.text);
  EXPECT_EQ(check_bib_document(c.text, doc), "");
}

// Pieces of trees that recur.
const std::string kAt = "At\"@\"";
// These fragments carry no space at their ends; whoever joins them puts one space between
// siblings, as the renderer does. `kEq` is built from `kSp` and must stay below it, because
// globals of one file are initialized in order.
const std::string kSp = "Whitespace\" \"";
const std::string kEq = kSp + " Equals\"=\" " + kSp;
// This and the next two helpers cover a single `Word` token. Names made of digits lex as
// `Integer`, so those cases write the node out, as in `FieldName(Integer"2020")`.
std::string type(const std::string& word) { return "EntryType(Word\"" + word + "\")"; }
std::string key(const std::string& word) { return "EntryKey(Word\"" + word + "\")"; }
std::string name(const std::string& word) { return "FieldName(Word\"" + word + "\")"; }
// `inner` must not be empty: the two spaces around it would then meet, and the renderer writes
// only one between the braces.
std::string braces(const std::string& inner) { return "BraceGroup(LBrace\"{\" " + inner + " RBrace\"}\")"; }

// Blank tokens before any junk are children of the root. Once another token opens a `Junk` node,
// the blanks after it stay inside until an `@` or the end: in ` x } ` the first space is outside
// and the last one inside. A `%` starts no comment, it is an ordinary word of the junk.
TEST(BibGrammar, TopLevelTriviaAndJunk) {
  const Case cases[] = {
      {"", "Root()", {}},
      {"\n \r\n", "Root(Newline\"\\n\" Whitespace\" \" Newline\"\\r\\n\")", {}},
      {"% note\n@misc{k}",
       "Root(Junk(Word\"%\" " + kSp + " Word\"note\" Newline\"\\n\") Entry(" + kAt + " " + type("misc") +
           " LBrace\"{\" " + key("k") + " RBrace\"}\"))",
       {}},
      {" x } ", "Root(" + kSp + " Junk(Word\"x\" " + kSp + " RBrace\"}\" " + kSp + "))", {}},
  };
  for (const Case& c : cases) expect_parse(c);
}

// Commas are treated loosely: one may be missing after the key or be doubled without an error, but
// a missing one between two fields is reported at the second field's name, which is still parsed.
// In the case with parentheses the stray `}` at 21 becomes a field of its own, so the parser moves
// past it and still finds the `)`.
TEST(BibGrammar, EntriesAndFields) {
  // When a text ends early, the inner construct reports first: for the 15 bytes of `@misc{k, title
  // ` the missing `=` comes before the unterminated entry, both with the empty range 15..15.
  const Case cases[] = {
      {"@Article{key, author = {A and B}, year = 2020}",
       "Root(Entry(" + kAt + " " + type("Article") + " LBrace\"{\" " + key("key") + " Comma\",\" " + kSp +
           " Field(" + name("author") + " " + kEq + " Value(" +
           braces("Word\"A\" " + kSp + " Word\"and\" " + kSp + " Word\"B\"") + ")) Comma\",\" " + kSp +
           " Field(" + name("year") + " " + kEq + " Value(Literal(Integer\"2020\"))) RBrace\"}\"))",
       {}},
      // A run followed by `=` is a field name, not a key.
      {"@article{title = {X}}",
       "Root(Entry(" + kAt + " " + type("article") + " LBrace\"{\" Field(" + name("title") + " " + kEq +
           " Value(" + braces("Word\"X\"") + ")) RBrace\"}\"))",
       {}},
      {"@misc{2020 = x}",
       "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" Field(FieldName(Integer\"2020\") " + kEq +
           " Value(Literal(Word\"x\"))) RBrace\"}\"))",
       {}},
      // No comma is needed between the key and the first field.
      {"@article{key title = {X}}",
       "Root(Entry(" + kAt + " " + type("article") + " LBrace\"{\" " + key("key") + " " + kSp + " Field(" +
           name("title") + " " + kEq + " Value(" + braces("Word\"X\"") + ")) RBrace\"}\"))",
       {}},
      {"@article{key, a = {x} b = {y}}",
       "Root(Entry(" + kAt + " " + type("article") + " LBrace\"{\" " + key("key") + " Comma\",\" " + kSp +
           " Field(" + name("a") + " " + kEq + " Value(" + braces("Word\"x\"") + ")) " + kSp + " Field(" +
           name("b") + " " + kEq + " Value(" + braces("Word\"y\"") + ")) RBrace\"}\"))",
       {{"expected `,` between fields", 22, 23}}},
      {"@misc{k,,}",
       "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") +
           " Comma\",\" Comma\",\" RBrace\"}\"))",
       {}},
      // Header trivia, and parentheses as delimiters.
      {"@ \n misc {k}",
       "Root(Entry(" + kAt + " " + kSp + " Newline\"\\n\" " + kSp + " " + type("misc") + " " + kSp +
           " LBrace\"{\" " + key("k") + " RBrace\"}\"))",
       {}},
      {"@article(key, a = b, })",
       "Root(Entry(" + kAt + " " + type("article") + " LParen\"(\" " + key("key") + " Comma\",\" " + kSp +
           " Field(" + name("a") + " " + kEq + " Value(Literal(Word\"b\"))) Comma\",\" " + kSp +
           " Field(RBrace\"}\") RParen\")\"))",
       {{"expected a field name", 21, 22}}},
      {"@misc{k, title}",
       "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") + " Comma\",\" " + kSp +
           " Field(" + name("title") + ") RBrace\"}\"))",
       {{"expected `=` after the field name", 14, 15}}},
      {"@misc{k, title ",
       "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") + " Comma\",\" " + kSp +
           " Field(" + name("title") + " " + kSp + ")))",
       {{"expected `=` after the field name", 15, 15}, {"unterminated entry", 15, 15}}},
      // Kinds are chosen after ASCII lowercasing of the whole type word.
      {"@Strings{k}",
       "Root(Entry(" + kAt + " " + type("Strings") + " LBrace\"{\" " + key("k") + " RBrace\"}\"))", {}},
  };
  for (const Case& c : cases) expect_parse(c);
}

// A value is missing only if nothing stands where its first piece belongs. `a = }` and `a = # b`
// are errors at byte 13, and the second still gets its literal `b`, while a `#` with nothing after
// it is accepted. Even a missing value leaves an empty `Value` node in the tree.
TEST(BibGrammar, Values) {
  // The tree of the 13 bytes `@misc{k, a = `, which is why errors on the value start at 13. It
  // leaves the field, the entry and the root open, so each case has to close those three after its
  // `Value`.
  const std::string head = "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") +
                           " Comma\",\" " + kSp + " Field(" + name("a") + " " + kEq + " ";
  const std::string hash = kSp + " Hash\"#\" " + kSp;
  // Braces and quotes nest differently. In `"a}b"` the unmatched `}` is plain text of the string,
  // but in `"{"}"` the `{` opens a group, so the second quote belongs to the group and only the
  // third ends the string. Inside a brace group commas, parentheses, quotes and `@` have no
  // special meaning.
  const Case cases[] = {
      {"@misc{k, a = b # c # {d}}",
       head + "Value(Literal(Word\"b\") " + hash + " Literal(Word\"c\") " + hash + " " + braces("Word\"d\"") +
           ")) RBrace\"}\"))",
       {}},
      // A `#` right before the closer is accepted.
      {"@misc{k, a = 1 # }", head + "Value(Literal(Integer\"1\") " + hash + ")) RBrace\"}\"))", {}},
      {"@misc{k, a = 1 #", head + "Value(Literal(Integer\"1\") " + kSp + " Hash\"#\"))))",
       {{"unterminated entry", 16, 16}}},
      {"@misc{k, a = }", head + "Value()) RBrace\"}\"))", {{"expected a value", 13, 14}}},
      {"@misc{k, a = ", head + "Value())))", {{"expected a value", 13, 13}, {"unterminated entry", 13, 13}}},
      {"@misc{k, a = # b}", head + "Value(Hash\"#\" " + kSp + " Literal(Word\"b\"))) RBrace\"}\"))",
       {{"expected a value", 13, 14}}},
      {"@article{key, title = \"a}b\", x = 1}",
       "Root(Entry(" + kAt + " " + type("article") + " LBrace\"{\" " + key("key") + " Comma\",\" " + kSp +
           " Field(" + name("title") + " " + kEq +
           " Value(QuotedString(Quote\"\\\"\" Word\"a\" RBrace\"}\" Word\"b\" Quote\"\\\"\"))) Comma\",\" " + kSp +
           " Field(" + name("x") + " " + kEq + " Value(Literal(Integer\"1\"))) RBrace\"}\"))",
       {}},
      {"@misc{k, a = \"{\"}\"}",
       head + "Value(QuotedString(Quote\"\\\"\" " + braces("Quote\"\\\"\"") + " Quote\"\\\"\"))) RBrace\"}\"))",
       {}},
      {"@misc{k, a = {x, (y) \"z @w}}",
       head + "Value(" +
           braces("Word\"x\" Comma\",\" " + kSp + " LParen\"(\" Word\"y\" RParen\")\" " + kSp +
                  " Quote\"\\\"\" Word\"z\" " + kSp + " At\"@\" Word\"w\"") +
           ")) RBrace\"}\"))",
       {}},
  };
  for (const Case& c : cases) expect_parse(c);
}

// `@string` takes one definition. In `@string{a = 1, b = 2}` the comma at 13 stands where the
// closer should be, so the entry ends before it and the rest, final brace included, becomes junk.
// An empty `@string{}` or `@preamble()` is accepted without an error.
TEST(BibGrammar, StringPreambleAndComment) {
  // In `@string{ = x}` one token causes two errors at 9..10: there is no name, and then it is not
  // the closer either. A comment in parentheses ends at `)`, so the `}` and `@` in
  // `@Comment(a}b@)` are just its content.
  const Case cases[] = {
      {"@STRING{ Foo = \"x\" # bar }",
       "Root(StringEntry(" + kAt + " " + type("STRING") + " LBrace\"{\" " + kSp + " Field(" + name("Foo") +
           " " + kEq + " Value(QuotedString(Quote\"\\\"\" Word\"x\" Quote\"\\\"\") " + kSp + " Hash\"#\" " +
           kSp + " Literal(Word\"bar\"))) " + kSp + " RBrace\"}\"))",
       {}},
      {"@string{}", "Root(StringEntry(" + kAt + " " + type("string") + " LBrace\"{\" RBrace\"}\"))", {}},
      {"@string{a = 1, b = 2}",
       "Root(StringEntry(" + kAt + " " + type("string") + " LBrace\"{\" Field(" + name("a") + " " + kEq +
           " Value(Literal(Integer\"1\")))) Junk(Comma\",\" " + kSp + " Word\"b\" " + kEq +
           " Integer\"2\" RBrace\"}\"))",
       {{"expected the closing delimiter", 13, 14}}},
      {"@string{ = x}",
       "Root(StringEntry(" + kAt + " " + type("string") + " LBrace\"{\" " + kSp +
           ") Junk(Equals\"=\" " + kSp + " Word\"x\" RBrace\"}\"))",
       {{"expected `name = value` in @string", 9, 10}, {"expected the closing delimiter", 9, 10}}},
      {"@preamble{ \"a\" # }",
       "Root(PreambleEntry(" + kAt + " " + type("preamble") + " LBrace\"{\" " + kSp +
           " Value(QuotedString(Quote\"\\\"\" Word\"a\" Quote\"\\\"\") " + kSp + " Hash\"#\" " + kSp +
           ") RBrace\"}\"))",
       {}},
      {"@preamble()", "Root(PreambleEntry(" + kAt + " " + type("preamble") + " LParen\"(\" RParen\")\"))", {}},
      {"@comment{ a {b} } c }",
       "Root(CommentEntry(" + kAt + " " + type("comment") + " LBrace\"{\" " + kSp + " Word\"a\" " + kSp + " " +
           braces("Word\"b\"") + " " + kSp + " RBrace\"}\") " + kSp + " Junk(Word\"c\" " + kSp +
           " RBrace\"}\"))",
       {}},
      {"@Comment(a}b@)",
       "Root(CommentEntry(" + kAt + " " + type("Comment") +
           " LParen\"(\" Word\"a\" RBrace\"}\" Word\"b\" At\"@\" RParen\")\"))",
       {}},
      {"@comment{x", "Root(CommentEntry(" + kAt + " " + type("comment") + " LBrace\"{\" Word\"x\"))",
       {{"unterminated @comment", 10, 10}}},
      {"@comment{{x", "Root(CommentEntry(" + kAt + " " + type("comment") + " LBrace\"{\" BraceGroup(LBrace\"{\" Word\"x\")))",
       {{"unterminated `{`", 11, 11}, {"unterminated @comment", 11, 11}}},
  };
  for (const Case& c : cases) expect_parse(c);
}

// After a broken header the entry keeps what it has and leaves the unexpected token alone. That
// token then starts junk, or a new entry if it is an `@`, so `@@a{k}` loses only its first `@`.
// The error covers the whole unexpected token, 1..5 for `2020`.
TEST(BibGrammar, BrokenHeadersAndEnds) {
  // Each open construct reports its own end, innermost first: `{{x` gives two brace errors and
  // then the entry's, all at 16..16. An `@` between fields also ends an entry, as at byte 25 of
  // the `@book` case, so one missing brace does not swallow the next entry.
  const Case cases[] = {
      {"@", "Root(Entry(" + kAt + "))", {{"expected an entry type after `@`", 1, 1}}},
      {"@{x}", "Root(Entry(" + kAt + ") Junk(LBrace\"{\" Word\"x\" RBrace\"}\"))",
       {{"expected an entry type after `@`", 1, 2}}},
      {"@2020{k}", "Root(Entry(" + kAt + ") Junk(Integer\"2020\" LBrace\"{\" Word\"k\" RBrace\"}\"))",
       {{"expected an entry type after `@`", 1, 5}}},
      {"@@a{k}",
       "Root(Entry(" + kAt + ") Entry(" + kAt + " " + type("a") + " LBrace\"{\" " + key("k") + " RBrace\"}\"))",
       {{"expected an entry type after `@`", 1, 2}}},
      {"@article", "Root(Entry(" + kAt + " " + type("article") + "))",
       {{"expected `{` or `(` after the entry type", 8, 8}}},
      {"@misc k", "Root(Entry(" + kAt + " " + type("misc") + " " + kSp + ") Junk(Word\"k\"))",
       {{"expected `{` or `(` after the entry type", 6, 7}}},
      {"@misc{k", "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") + "))",
       {{"unterminated entry", 7, 7}}},
      {"@article{key, title = {abc",
       "Root(Entry(" + kAt + " " + type("article") + " LBrace\"{\" " + key("key") + " Comma\",\" " + kSp +
           " Field(" + name("title") + " " + kEq + " Value(BraceGroup(LBrace\"{\" Word\"abc\")))))",
       {{"unterminated `{`", 26, 26}, {"unterminated entry", 26, 26}}},
      {"@misc{k, a = {{x",
       "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") + " Comma\",\" " + kSp +
           " Field(" + name("a") + " " + kEq +
           " Value(BraceGroup(LBrace\"{\" BraceGroup(LBrace\"{\" Word\"x\"))))))",
       {{"unterminated `{`", 16, 16}, {"unterminated `{`", 16, 16}, {"unterminated entry", 16, 16}}},
      {"@misc{k, title = \"ab",
       "Root(Entry(" + kAt + " " + type("misc") + " LBrace\"{\" " + key("k") + " Comma\",\" " + kSp +
           " Field(" + name("title") + " " + kEq + " Value(QuotedString(Quote\"\\\"\" Word\"ab\")))))",
       {{"unterminated `\"`", 20, 20}, {"unterminated entry", 20, 20}}},
      {"@article{key, note = {x} @book{k2}",
       "Root(Entry(" + kAt + " " + type("article") + " LBrace\"{\" " + key("key") + " Comma\",\" " + kSp +
           " Field(" + name("note") + " " + kEq + " Value(" + braces("Word\"x\"") + ")) " + kSp +
           ") Entry(" + kAt + " " + type("book") + " LBrace\"{\" " + key("k2") + " RBrace\"}\"))",
       {{"unterminated entry", 25, 26}}},
      {"@string{a = 1",
       "Root(StringEntry(" + kAt + " " + type("string") + " LBrace\"{\" Field(" + name("a") + " " + kEq +
           " Value(Literal(Integer\"1\")))))",
       {{"unterminated entry", 13, 13}}},
  };
  for (const Case& c : cases) expect_parse(c);
}

// Runs the grammar without a tree builder and looks at its raw events. A tree can reproduce its
// text only if every token, blanks included, is emitted exactly once and in order.
TEST(BibGrammar, EventsBalanceAndTokensComeInOrder) {
  const std::string text = "@misc{k, a = {{x} # \"y\"}, b = c}\n@string{s = 1} junk @comment{{}}";
  base::Vec<bib::BibToken> tokens = bib::lex_bib(text);
  bib::BibParserState state(text, tokens);
  bib::bib_entries(state);
  std::uint32_t next_token = 0;
  int open = 0;
  for (const bib::BibParseEvent& e : state.events) {
    switch (e.tag) {
      case bib::BibEventTag::Start: ++open; break;
      // The macro compares the count before lowering it: with one node open it sees 1, passes and
      // leaves 0, while a finish with nothing open sees 0 and fails.
      case bib::BibEventTag::Finish: ASSERT_GT(open--, 0); break;
      case bib::BibEventTag::Token: ASSERT_EQ(e.token, next_token++); break;
    }
  }
  EXPECT_EQ(open, 0);
  // The loop proves only that the tokens seen came in order from 0. This check catches a grammar
  // that stops early and drops the last ones.
  EXPECT_EQ(next_token, tokens.size());
}

// parse_bib builds its tree while the grammar runs; replaying the grammar's
// events must give the same tree and the same errors. The texts repeat
// tokens of one byte, of 2 to 16 bytes and longer ones, which the builder
// shares in three different ways, so every token must still hold the text
// at its own place; some texts end inside constructs.
TEST(BibTreeBuilder, DirectBuildAgreesWithEvents) {
  // The repeated words have 2, 8, 9, 16 and 17 bytes, so both sides of the 16-byte limit are
  // covered, and each occurs again in the second entry. `2020` comes back as key, field name,
  // literal and group content. The last text nests 300000 groups, which also rules out a parser or
  // renderer that recurses per level.
  std::vector<std::string> texts = {
      "",
      "@@@ x @",
      "@misc{k, a = ab # abcdefgh # abcdefghi # abcdefghijklmnop # abcdefghijklmnopq}\n"
      "@misc{k, a = ab # abcdefgh # abcdefghi # abcdefghijklmnop # abcdefghijklmnopq}",
      "@string{s = 2020} @book{2020, year = 2020, t = {2020 {2020}}, n = \"2020\"",
      "@comment{ {x} ) @misc(k, a = {",
      BibGenerator(7).bibliography(20000),
      // A tree of several times the usual bytes per byte, written in more
      // than one block.
      "@misc{k, a = " + std::string(300000, '{') + "x",
  };
  for (const std::string& text : texts) {
    bib::ParsedBibDocument doc = bib::parse_bib(text);
    base::Vec<bib::BibToken> tokens = bib::lex_bib(text);
    bib::BibParserState state(text, tokens);
    bib::bib_entries(state);
    EXPECT_EQ(render_bib(bib::build_bib_tree(text, tokens, state.events)), render_bib(doc.root))
        << testing::PrintToString(text.substr(0, 80));
    EXPECT_EQ(check_bib_document(text, doc), "");
    // This must stop the test on a mismatch, because the loop below indexes both lists with the
    // same `i`.
    ASSERT_EQ(state.errors.size(), doc.errors.size());
    for (std::size_t i = 0; i < doc.errors.size(); ++i) {
      EXPECT_EQ(std::string_view(doc.errors[i].message), state.errors[i].message);
      EXPECT_EQ(doc.errors[i].start, state.errors[i].start);
      EXPECT_EQ(doc.errors[i].end, state.errors[i].end);
    }
  }
}

// The tree holds its own copy of the text: the caller's may go.
TEST(BibGrammar, TheTreeOutlivesItsText) {
  // The text lives on the heap so that it can be destroyed while the document is still in use.
  auto text = std::make_unique<std::string>("@book{key, title = {T}, year = 2020}\n% x\n");
  const std::string copy = *text;
  // The expected rendering comes from a separate parse made while the text is still intact, so
  // `doc` itself is first read after its source is gone.
  const std::string rendered = render_bib(bib::parse_bib(*text).root);
  bib::ParsedBibDocument doc = bib::parse_bib(*text);
  // Overwriting before freeing makes a leftover view visible: freed memory often keeps its old
  // bytes, and a tree that still pointed there could otherwise pass.
  std::fill(text->begin(), text->end(), '#');
  text.reset();
  EXPECT_EQ(doc.root.text(), copy);
  EXPECT_EQ(render_bib(doc.root), rendered);
  EXPECT_EQ(check_bib_document(copy, doc), "");
}

// A hostile text has an error per byte: the errors of one fixed text share
// its buffer instead of holding a copy each, and each keeps its own text.
TEST(BibGrammar, RepeatedMessagesShareOneBuffer) {
  // Three of the `@` signs lack a type: the first two are followed by another `@`, and the one
  // after `x` by a space and an `@`. The others give different messages, for `x` without an
  // opening delimiter and for the unterminated `@y{`.
  const std::string text = "@@@x@ @y{";
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  // Pointers into `doc.errors`, valid because `doc` is neither changed nor destroyed before they
  // are used.
  std::vector<const ParseError*> at_errors;
  bool other_message = false;
  for (const ParseError& e : doc.errors) {
    if (std::string_view(e.message) == "expected an entry type after `@`") {
      at_errors.push_back(&e);
    } else {
      other_message = true;
    }
  }
  // Needs at least three to compare, and stops here otherwise, since `at_errors[0]` is read below.
  ASSERT_GE(at_errors.size(), 3u);
  EXPECT_TRUE(other_message);
  for (const ParseError* e : at_errors) {
    // An inline string keeps its bytes inside its own object, so two of them can never have the
    // same address. Equal `data()` pointers therefore mean one shared buffer.
    EXPECT_FALSE(e->message.is_inline());
    EXPECT_EQ(e->message.data(), at_errors[0]->message.data());
  }
}

// Each call must end the process, so gtest runs it in a child process and matches the message
// against what that child writes to stderr.
TEST(BibTreeBuilder, RefusesBrokenEvents) {
  const std::string text = "a";
  base::Vec<bib::BibToken> tokens = bib::lex_bib(text);
  using bib::BibEventTag;
  using bib::BibSyntaxKind;
  // The text `a` lexes to a single token with index 0, so index 1 is the first one out of range.
  const bib::BibParseEvent past[] = {{BibEventTag::Token, BibSyntaxKind::Root, 1}};
  EXPECT_DEATH(bib::build_bib_tree(text, tokens, past), "token event past the last token");
  // The token event is valid here, so only the finish can fail. It shows that tokens may stand
  // directly under the root and that the root does not count as an open node.
  const bib::BibParseEvent extra_finish[] = {{BibEventTag::Token, BibSyntaxKind::Root, 0},
                                             {BibEventTag::Finish, BibSyntaxKind::Root, 0}};
  EXPECT_DEATH(bib::build_bib_tree(text, tokens, extra_finish), "finish event without an open node");
  // This can be noticed only after the last event, since a node still open in the middle of the
  // list is normal.
  const bib::BibParseEvent left_open[] = {{BibEventTag::Start, BibSyntaxKind::Junk, 0},
                                          {BibEventTag::Token, BibSyntaxKind::Root, 0}};
  EXPECT_DEATH(bib::build_bib_tree(text, tokens, left_open), "parse events left nodes open");
}

}  // namespace
}  // namespace quorlix::test
