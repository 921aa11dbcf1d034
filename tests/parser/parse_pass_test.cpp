// The parse spine: replaying events into a tree, the error ranges of the
// grammar's error functions, and the checked conversion of raw kinds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parser/parse_pass.h"
#include "parser/parser_state.h"
#include "support/tree_notation.h"
#include "syntax/kind.h"

namespace quorlix::parser {
namespace {

using K = SyntaxKind;

// Exercises the steps from parse events to a syntax tree. Small helpers write events by hand,
// `cut` makes matching tokens, and `build_tree` replays the events over them, with the result
// compared as a rendered tree. Whole texts then go through `parse_pass`, which must keep every
// byte, and through `parse_pass_steps` followed by `write_tree`, which must give the same tree.
// The remaining tests set up a `ParserState` to check error ranges and convert raw numbers to
// syntax kinds.
ParseEvent start(K kind) { return {EventTag::Start, kind, 0, 0, 0}; }
// `K::Root` merely fills the kind slot. The leaf gets its kind from the token at `index`, as the
// rendered trees show.
ParseEvent token(std::uint32_t index) { return {EventTag::Token, K::Root, index, 0, 0}; }
// `from` and `to` are byte offsets inside the token, with `to` excluded: for `a+b`, 1 and 2 select
// the plus.
ParseEvent part(std::uint32_t index, std::uint32_t from, std::uint32_t to) {
  return {EventTag::TokenPart, K::Root, index, from, to};
}
ParseEvent finish() { return {EventTag::Finish, K::Root, 0, 0, 0}; }
// Leaves no trace in the tree, wherever it stands among the other events.
ParseEvent tombstone() { return {EventTag::Tombstone, K::Root, 0, 0, 0}; }

// Tokens over `text`, cut at the given lengths.
std::vector<Token> cut(std::string_view text, std::vector<std::pair<K, std::size_t>> pieces) {
  // The lengths are in bytes and have to add up to the text for the tokens to cover it.
  std::vector<Token> out;
  std::size_t at = 0;
  for (auto [kind, n] : pieces) {
    out.push_back(Token{text.substr(at, n), kind});
    at += n;
  }
  return out;
}

// The root is implied: no start or finish event stands for it, and an empty list still gives
// `Root()`. Between a start and its finish, events add children to that node. The nested case
// splits token 2 into three Word leaves and scatters tombstones between them.
TEST(BuildTree, ReplaysEventsUnderARoot) {
  constexpr std::string_view text = "\\x{a+b} c";
  std::vector<Token> tokens = cut(text, {{K::ControlWord, 2}, {K::LBrace, 1}, {K::Word, 3},
                                         {K::RBrace, 1}, {K::Whitespace, 1}, {K::Word, 1}});
  struct Case {
    const char* name;
    std::vector<ParseEvent> events;
    const char* tree;
  };
  const Case cases[] = {
      {"no events", {}, "Root()"},
      {"flat",
       {token(0), token(1), token(2), token(3), token(4), token(5)},
       R"(Root(ControlWord"\x" LBrace"{" Word"a+b" RBrace"}" Whitespace" " Word"c"))"},
      {"nested with token parts and tombstones",
       {tombstone(), start(K::Paragraph), start(K::Command), token(0), start(K::BraceGroup), token(1),
        part(2, 0, 1), part(2, 1, 2), tombstone(), part(2, 2, 3), token(3), finish(), finish(),
        token(4), token(5), finish()},
       R"(Root(Paragraph(Command(ControlWord"\x" BraceGroup(LBrace"{" Word"a" Word"+" Word"b" RBrace"}")) Whitespace" " Word"c")))"},
      {"empty node", {start(K::Paragraph), finish()}, "Root(Paragraph())"},
  };
  for (const Case& c : cases) {
    base::GreenRoot root = build_tree(text, tokens, c.events);
    EXPECT_EQ(test::render(root), c.tree) << c.name;
  }
}

TEST(BuildTree, TokenPartCutsAWordFromItsToken) {
  // The piece 1..2 of the token `a+b` at index 3.
  constexpr std::string_view text = "x ya+b";
  std::vector<Token> tokens =
      cut(text, {{K::Word, 1}, {K::Whitespace, 1}, {K::Word, 1}, {K::Word, 3}});
  // The token starts at byte 3 of the text, so its piece 1..2 is byte 4. The other tokens have no
  // event and do not appear in the tree.
  base::GreenRoot root = build_tree(text, tokens, std::vector<ParseEvent>{part(3, 1, 2)});
  EXPECT_EQ(test::render(root), R"(Root(Word"+"))");
  // Pieces of a multi-byte token fall on character boundaries: é and 中.
  constexpr std::string_view wide = "\xC3\xA9\xE4\xB8\xAD";
  std::vector<Token> one = cut(wide, {{K::Word, 5}});
  // The cuts fall at 2 and 5, after the two-byte and the three-byte character. The empty piece
  // 5..5 is allowed and still makes a leaf.
  root = build_tree(wide, one, std::vector<ParseEvent>{part(0, 0, 2), part(0, 2, 5), part(0, 5, 5)});
  EXPECT_EQ(test::render(root), "Root(Word\"\xC3\xA9\" Word\"\xE4\xB8\xAD\" Word\"\")");
}

TEST(BuildTreeDeathTest, BrokenEventListsAreFatal) {
  constexpr std::string_view text = "\xC3\xA9x";
  std::vector<Token> tokens = cut(text, {{K::Word, 3}});
  struct Case {
    const char* name;
    std::vector<ParseEvent> events;
    const char* message;
  };
  const Case cases[] = {
      {"token past the end", {token(1)}, "token event past the last token"},
      {"part past the end", {part(1, 0, 1)}, "token part event past the last token"},
      {"part reversed", {part(0, 2, 1)}, "token part outside its token"},
      {"part beyond the text", {part(0, 0, 4)}, "token part outside its token"},
      {"part inside a character", {part(0, 1, 3)}, "off a character boundary"},
      {"finish of the root", {finish()}, "finish event without an open node"},
      {"finish past the root", {start(K::Paragraph), finish(), finish()}, "finish event without an open node"},
      {"left open", {start(K::Paragraph), token(0)}, "parse events left nodes open"},
  };
  for (const Case& c : cases) {
    // The statement runs in a child process, so one fatal case does not keep the next from
    // running. The message is matched as a pattern against the error output.
    EXPECT_DEATH(build_tree(text, tokens, c.events), c.message) << c.name;
  }
}

TEST(ParsePass, EmptyTextGivesABareRoot) {
  VerbatimDefinitions none;
  ParsedDocument document = parse_pass("", none, false, false);
  EXPECT_TRUE(document.errors.empty());
  EXPECT_EQ(test::render(document.root), "Root()");
}

// Random texts are glued from pieces that open, close or switch modes, mostly without their
// partners, and parsed under the four mode combinations. However broken the input, no byte may be
// lost, added or moved.
TEST(ParsePass, TheTreeHoldsTheWholeTextForEveryInput) {
  const std::vector<std::string_view> pieces = {
      "\\", "\\begin{", "}", "{", "[", "]", "$", "$$", "\\[", "\\(", "%", "\n", "\r\n", "\r",
      " ", "\\verb", "|", "\\item", "^", "_", "&", "#", "~", "x", "\xC3\xA9", "\xF0\x9F\x98\x80",
      "\\end{document}", "\\ExplSyntaxOn", "\\ExplSyntaxOff", "@", "\\makeatletter"};
  std::mt19937 rng(7);
  VerbatimDefinitions none;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    // One draw sets the count, 0 to 39 pieces, so empty texts occur as well.
    for (std::size_t i = rng() % 40; i > 0; --i) text += pieces[rng() % pieces.size()];
    for (bool at_letter : {false, true}) {
      for (bool dtx : {false, true}) {
        ParsedDocument document = parse_pass(text, none, at_letter, dtx);
        // The text is checked twice: as the root reports it, and as collected from the node into
        // `joined`.
        ASSERT_EQ(document.root.text(), text);
        base::String joined;
        base::append_green_text(document.root.node(), joined);
        ASSERT_EQ(std::string_view(joined), text);
        for (const ParseError& e : document.errors) {
          // A range may be empty, for instance at the end of the text, but it must not run
          // backwards or past the end.
          ASSERT_LE(e.start, e.end);
          ASSERT_LE(e.end, text.size());
        }
      }
    }
  }
}

// The grammar sizes its step list ahead from the token count; texts with
// more steps per token than that grow it, and must come out as the tree the
// builder makes, with the counts the steps hold.
TEST(ParsePassSteps, TextsPastTheRoomMadeAheadGiveTheBuildersTree) {
  // One word, cut into a piece for every operator in math.
  const std::string word(300, '+');
  const std::string texts[] = {
      "$" + word + "$",
      "\\[" + word + "^{" + word + "}\\]",
      "a $" + word + "$ b\\begin{equation}" + word + "\\end{equation}\\par$y_{" + word + "}$",
  };
  VerbatimDefinitions none;
  for (const std::string& text : texts) {
    for (bool dtx : {false, true}) {
      PassSteps steps = parse_pass_steps(text, none, false, dtx);
      const std::size_t n = steps.tokens.size();
      // Makes sure the text really outgrows the room. With three tokens, as for the plain `$`
      // text, the limit is 6 + 0 + 16 = 22, and 300 operator pieces go far beyond it. A text that
      // stayed below would prove nothing about growing, so it fails.
      ASSERT_GT(steps.events.size(), n * 2 + n / 4 + 16) << text;
      std::size_t finishes = 0;
      std::size_t token_steps = 0;
      for (const ParseEvent& e : steps.events) {
        finishes += e.tag == EventTag::Finish;
        token_steps += e.tag == EventTag::Token || e.tag == EventTag::TokenPart;
      }
      // The extra one is the root, which has no finish event.
      EXPECT_EQ(steps.nodes, finishes + 1) << text;
      EXPECT_EQ(steps.token_steps, token_steps) << text;
      ParsedDocument document = parse_pass(text, none, false, dtx);
      EXPECT_EQ(test::render(write_tree(text, steps)), test::render(document.root)) << text;
    }
  }
}

TEST(ErrorRanges, CurrentTokenOrTheEndOfTheText) {
  constexpr std::string_view text = "hello world!";  // 12 bytes
  std::vector<Token> tokens = cut(text, {{K::Word, 5}, {K::Whitespace, 1}, {K::Word, 6}});
  VerbatimDefinitions none;
  ParserState state(tokens, none);
  // Holds one entry more than there are tokens; the last is the end of the text. The range for
  // `pos` runs from its entry to the next, 5 to 6 for the space. At `pos` 3 no token is left, and
  // the range is the empty 12..12.
  state.starts = {0, 5, 6, 12};
  state.pos = 1;
  push_error(state, "at the space");
  state.pos = 2;
  push_formatted_error(state, base::to_string("at the second word"));
  state.pos = 3;
  push_error(state, "at the end");
  // Takes its range from the arguments, although `pos` still points at the end.
  push_error_at(state, 2, 4, "chosen range");
  ASSERT_EQ(state.errors.size(), 4u);
  struct Expected {
    const char* message;
    std::uint32_t start, end;
  };
  const Expected expected[] = {
      {"at the space", 5, 6}, {"at the second word", 6, 12}, {"at the end", 12, 12}, {"chosen range", 2, 4}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string_view(state.errors[i].message), expected[i].message);
    EXPECT_EQ(state.errors[i].start, expected[i].start) << i;
    EXPECT_EQ(state.errors[i].end, expected[i].end) << i;
  }
}

TEST(ErrorRangesDeathTest, EndOfInputNeedsTheStarts) {
  VerbatimDefinitions none;
  ParserState state({}, none);
  // With no entries there is no end position to report, and this is fatal instead of yielding a
  // made-up range.
  EXPECT_DEATH(push_error(state, "x"), "starts is non-empty");
}

// The numbers 0 to 40 convert and come back unchanged, reserved ones too, and 41 is the first to
// be refused.
TEST(SyntaxKindFromRaw, AcceptsUpToTheRootReservedNumbersIncluded) {
  for (std::uint16_t raw_kind = 0; raw_kind <= 40; ++raw_kind) {
    EXPECT_EQ(syntax::raw(syntax::syntax_kind_from_raw(raw_kind)), raw_kind);
  }
  EXPECT_EQ(syntax::syntax_kind_from_raw(20), K::Reserved20);
  EXPECT_EQ(syntax::syntax_kind_from_raw(23), K::Reserved23);
  EXPECT_EQ(syntax::syntax_kind_from_raw(38), K::Reserved38);
  // The newline in the pattern pins the number's end, so a message with further digits would not
  // match.
  EXPECT_DEATH(syntax::syntax_kind_from_raw(41), "invalid SyntaxKind discriminant: 41\n");
  EXPECT_DEATH(syntax::syntax_kind_from_raw(65535), "invalid SyntaxKind discriminant: 65535\n");
}

TEST(SyntaxKinds, TriviaAreExactlyTheFiveKinds) {
  for (std::uint16_t raw_kind = 0; raw_kind <= 40; ++raw_kind) {
    K kind = syntax::syntax_kind_from_raw(raw_kind);
    // Written with raw numbers instead of names, so a kind that moves to another number is noticed
    // here.
    bool trivia = raw_kind == 12 || raw_kind == 13 || raw_kind == 14 || raw_kind == 18 || raw_kind == 19;
    EXPECT_EQ(syntax::is_trivia(kind), trivia) << raw_kind;
  }
}

}  // namespace
}  // namespace quorlix::parser
