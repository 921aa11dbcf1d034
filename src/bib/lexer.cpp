#include "bib/lexer.h"

#include "base/fatal.h"

namespace quorlix::bib {

base::Vec<BibToken> lex_bib(std::string_view text) {
  if (text.size() > UINT32_MAX) QUORLIX_FATAL("texts of 4 GiB or more cannot be lexed");
  base::Vec<BibToken> tokens;
  // Real bibliographies have a token per three or four bytes. Reserving
  // for one per two avoids growing; the pages never written are never
  // touched.
  tokens.reserve(text.size() / 2 + 16);
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  while (p < end) {
    BibSyntaxKind kind;
    const char* stop = scan_bib_token(p, end, kind);
    tokens.push_back(BibToken{p, static_cast<std::uint32_t>(stop - p), kind});
    p = stop;
  }
  return tokens;
}

}  // namespace quorlix::bib
