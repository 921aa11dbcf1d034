// The lexer's cuts, written from its rules: blanks, line ends, the nine
// delimiters, and word runs that end only at a stop byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bib/lexer.h"
#include "bib_support.h"

namespace quorlix::test {
namespace {

// Renders the token list as one string, so a table of inputs can be checked against its expected
// cuts by plain string equality. The last test skips this rendering and compares addresses and
// sizes, which shows that the tokens tile the buffer.
std::string lexed(std::string_view text) {
  std::string out;
  for (const bib::BibToken& t : bib::lex_bib(text)) {
    if (!out.empty()) out += ' ';
    out += std::string(bib::bib_syntax_kind_name(t.kind)) + "\"" + escape_token_text(t.text()) + "\"";
  }
  return out;
}

// Both members are C strings, so no case here can hold a NUL byte; the test over all byte values
// covers that one.
struct LexCase {
  const char* text;
  const char* tokens;
};

TEST(BibLexer, CutsTextByTheRules) {
  const LexCase cases[] = {
      {"", ""},
      {"\r\n", "Newline\"\\r\\n\""},
      {"\n\r", "Newline\"\\n\" Newline\"\\r\""},
      {"a\r", "Word\"a\" Newline\"\\r\""},
      {"\r\r\n\n", "Newline\"\\r\" Newline\"\\r\\n\" Newline\"\\n\""},
      {"  \t x", "Whitespace\"  \\t \" Word\"x\""},
      {"@{}(),=#\"", "At\"@\" LBrace\"{\" RBrace\"}\" LParen\"(\" RParen\")\" Comma\",\" Equals\"=\" "
                     "Hash\"#\" Quote\"\\\"\""},
      {"2024 007", "Integer\"2024\" Whitespace\" \" Integer\"007\""},
      {"2024a -1 1.5", "Word\"2024a\" Whitespace\" \" Word\"-1\" Whitespace\" \" Word\"1.5\""},
      // ARABIC-INDIC DIGIT ONE is no ASCII digit.
      {"\xD9\xA1", "Word\"\xD9\xA1\""},
      {"M\xC3\xBCller,", "Word\"M\xC3\xBCller\" Comma\",\""},
      {"a%b c", "Word\"a%b\" Whitespace\" \" Word\"c\""},
      {"@ARTICLE{", "At\"@\" Word\"ARTICLE\" LBrace\"{\""},
      {"a\fb", "Word\"a\fb\""},
      {"a\vb\x01", "Word\"a\vb\x01\""},
      {"foo:bar doi.org/10.1000/x \\LaTeX",
       "Word\"foo:bar\" Whitespace\" \" Word\"doi.org/10.1000/x\" Whitespace\" \" Word\"\\LaTeX\""},
      {"12@34", "Integer\"12\" At\"@\" Integer\"34\""},
      {"x=\"y\"#z", "Word\"x\" Equals\"=\" Quote\"\\\"\" Word\"y\" Quote\"\\\"\" Hash\"#\" Word\"z\""},
  };
  for (const LexCase& c : cases) {
    EXPECT_EQ(lexed(c.text), c.tokens) << testing::PrintToString(std::string(c.text));
  }
}

TEST(BibLexer, KeepsBrokenBytesInWords) {
  // Bytes that are not UTF-8 are word bytes like any other non-stop byte.
  std::string text = "a\xFF\xC3 \x80@\xE2\x82";
  // 0xC3 announces a two-byte sequence, yet the blank after it must still end the word. The last
  // word is a sequence cut off by the end of the text.
  EXPECT_EQ(lexed(text), "Word\"a\xFF\xC3\" Whitespace\" \" Word\"\x80\" At\"@\" Word\"\xE2\x82\"");
}

TEST(BibLexer, EveryByteInExactlyOneToken) {
  std::string text;
  // Pairs each value with its complement (00 FF 01 FE ...), so every byte occurs twice, with
  // different neighbours.
  for (int i = 0; i < 256; ++i) {
    text += static_cast<char>(i);
    text += static_cast<char>(255 - i);
  }
  // A final carriage return has no byte after it to look at for a line feed.
  text += "\r";
  std::size_t pos = 0;
  for (const bib::BibToken& t : bib::lex_bib(text)) {
    // Compares pointers, not contents: a gap, an overlap or a copied text fails here.
    ASSERT_EQ(t.data, text.data() + pos);
    // An empty token would pass the address check without moving pos.
    ASSERT_GT(t.size, 0u);
    pos += t.size;
  }
  // Catches a lexer that stops early, which the loop cannot notice: 513 bytes are expected.
  EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace quorlix::test
