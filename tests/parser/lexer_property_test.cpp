// Rules that hold for every input: the tokens' texts join to the text, no
// token is empty, every kind is a token kind, on valid UTF-8 no token ends
// inside a character, and the offsets found while lexing are the tokens'. Checked on generated texts under every option
// combination, with and without verbatim definitions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "base/text.h"
#include "parser/lexer.h"
#include "parser/parser_state.h"
#include "support/reference/parser/lexer.h"
#include "support/tree_notation.h"

namespace quorlix::parser {
namespace {

// Snippets that reach every mode of the lexer, whole characters of several
// scripts and every kind of line end.
constexpr std::string_view kSnippets[] = {
    "a", "Zz", "12", " ", "\t", "\n", "\r", "\r\n", "\f", "\v", "\\", "{", "}", "[", "]", "$", "&",
    "#", "^", "_", ":", "~", "%", "@", "*", "|", "!", "+", "`", "\xC3\xA9", "\xC5\x93",
    "\xE4\xB8\xAD", "\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88", "\xC2\xA0", "\xE3\x80\x80",
    "\\verb", "\\verb*", "\\begin{", "\\end{", "verbatim}", "lstlisting}", "macro}", "myenv}",
    "\\myverb", "\\path", "\\url", "\\lstinline", "\\begin{verbatim}", "\\end{verbatim}",
    "%    \\begin{macrocode}", "%    \\end{macrocode}", "%<*driver>", "%<", "^^A", "\\catcode`",
    "\\left", "\\right", "\\string", "\\def", "\\newcommand", "\\makeatletter", "\\makeatother",
    "\\ExplSyntaxOn", "\\ExplSyntaxOff", "\\MakeShortVerb{\\+}", "\\DeleteShortVerb\\|",
    "\\MakeShortVerb\\\xE4\xB8\xAD", "\\documentclass{ltxdoc}", "\\@foo", "\\foo_bar:n",
};

std::string mixed_text(std::mt19937& rng, std::size_t count) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kSnippets) - 1);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kSnippets[pick(rng)];
  return out;
}

// Bytes drawn mostly from the lexer's special characters, with stray UTF-8
// lead and continuation bytes that make the text invalid.
std::string byte_text(std::mt19937& rng, std::size_t length) {
  constexpr std::string_view kBytes = "\\{}[]%|`^_:@*! \t\n\rab\x80\xBF\xC3\xE4\xF0\xFF";
  std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += kBytes[pick(rng)];
  return out;
}

VerbatimDefinitions sample_definitions() {
  using signature::ArgSpec;
  VerbatimDefinitions d;
  d.commands.emplace("myverb", VerbatimDefinitions::ArgList{ArgSpec{false, true}, ArgSpec{true, false}});
  d.commands.emplace("path", VerbatimDefinitions::ArgList{});
  d.environments.emplace("myenv", VerbatimDefinitions::ArgList{ArgSpec{false, true}});
  d.overridden_commands.emplace("url");
  return d;
}

void check_tokens(std::string_view text, bool valid_utf8, const VerbatimDefinitions& definitions) {
  for (bool at_letter : {false, true}) {
    for (bool dtx : {false, true}) {
      base::Vec<Token> tokens = lex(text, definitions, at_letter, dtx);
      std::size_t offset = 0;
      for (const Token& t : tokens) {
        ASSERT_FALSE(t.text().empty()) << test::escape_token_text(text);
        ASSERT_TRUE(syntax::is_token_kind(t.kind));
        // Views into the text itself, back to back.
        ASSERT_EQ(t.text().data(), text.data() + offset) << test::escape_token_text(text);
        offset += t.text().size();
        if (valid_utf8) {
          ASSERT_TRUE(base::is_utf8_boundary(text, offset)) << test::escape_token_text(text);
        }
      }
      ASSERT_EQ(offset, text.size()) << test::escape_token_text(text);

      // The offsets and expl3 switches found while lexing are the ones a
      // walk over the finished tokens finds.
      LexedText lexed = lex_with_offsets(text, definitions, at_letter, dtx);
      ASSERT_EQ(lexed.tokens.size(), tokens.size());
      ParserState state(lexed.tokens, definitions);
      prepare_parser_state(state);
      ASSERT_EQ(lexed.starts, state.starts) << test::escape_token_text(text);
      ASSERT_EQ(lexed.expl_switches.size(), state.expl_switches.size());
      for (std::size_t i = 0; i < state.expl_switches.size(); ++i) {
        ASSERT_EQ(lexed.expl_switches[i].token, state.expl_switches[i].token);
        ASSERT_EQ(lexed.expl_switches[i].on, state.expl_switches[i].on);
      }
    }
  }
}

// The tokens of `text` with no document definitions, under every option
// set, kind by kind and text by text as the reference lexer cuts them.
void expect_reference_tokens(const std::string& text) {
  const VerbatimDefinitions none;
  const reference::parser::VerbatimDefinitions reference_none;
  for (bool at_letter : {false, true}) {
    for (bool dtx : {false, true}) {
      const base::Vec<Token> tokens = lex(text, none, at_letter, dtx);
      const auto expected = reference::parser::lex(text, reference_none, at_letter, dtx);
      ASSERT_EQ(tokens.size(), expected.size()) << test::escape_token_text(text);
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        ASSERT_EQ(tokens[i].kind, expected[i].kind) << test::escape_token_text(text) << " token " << i;
        ASSERT_EQ(tokens[i].text(), expected[i].text()) << test::escape_token_text(text) << " token " << i;
      }
    }
  }
}

TEST(LexerProperty, TokensJoinToTheTextForMixedScripts) {
  std::mt19937 rng(20240601);
  const VerbatimDefinitions none;
  const VerbatimDefinitions some = sample_definitions();
  for (int round = 0; round < 3000; ++round) {
    std::string text = mixed_text(rng, 1 + round % 40);
    ASSERT_EQ(base::find_invalid_utf8(text), std::string_view::npos);
    check_tokens(text, true, round % 2 == 0 ? none : some);
  }
}

TEST(LexerProperty, TokensJoinToTheTextForArbitraryBytes) {
  std::mt19937 rng(7);
  const VerbatimDefinitions some = sample_definitions();
  for (int round = 0; round < 3000; ++round) {
    check_tokens(byte_text(rng, 1 + round % 64), false, some);
  }
}

// The lexer picks the scan of a token from a byte table rebuilt whenever the
// modes change; it must cut every text exactly as the reference lexer kept
// in the tests, also when a short-verbatim character is a byte that starts
// tokens of its own (a backslash, a brace, a comment, a caret, a backquote)
// and around the expl3 switches that change what `_` and `:` are.
TEST(LexerProperty, TokensAsTheReferenceLexerCutsThem) {
  constexpr std::string_view kModeSnippets[] = {
      "\\MakeShortVerb\\\\", "\\MakeShortVerb\\{", "\\MakeShortVerb\\}", "\\MakeShortVerb\\%",
      "\\MakeShortVerb\\^", "\\MakeShortVerb\\`", "\\MakeShortVerb\\_", "\\MakeShortVerb\\ ",
      "\\MakeShortVerb\\$", "\\DeleteShortVerb\\\\", "\\DeleteShortVerb\\{", "\\DeleteShortVerb\\%",
      "\\ExplSyntaxOn", "\\ExplSyntaxOff", "\\catcode`", "\\left", "\\right", "\\string",
      "\\def", "\\verb", "\\x", "\\", "{", "}", "%", "^", "^^A", "`", "_", ":", "$", " ", "\t", "\n",
      "%<*a>", "a", "b_c:n", "\xC2\xA7", "|"};
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kModeSnippets) - 1);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int i = 1 + round % 48; i > 0; --i) text += kModeSnippets[pick(rng)];
    expect_reference_tokens(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The control words that set context bits are told from the others by one
// comparison of the whole name; every such name and a lookalike that shares
// its length and its first and last letter, before each text whose cut
// depends on those bits, near the end of the text and far from it, are cut
// as the reference lexer cuts them.
TEST(LexerProperty, ContextWordsAsTheReferenceLexerCutsThem) {
  constexpr std::string_view kNames[] = {
      "def", "edef", "gdef", "xdef", "let", "newcommand", "renewcommand", "providecommand",
      "DeclareRobustCommand", "NewDocumentCommand", "RenewDocumentCommand",
      "ProvideDocumentCommand", "DeclareDocumentCommand", "string", "meaning", "show", "noexpand",
      "expandafter", "the", "char", "ifnum", "ifodd", "ifdim", "number", "lccode", "uccode",
      "sfcode", "catcode", "delcode", "mathcode", "numexpr", "dimexpr", "romannumeral", "left",
      "right"};
  constexpr std::string_view kAfter[] = {"`ab",   "`\\%x", "\\url{a}", "\\path|a|",
                                         "|a| b", "(ab",   "{`ab"};
  constexpr std::string_view kTails[] = {"", " and some more words after it"};
  for (std::string_view name : kNames) {
    std::string lookalike(name);
    lookalike[1] = lookalike[1] == 'e' ? 'o' : 'e';
    for (const std::string& word : {std::string(name), lookalike}) {
      for (std::string_view after : kAfter) {
        for (std::string_view tail : kTails) {
          for (std::string_view before : {"", "\\MakeShortVerb\\| "}) {
            std::string text(before);
            text += "\\" + word;
            text += after;
            text += tail;
            expect_reference_tokens(text);
            if (::testing::Test::HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// Words and names are scanned sixteen bytes at a time against a wider set
// of bytes than the ones that end them; long words full of the bytes in that
// set that do not end a word (`!`, `"`, `|`, control characters, DEL, `_` in
// expl3 syntax) must still end where the reference lexer ends them, also
// when they run up to the end of the text at any offset, and with
// short-verbatim characters inside and outside that set, one or several,
// ASCII or not.
TEST(LexerProperty, LongWordsAsTheReferenceLexerCutsThem) {
  constexpr std::string_view kInside[] = {"!", "\"", "|", "\x01", "\x0B", "\x1F", "\x7F", "_",
                                          ":", "@", "'", "*", "\xC3\xA9", "\xC2\xA7", "=", ".", "+"};
  constexpr std::string_view kEnds[] = {" ", "\t", "\n", "\r", "#", "$", "%", "&", "[", "]",
                                        "^", "{", "}", "~", "\\", "\\ExplSyntaxOn ",
                                        "\\ExplSyntaxOff ", "\\makeatletter ",
                                        "\\MakeShortVerb\\| ", "\\MakeShortVerb\\+ ",
                                        "\\MakeShortVerb\\= ", "\\MakeShortVerb\\! ",
                                        "\\MakeShortVerb\\\xC2\xA7 ", "\\DeleteShortVerb\\+ ",
                                        "\\DeleteShortVerb\\| ", "\\DeleteShortVerb\\\xC2\xA7 "};
  std::mt19937 rng(4242);
  std::uniform_int_distribution<std::size_t> inside(0, std::size(kInside) - 1);
  std::uniform_int_distribution<std::size_t> ends(0, std::size(kEnds) - 1);
  std::uniform_int_distribution<int> run(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t target = 1 + static_cast<std::size_t>(round % 120);
    while (text.size() < target) {
      for (int k = run(rng); k > 0; --k) text += static_cast<char>('a' + k % 26);
      if (run(rng) < 30) text += kInside[inside(rng)];
      if (run(rng) < 8) text += kEnds[ends(rng)];
    }
    expect_reference_tokens(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Texts past two megabytes get arrays for fewer tokens than bytes; dense
// mathematics outgrows them, and the arrays move while tokens are written.
TEST(LexerProperty, DenseLongTextAsTheReferenceLexerCutsIt) {
  std::string text;
  while (text.size() < (std::size_t{5} << 19)) text += "$x^{2}_{i}+\\alpha{}[a]$\n";
  const VerbatimDefinitions none;
  const LexedText lexed = lex_with_offsets(text, none, false, false);
  ASSERT_GT(lexed.tokens.size(), text.size() / 2);
  const auto expected = reference::parser::lex(text, reference::parser::VerbatimDefinitions{}, false, false);
  ASSERT_EQ(lexed.tokens.size(), expected.size());
  ASSERT_EQ(lexed.starts.size(), expected.size() + 1);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(lexed.tokens[i].kind, expected[i].kind) << " token " << i;
    ASSERT_EQ(lexed.tokens[i].text(), expected[i].text()) << " token " << i;
    ASSERT_EQ(lexed.tokens[i].text().data(), text.data() + offset) << " token " << i;
    ASSERT_EQ(lexed.starts[i], offset) << " token " << i;
    offset += expected[i].text().size();
  }
  ASSERT_EQ(lexed.starts.back(), text.size());
}

}  // namespace
}  // namespace quorlix::parser
