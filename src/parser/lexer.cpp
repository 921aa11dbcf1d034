#include "parser/lexer.h"

#include "base/fatal.h"
#include "base/text.h"

namespace quorlix::parser {

// A placeholder scanner so that the road runs end to end; the lexer proper
// replaces it.
ScannedToken scan_token(std::string_view rest, bool, bool) {
  if (rest.empty()) QUORLIX_FATAL("rest is non-empty");
  std::uint32_t n = base::utf8_length_of_lead(static_cast<unsigned char>(rest[0]));
  return {SyntaxKind::Word, n};
}

ExplSyntaxChange expl_syntax_change(std::string_view) noexcept { return ExplSyntaxChange::None; }

base::Vec<Token> lex(std::string_view text, const VerbatimDefinitions&, bool at_letter, bool) {
  base::Vec<Token> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    ScannedToken t = scan_token(text.substr(pos), at_letter, false);
    tokens.push_back(Token{text.substr(pos, t.length), t.kind});
    pos += t.length;
  }
  return tokens;
}

}  // namespace quorlix::parser
