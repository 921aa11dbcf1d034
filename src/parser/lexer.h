// The LaTeX lexer: cuts a text into tokens in one pass, in the modes that
// change how the same bytes are cut (at-letter, expl3, short verbatim, number
// context, documented sources), and recognises verbatim text so that the
// grammar never has to read it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "parser/parse_pass.h"

namespace quorlix::parser {

struct ScannedToken {
  SyntaxKind kind;
  std::uint32_t length;
};

// The kind and byte length of the token that starts `rest`. An empty `rest`
// is an internal fault.
ScannedToken scan_token(std::string_view rest, bool at_letter, bool expl3);

enum class ExplSyntaxChange : std::uint8_t { On = 0, Off = 1, None = 2 };

// `text` is a control word, backslash included.
ExplSyntaxChange expl_syntax_change(std::string_view text) noexcept;

// The tokens of `text` (below 4 GiB). Their texts joined in order are `text`.
base::Vec<Token> lex(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                     bool at_letter, bool dtx);

// The same, with what a parse pass needs beside the tokens, found on the
// way: the start of every token and then the length of the text, and the
// control words that switch expl3 syntax, in token order.
struct LexedText {
  base::Vec<Token> tokens;
  base::UninitVec<std::uint32_t> starts;
  base::Vec<ExplSwitch> expl_switches;
};
LexedText lex_with_offsets(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                           bool at_letter, bool dtx);

struct ScanResult {
  bool found;
  std::uint32_t length;  // when found: the bytes of the region, both ends included
};

// `text` starts with a delimiter; finds the same character again on the same
// line. White space delimits nothing.
ScanResult scan_verb_argument(std::string_view text);

// `text` starts with an opening bracket or brace whose closer is `closer`;
// finds where the region closes, nested groups and escaped bytes skipped.
ScanResult scan_balanced(std::string_view text, char closer);

// The character that the text after `\MakeShortVerb` or `\DeleteShortVerb`
// names (`\|`, `{\|}`, a leading star allowed), or none.
std::optional<char32_t> short_verb_char(std::string_view text);

// Appends the tokens of `slice` scanned in plain document mode (no at-letter,
// no expl3); used for the arguments written before verbatim text.
void lex_fragment(std::string_view slice, base::Vec<Token>& tokens);

}  // namespace quorlix::parser
