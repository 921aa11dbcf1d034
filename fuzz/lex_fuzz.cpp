// The lexer on any text, in every combination of its options, with and
// without document verbatim definitions: the token texts tile the input in
// order, no token is empty or splits a character, and every token has the
// form its kind promises.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "parser/lexer.h"

namespace {

using quorlix::fuzz::require;
using quorlix::parser::SyntaxKind;
using quorlix::parser::Token;
using quorlix::parser::VerbatimDefinitions;

// Each input is repaired to UTF-8 once and then lexed eight times: four option pairs, each with an
// empty definition set and with the one built here. check_tokens ties the tokens to the input by
// address and hands each to check_form, which judges a token by its kind alone. Both definition
// sets are built once, on first use, and are only read afterwards, so every input meets the same
// ones.
const VerbatimDefinitions& document_definitions() {
  static const VerbatimDefinitions* defs = [] {
    using quorlix::signature::ArgSpec;
    auto* d = new VerbatimDefinitions();
    ArgSpec required{true, false, {}};
    ArgSpec optional{false, true, {}};
    // An empty argument list still registers the name, so `myverb` and `myenv` are known without
    // arguments, while `argenv` has two in a fixed order.
    d->commands["myverb"] = {};
    d->commands["optverb"].push_back(optional);
    d->commands["argverb"].push_back(required);
    d->environments["myenv"] = {};
    d->environments["argenv"].push_back(optional);
    d->environments["argenv"].push_back(required);
    // These names go only into the overridden set and get no entry in commands.
    d->overridden_commands.insert("path");
    d->overridden_commands.insert("url");
    return d;
  }();
  return *defs;
}

// The widest set of letters, whatever the options: `@`, `_` and `:` pass even when at_letter is
// off.
bool is_control_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@' || c == '_' || c == ':';
}

bool only(std::string_view s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string_view::npos;
}

bool has_line_end(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The form a token of each kind must have, whatever mode produced it.
void check_form(const Token& t, bool dtx) {
  std::string_view s = t.text();
  switch (t.kind) {
    case SyntaxKind::ControlWord:
      require(s.size() >= 2 && s[0] == '\\', "a control word starts with a backslash and a letter");
      for (char c : s.substr(1)) require(is_control_letter(c), "a control word holds only letters");
      break;
    case SyntaxKind::ControlSymbol:
      // Reading s[0] relies on check_tokens having refused empty tokens before it calls
      // check_form.
      require(s[0] == '\\', "a control symbol starts with a backslash");
      // A lone backslash passes, and the size test keeps the helper from reading past it.
      // Otherwise one sequence must fill the rest: a backslash and a two-byte character make 3
      // bytes, and 2 == 3 - 1.
      require(s.size() == 1 || quorlix::fuzz::utf8_sequence_length(s, 1) == s.size() - 1,
              "a control symbol is a backslash and one character");
      break;
    case SyntaxKind::LBrace: require(s == "{", "LBrace is {"); break;
    case SyntaxKind::RBrace: require(s == "}", "RBrace is }"); break;
    case SyntaxKind::LBracket: require(s == "[", "LBracket is ["); break;
    case SyntaxKind::RBracket: require(s == "]", "RBracket is ]"); break;
    case SyntaxKind::Dollar: require(s == "$", "Dollar is $"); break;
    case SyntaxKind::Ampersand: require(s == "&", "Ampersand is &"); break;
    case SyntaxKind::Hash: require(s == "#", "Hash is #"); break;
    case SyntaxKind::Caret: require(s == "^", "Caret is ^"); break;
    case SyntaxKind::Underscore: require(s == "_", "Underscore is _"); break;
    case SyntaxKind::Tilde: require(s == "~", "Tilde is ~"); break;
    case SyntaxKind::Comment:
      // substr stops at the end of a short token, so `^^` simply compares unequal.
      require(s[0] == '%' || (dtx && s.substr(0, 3) == "^^A"), "a comment starts with % or ^^A");
      require(!has_line_end(s), "a comment stops before the line end");
      break;
    case SyntaxKind::Whitespace: require(only(s, " \t"), "white space is spaces and TABs"); break;
    case SyntaxKind::Newline:
      require(s == "\n" || s == "\r" || s == "\r\n", "a line end is LF, CR or CR LF");
      break;
    case SyntaxKind::Word:
    case SyntaxKind::InlineVerbatim:
    case SyntaxKind::VerbatimBody:
      break;
    case SyntaxKind::DtxPercent:
      require(dtx && s == "%", "DtxPercent is a % of a documented source");
      break;
    case SyntaxKind::DtxGuard:
      // The first `>` must also be the last byte: `%<a>` finds it at 3 == 4 - 1, while `%<a>b>`
      // finds it at 3, not 5, and fails. The shortest guard allowed is `%<>`.
      require(dtx && s.size() >= 3 && s.substr(0, 2) == "%<" && s.back() == '>' &&
                  !has_line_end(s) && s.find('>') == s.size() - 1,
              "a guard is %<...> on one line, closed by its first >");
      break;
    default:
      // A token kind newly produced by the lexer needs its own case above, or it ends here.
      quorlix::fuzz::fail("a token of a node kind or a reserved kind");
  }
}

void check_tokens(std::string_view text, bool at_letter, bool dtx,
                  const VerbatimDefinitions& defs) {
  auto tokens = quorlix::parser::lex(text, defs, at_letter, dtx);
  std::size_t pos = 0;
  for (const Token& t : tokens) {
    require(!t.text().empty(), "an empty token");
    require(t.text().data() == text.data() + pos, "a token that does not start where the last ended");
    // The whole text is valid UTF-8, so a token can fail this only by starting or ending inside a
    // character.
    require(quorlix::fuzz::is_valid_utf8(t.text()), "a token that splits a character");
    check_form(t, dtx);
    pos += t.text().size();
  }
  require(pos == text.size(), "the tokens stop before the end of the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text = quorlix::fuzz::repaired_utf8(data, size);
  static const VerbatimDefinitions none;
  // Bit 0 is at_letter and bit 1 is dtx, so options == 2 means dtx without at_letter.
  for (int options = 0; options < 4; ++options) {
    bool at_letter = (options & 1) != 0;
    bool dtx = (options & 2) != 0;
    check_tokens(text, at_letter, dtx, none);
    check_tokens(text, at_letter, dtx, document_definitions());
  }
  return 0;
}
