// The LaTeX lexer: cuts a text into tokens in one pass, in the modes that
// change how the same bytes are cut (at-letter, expl3, short verbatim, number
// context, documented sources).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "parser/parse_pass.h"

namespace quorlix::parser {

struct ScannedToken {
  SyntaxKind kind;
  std::uint32_t length;
};

// The kind and byte length of the token that starts `rest` (not empty).
ScannedToken scan_token(std::string_view rest, bool at_letter, bool expl3);

enum class ExplSyntaxChange : std::uint8_t { On = 0, Off = 1, None = 2 };

// `text` is a control word, backslash included.
ExplSyntaxChange expl_syntax_change(std::string_view text) noexcept;

base::Vec<Token> lex(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                     bool at_letter, bool dtx);

}  // namespace quorlix::parser
