// Tokens and modes: the single-token scanner, the at-letter and expl3 modes,
// the number context, `\left`/`\right`, the class check and the short
// verbatim bookkeeping of `\MakeShortVerb` and `\DeleteShortVerb`.
#include <gtest/gtest.h>

#include "parser/lexer.h"
#include "parser/lexer_support.h"

namespace quorlix::parser {
namespace {

using test_support::lex_text;
using test_support::LexCase;
using test_support::Options;

// Each text is lexed by its own call and its rendered list is compared as one string, so kinds,
// texts, order and the single space between tokens all have to match. The options hold for the
// whole list; cases that need another starting mode go into a second call. LexCase keeps only
// views, so strings built inside the braces have to live until the call returns, which temporaries
// of that statement do.
void expect_cases(std::initializer_list<LexCase> cases, Options options = {}) {
  for (const LexCase& c : cases) {
    // EXPECT instead of ASSERT lets the remaining cases run after a mismatch, and the escaped
    // source text tells which one failed.
    EXPECT_EQ(lex_text(c.text, options), c.tokens) << test::escape_token_text(c.text);
  }
}

// An empty token list renders as an empty string, so this also pins that no end marker is emitted.
TEST(Lexer, EmptyTextGivesNoTokens) { EXPECT_EQ(lex_text(""), ""); }

// Blanks merge into one token, while each special character is a token of its own. In the raw
// strings `\t` is two characters, the notation's escape, whereas in the input literal it is a tab
// byte. Form feed, vertical tab and non-ASCII bytes are not escaped by the notation, so those
// expectations are ordinary literals.
TEST(Lexer, SingleCharacterTokensAndRuns) {
  expect_cases({
      {"#$&[]^{}~", R"(Hash"#" Dollar"$" Ampersand"&" LBracket"[" RBracket"]" Caret"^" LBrace"{" RBrace"}" Tilde"~")"},
      {" \t  x", R"(Whitespace" \t  " Word"x")"},
      {"x^2", R"(Word"x" Caret"^" Word"2")"},
      {"a~b", R"(Word"a" Tilde"~" Word"b")"},
      {"a_b", R"(Word"a" Underscore"_" Word"b")"},
      // Word characters: punctuation, the backquote, vertical tab, form feed.
      {"a@b*c|d(e)`f'", R"(Word"a@b*c|d(e)`f'")"},
      {"a\fb\vc", "Word\"a\fb\vc\""},
      {"h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80", "Word\"h\xC3\xA9llo\" Whitespace\" \" Word\"\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80\""},
  });
}

// Line ends are matched from left to right with CR LF as one pair: `\r\r\n` gives `\r` and then
// `\r\n`, but `\n\r` gives two tokens. A comment swallows braces and backslashes and stops before
// the line end, which stays a token of its own.
TEST(Lexer, LineEndsAndComments) {
  expect_cases({
      {"\r\n", R"(Newline"\r\n")"},
      {"\n\r", R"(Newline"\n" Newline"\r")"},
      {"\r\r\n", R"(Newline"\r" Newline"\r\n")"},
      {"%x\r\n", R"(Comment"%x" Newline"\r\n")"},
      {"%a\rb", R"(Comment"%a" Newline"\r" Word"b")"},
      {"a%b{c}\\d", R"(Word"a" Comment"%b{c}\d")"},
      {"%", R"(Comment"%")"},
  });
}

// A backslash takes the run of letters after it, or else exactly one whole character: before a
// four-byte character the ControlSymbol is five bytes long. Before CR LF it takes only the CR, so
// the LF is left as a Newline. A backslash at the end of the text stands alone. A mode switch
// counts from the very next token, with no blank needed.
TEST(Lexer, ControlSequences) {
  expect_cases({
      {"\\", R"(ControlSymbol"\")"},
      {"\\\\", R"(ControlSymbol"\\")"},
      {"\\\xC3\xA9", "ControlSymbol\"\\\xC3\xA9\""},
      {"\\\xF0\x9F\x98\x80x", "ControlSymbol\"\\\xF0\x9F\x98\x80\" Word\"x\""},
      {"\\ x", R"(ControlSymbol"\ " Word"x")"},
      {"\\\nx", R"(ControlSymbol"\\n" Word"x")"},
      {"\\\r\n", R"(ControlSymbol"\\r" Newline"\n")"},
      {"\\foo2bar", R"(ControlWord"\foo" Word"2bar")"},
      {"\\foo_bar:n", R"(ControlWord"\foo" Underscore"_" Word"bar:n")"},
      {"\\@foo", R"(ControlSymbol"\@" Word"foo")"},
      {"\\makeatletter\\@foo\\makeatother\\@foo",
       R"(ControlWord"\makeatletter" ControlWord"\@foo" ControlWord"\makeatother" ControlSymbol"\@" Word"foo")"},
  });
  // The option only sets the mode at the start of the text; `\makeatother` still turns it off, so
  // `\@x` falls apart into `\@` and `x`.
  expect_cases({{"\\@foo \\a@b", R"(ControlWord"\@foo" Whitespace" " ControlWord"\a@b")"},
                {"\\makeatother\\@x", R"(ControlWord"\makeatother" ControlSymbol"\@" Word"x")"}},
               Options{.at_letter = true});
}

// The mode changes both names and words: `a_b` is one Word while it is on and three tokens after
// `\ExplSyntaxOff`, and `\_` turns from a ControlWord back into a ControlSymbol. `\ExplSyntaxOnce`
// shows that the switch is matched by its whole name, not by a prefix.
TEST(Lexer, ExplSyntaxMakesUnderscoreAndColonLetters) {
  expect_cases({
      {"\\ExplSyntaxOn a_b \\foo_bar:Nn \\_ \\: \\ExplSyntaxOff a_b \\_",
       R"(ControlWord"\ExplSyntaxOn" Whitespace" " Word"a_b" Whitespace" " ControlWord"\foo_bar:Nn" )"
       R"(Whitespace" " ControlWord"\_" Whitespace" " ControlWord"\:" Whitespace" " )"
       R"(ControlWord"\ExplSyntaxOff" Whitespace" " Word"a" Underscore"_" Word"b" Whitespace" " ControlSymbol"\_")"},
      {"\\ProvidesExplPackage _", R"(ControlWord"\ProvidesExplPackage" Whitespace" " Word"_")"},
      {"\\ExplSyntaxOnce _", R"(ControlWord"\ExplSyntaxOnce" Whitespace" " Underscore"_")"},
      // `@` stays an ordinary character in expl3 syntax.
      {"\\ExplSyntaxOn\\a@b", R"(ControlWord"\ExplSyntaxOn" ControlWord"\a" Word"@b")"},
  });
}

// Here the modes are passed in as arguments, and only the first token of `rest` is cut. The two
// flags are independent: `\@a` with expl3 alone is still the two-byte symbol `\@`, and `\a:b_c d`
// is six bytes with expl3, while `\a:b` without it stops after two.
TEST(Lexer, ScanTokenDecidesByTheFirstCharacter) {
  struct Case {
    std::string_view rest;
    bool at_letter;
    bool expl3;
    SyntaxKind kind;
    // Counted in bytes, not characters: the single CJK character before `{` gives 3.
    std::uint32_t length;
  };
  const Case cases[] = {
      {"_x", false, false, SyntaxKind::Underscore, 1},
      {"_x y", false, true, SyntaxKind::Word, 2},
      {"\\a:b_c d", false, true, SyntaxKind::ControlWord, 6},
      {"\\a:b", false, false, SyntaxKind::ControlWord, 2},
      {"\\@a@", true, false, SyntaxKind::ControlWord, 4},
      {"\\@a", false, true, SyntaxKind::ControlSymbol, 2},
      {"\\verb|x|", false, false, SyntaxKind::InlineVerbatim, 8},
      {"\xE4\xB8\xAD{", false, false, SyntaxKind::Word, 3},
      {"\r", false, false, SyntaxKind::Newline, 1},
  };
  for (const Case& c : cases) {
    ScannedToken t = scan_token(c.rest, c.at_letter, c.expl3);
    EXPECT_EQ(t.kind, c.kind) << c.rest;
    EXPECT_EQ(t.length, c.length) << c.rest;
  }
}

// Callers have to check for the end of the text before they scan. The suite has a separate name
// because googletest runs suites ending in `DeathTest` before the others.
TEST(LexerDeathTest, ScanTokenOfNothingIsFatal) {
  // The second argument is a pattern searched for in the dying process's error output, so
  // rewording the check's message breaks this test.
  EXPECT_DEATH(scan_token("", false, false), "rest is non-empty");
}

// The argument is the token's text including its backslash, compared whole and with case. Unlike
// scan_token, the function accepts an empty text and answers None.
TEST(Lexer, ExplSyntaxChange) {
  EXPECT_EQ(expl_syntax_change("\\ExplSyntaxOn"), ExplSyntaxChange::On);
  EXPECT_EQ(expl_syntax_change("\\ProvidesExplPackage"), ExplSyntaxChange::On);
  EXPECT_EQ(expl_syntax_change("\\ProvidesExplClass"), ExplSyntaxChange::On);
  EXPECT_EQ(expl_syntax_change("\\ProvidesExplFile"), ExplSyntaxChange::On);
  EXPECT_EQ(expl_syntax_change("\\ExplSyntaxOff"), ExplSyntaxChange::Off);
  for (std::string_view other : {"\\ExplSyntaxOnce", "ExplSyntaxOn", "\\explsyntaxon", "\\", ""}) {
    EXPECT_EQ(expl_syntax_change(other), ExplSyntaxChange::None) << other;
  }
}

// After these control words a backquote takes the next character, or a backslash and a character,
// into one Word, so the `%` in `\catcode`\%=12` starts no comment. An unescaped brace is taken
// only at group depth 0; inside a group it stays a brace token. The backquote must come first
// after any blanks: in `\ifnum 1`\%` it belongs to the word `1``, and `\%` is cut as usual.
TEST(Lexer, NumberContextAfterCatcodeAndRelatives) {
  expect_cases({
      {"\\catcode`\\%=12", R"(ControlWord"\catcode" Word"`\%" Word"=12")"},
      {"\\catcode`{", R"(ControlWord"\catcode" Word"`{")"},
      {"{\\catcode`{", R"(LBrace"{" ControlWord"\catcode" Word"`" LBrace"{")"},
      {"{\\catcode`}", R"(LBrace"{" ControlWord"\catcode" Word"`" RBrace"}")"},
      // Depth returns to 0 after the group closes.
      {"{}\\catcode`}", R"(LBrace"{" RBrace"}" ControlWord"\catcode" Word"`}")"},
      // Blanks keep the context; a line end, a brace or any other token ends it.
      {"\\lccode \t`\\%", R"(ControlWord"\lccode" Whitespace" \t" Word"`\%")"},
      {"\\char\n`\\%x", R"(ControlWord"\char" Newline"\n" Word"`" ControlSymbol"\%" Word"x")"},
      {"\\the{`\\%", R"(ControlWord"\the" LBrace"{" Word"`" ControlSymbol"\%")"},
      {"\\ifnum 1`\\%", R"(ControlWord"\ifnum" Whitespace" " Word"1`" ControlSymbol"\%")"},
      // One backquote only: the context ends with it.
      {"\\number`\\%`\\%", R"(ControlWord"\number" Word"`\%" Word"`" ControlSymbol"\%")"},
      // Whole characters after the backquote and after the backslash.
      {"\\char`\\\xC3\xA9", "ControlWord\"\\char\" Word\"`\\\xC3\xA9\""},
      {"\\char`\xC3\xA9{", "ControlWord\"\\char\" Word\"`\xC3\xA9\" LBrace\"{\""},
      // No character, a line end, or a backslash without a character: no context.
      {"\\char`", R"(ControlWord"\char" Word"`")"},
      {"\\char`\n", R"(ControlWord"\char" Word"`" Newline"\n")"},
      {"\\char`\\", R"(ControlWord"\char" Word"`" ControlSymbol"\")"},
      {"\\char`\\\n", R"(ControlWord"\char" Word"`" ControlSymbol"\\n")"},
      {"\\romannumeral`\\^^@", R"(ControlWord"\romannumeral" Word"`\^" Caret"^" Word"@")"},
  });
}

// Without the delimiter rule `(x` would be one Word, as it is after `\lefty`. The cut takes a
// whole character, three bytes for the angle bracket, and blanks in between do not cancel it. A
// delimiter such as `\{` is a token of its own already.
TEST(Lexer, DelimiterAfterLeftAndRightIsOneCharacter) {
  // The `\right.)` case needs the raw-string delimiter `x` because its expected text contains
  // `)"`, which would close a plain raw string.
  expect_cases({
      {"\\left(x", R"(ControlWord"\left" Word"(" Word"x")"},
      {"\\left (x", R"(ControlWord"\left" Whitespace" " Word"(" Word"x")"},
      {"\\right.)", R"x(ControlWord"\right" Word"." Word")")x"},
      {"\\right\xE2\x9F\xA9x", "ControlWord\"\\right\" Word\"\xE2\x9F\xA9\" Word\"x\""},
      {"\\left\\{x", R"(ControlWord"\left" ControlSymbol"\{" Word"x")"},
      {"\\lefty(x", R"(ControlWord"\lefty" Word"(x")"},
  });
  // In a documented source `|` after `\left` opens no short verbatim.
  expect_cases({{"\\left|x| y|", R"(ControlWord"\left" Word"|" Word"x" InlineVerbatim"| y|")"},
                {"\\right |x|", R"(ControlWord"\right" Whitespace" " Word"|" Word"x" Word"|")"}},
               Options{.dtx = true});
}

// The check leaves the tokens of the class command as they are; its effect shows only in the `|x|`
// that follows. That is one Word while the bar is an ordinary word character and an InlineVerbatim
// once the class name has made it a short-verbatim character, here without the dtx option. Blanks
// around the name are ignored.
TEST(Lexer, ClassCheckPresetsTheVerticalBar) {
  expect_cases({
      {"\\documentclass[a4paper]{ ltxdoc }|x|",
       R"(ControlWord"\documentclass" LBracket"[" Word"a4paper" RBracket"]" LBrace"{" )"
       R"(Whitespace" " Word"ltxdoc" Whitespace" " RBrace"}" InlineVerbatim"|x|")"},
      {"\\documentclass{article}|x|",
       R"(ControlWord"\documentclass" LBrace"{" Word"article" RBrace"}" Word"|x|")"},
      {"\\LoadClass{l3doc}|x|", R"(ControlWord"\LoadClass" LBrace"{" Word"l3doc" RBrace"}" InlineVerbatim"|x|")"},
      // Options may span lines; blanks and line ends may follow them.
      {"\\documentclass [a,\nb] \n{ltnews}|x|",
       R"(ControlWord"\documentclass" Whitespace" " LBracket"[" Word"a," Newline"\n" Word"b" )"
       R"(RBracket"]" Whitespace" " Newline"\n" LBrace"{" Word"ltnews" RBrace"}" InlineVerbatim"|x|")"},
      // Without options a line end before the name ends the check.
      {"\\documentclass\n{amsldoc}|x|",
       R"(ControlWord"\documentclass" Newline"\n" LBrace"{" Word"amsldoc" RBrace"}" Word"|x|")"},
      // Exact names only.
      {"\\documentclass{ltxdocx}|x|",
       R"(ControlWord"\documentclass" LBrace"{" Word"ltxdocx" RBrace"}" Word"|x|")"},
      {"\\documentclass{ltxguide", R"(ControlWord"\documentclass" LBrace"{" Word"ltxguide")"},
  });
}

// A registered character opens verbatim only if its partner comes before the line end. In `a+b`
// followed by a line end the `+` has none, so it becomes a Word of its own and splits the text
// into three; on the next line `+b+` is verbatim. After `\DeleteShortVerb` the `+` no longer
// splits words and `a+b` is one Word again.
TEST(Lexer, MakeShortVerbAndDeleteShortVerb) {
  // The literal with `\xC2\xA7` is split before the `a` because a hex escape would otherwise read
  // that letter as a further digit.
  expect_cases({
      {"\\MakeShortVerb{\\+}a+b\na+b+\\DeleteShortVerb{\\+}a+b",
       R"(ControlWord"\MakeShortVerb" LBrace"{" ControlSymbol"\+" RBrace"}" )"
       R"(Word"a" Word"+" Word"b" Newline"\n" Word"a" InlineVerbatim"+b+" )"
       R"(ControlWord"\DeleteShortVerb" LBrace"{" ControlSymbol"\+" RBrace"}" Word"a+b")"},
      {"\\MakeShortVerb*\\!x!y!", R"(ControlWord"\MakeShortVerb" Word"*" ControlSymbol"\!" Word"x" InlineVerbatim"!y!")"},
      // A character that is already there is not added twice, so one
      // `\DeleteShortVerb` removes it.
      {"\\MakeShortVerb{\\+}\\MakeShortVerb{\\+}\\DeleteShortVerb{\\+}+a+",
       R"(ControlWord"\MakeShortVerb" LBrace"{" ControlSymbol"\+" RBrace"}" )"
       R"(ControlWord"\MakeShortVerb" LBrace"{" ControlSymbol"\+" RBrace"}" )"
       R"(ControlWord"\DeleteShortVerb" LBrace"{" ControlSymbol"\+" RBrace"}" Word"+a+")"},
      // A non-ASCII character works like any other.
      {"\\MakeShortVerb\\\xC2\xA7" "a\xC2\xA7\\x\xC2\xA7",
       "ControlWord\"\\MakeShortVerb\" ControlSymbol\"\\\xC2\xA7\" Word\"a\" InlineVerbatim\"\xC2\xA7\\x\xC2\xA7\""},
      // Nothing usable named: no change.
      {"\\MakeShortVerb{+}a+b+", R"(ControlWord"\MakeShortVerb" LBrace"{" Word"+" RBrace"}" Word"a+b+")"},
  });
  // `\DeleteShortVerb` also removes the preset bar of a documented source.
  expect_cases({{"\\DeleteShortVerb\\||x|", R"(ControlWord"\DeleteShortVerb" ControlSymbol"\|" Word"|x|")"}},
               Options{.dtx = true});
}

// The argument is the text after the command: an optional star, blanks, then a backslash and one
// character, either bare or in braces. Bare, whatever follows is ignored, as in `\|x`; in braces
// only blanks may stand before the closing brace.
TEST(Lexer, ShortVerbCharNamesOneCharacter) {
  for (std::string_view text : {"{\\|}", "\\|", "*{\\|}", " { \\| } ", "\t\\|x", "*\\|"}) {
    EXPECT_EQ(short_verb_char(text), std::optional<char32_t>(U'|')) << text;
  }
  // Rejected are a character without its backslash, a backslash with nothing or a line end after
  // it, a brace that is not closed, and a second character inside the braces.
  for (std::string_view text : {"{|}", "\\", "{\\|", "", "*", " ", "|", "{\\|x}", "\\\n", "{ \\\r}"}) {
    EXPECT_EQ(short_verb_char(text), std::nullopt) << test::escape_token_text(text);
  }
  // The result is the decoded code point, so three bytes of UTF-8 come back as one char32_t.
  EXPECT_EQ(short_verb_char("{\\\xE4\xB8\xAD}"), std::optional<char32_t>(U'\u4E2D'));
}

// Quoting one bar shifts the pairing of the rest: in `\string |x| |y|` the second and third bars
// enclose a blank, and the fourth is left without a partner as a Word. Blanks keep the quoting
// alive, while a line end or an opening brace ends it, so the bar after either opens verbatim
// again.
TEST(Lexer, ShortVerbatimAfterQuotingCommands) {
  // `\string|` quotes the bar: no verbatim opens there, the next one does.
  expect_cases({{"\\string|x|", R"(ControlWord"\string" Word"|" Word"x" Word"|")"},
                {"\\string |x| |y|",
                 R"(ControlWord"\string" Whitespace" " Word"|" Word"x" InlineVerbatim"| |" Word"y" Word"|")"},
                {"\\expandafter\n|x|", R"(ControlWord"\expandafter" Newline"\n" InlineVerbatim"|x|")"},
                {"\\meaning{|x|", R"(ControlWord"\meaning" LBrace"{" InlineVerbatim"|x|")"}},
               Options{.dtx = true});
}

}  // namespace
}  // namespace quorlix::parser
