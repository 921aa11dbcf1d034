// The BibTeX lexer: cuts a text into tokens in one pass over its bytes. It
// knows no comments and no encodings: only space, TAB, LF and CR separate
// words, and the nine delimiters `@{}(),=#"` stand alone; every other byte,
// broken UTF-8 included, belongs to a word.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "bib/syntax.h"

namespace quorlix::bib {

// One lexeme. Tokens live for one parse, so a token's text is a view into the
// text being parsed, kept as a pointer and a 32-bit length (texts are below
// 4 GiB) so that a token takes 16 bytes.
struct BibToken {
  const char* data;
  std::uint32_t size;
  BibSyntaxKind kind;

  std::string_view text() const noexcept { return {data, size}; }
};
static_assert(sizeof(BibToken) == 16);

// The tokens of `text` (below 4 GiB): every byte in exactly one token, so
// their texts joined in order are `text`. Never fails.
base::Vec<BibToken> lex_bib(std::string_view text);

}  // namespace quorlix::bib
