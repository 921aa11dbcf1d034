// The BibTeX lexer: cuts a text into tokens in one pass over its bytes. It
// knows no comments and no encodings: only space, TAB, LF and CR separate
// words, and the nine delimiters `@{}(),=#"` stand alone; every other byte,
// broken UTF-8 included, belongs to a word.
#pragma once

#include <emmintrin.h>

#include <array>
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

namespace detail {

// Two tables over the first byte of a token. The 13 stop bytes (the nine
// delimiters, space, TAB, LF and CR) start a token of their own, whose kind
// `stop_kind` gives; every other byte starts a word run, and `word` tells
// them apart: 0 for a stop byte, 1 for an ASCII digit, 2 for any other byte.
struct LexTables {
  std::array<std::uint8_t, 256> word{};
  std::array<BibSyntaxKind, 256> stop_kind{};
};

constexpr LexTables make_lex_tables() {
  LexTables t;
  for (auto& w : t.word) w = 2;
  for (char c = '0'; c <= '9'; ++c) t.word[static_cast<unsigned char>(c)] = 1;
  auto stop = [&t](char c, BibSyntaxKind kind) {
    t.word[static_cast<unsigned char>(c)] = 0;
    t.stop_kind[static_cast<unsigned char>(c)] = kind;
  };
  stop('@', BibSyntaxKind::At);
  stop('{', BibSyntaxKind::LBrace);
  stop('}', BibSyntaxKind::RBrace);
  stop('(', BibSyntaxKind::LParen);
  stop(')', BibSyntaxKind::RParen);
  stop(',', BibSyntaxKind::Comma);
  stop('=', BibSyntaxKind::Equals);
  stop('#', BibSyntaxKind::Hash);
  stop('"', BibSyntaxKind::Quote);
  stop(' ', BibSyntaxKind::Whitespace);
  stop('\t', BibSyntaxKind::Whitespace);
  stop('\n', BibSyntaxKind::Newline);
  stop('\r', BibSyntaxKind::Newline);
  return t;
}

inline constexpr LexTables kLexTables = make_lex_tables();

}  // namespace detail

namespace detail {

// Where the run of word bytes from `p` on ends: at the first stop byte, or
// at `end`. Sixteen bytes at a time: bytes from 0x41 on are word bytes but
// for `{` and `}`, so only the few below (digits, punctuation, the blanks)
// and the braces need the table.
[[gnu::always_inline]] inline const char* word_run_end(const char* p, const char* end) noexcept {
  const __m128i letters_from = _mm_set1_epi8(0x41);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(x, letters_from), x);
    const __m128i braces = _mm_or_si128(_mm_cmpeq_epi8(x, open), _mm_cmpeq_epi8(x, close));
    unsigned maybe_stop =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(braces, high))) & 0xFFFFu;
    // The candidates of these sixteen bytes one by one (digits and
    // punctuation come in runs: numbers, URLs, rules of `%`).
    while (maybe_stop != 0) {
      const char* q = p + __builtin_ctz(maybe_stop);
      if (kLexTables.word[static_cast<unsigned char>(*q)] == 0) return q;
      maybe_stop &= maybe_stop - 1;
    }
    p += 16;
  }
  while (p < end && kLexTables.word[static_cast<unsigned char>(*p)] != 0) ++p;
  return p;
}

// Where the run of spaces and TABs from `p` on ends.
inline const char* blank_run_end(const char* p, const char* end) noexcept {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, tab));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

}  // namespace detail

// The one token that starts at `p` (before `end`): returns where it ends and
// sets `kind`. `lex_bib` and the parser, which scans as it goes, both cut
// with it.
[[gnu::always_inline]] inline const char* scan_bib_token(const char* p, const char* end,
                                                         BibSyntaxKind& kind) noexcept {
  const auto c = static_cast<unsigned char>(*p++);
  const std::uint8_t first = detail::kLexTables.word[c];
  if (first == 2) {
    // Not a digit: a word whatever follows.
    kind = BibSyntaxKind::Word;
    return detail::word_run_end(p, end);
  }
  if (first == 1) {
    // All digits while every byte seen is a digit (1). Numbers are short.
    std::uint8_t seen = 1;
    std::uint8_t w;
    while (p < end && (w = detail::kLexTables.word[static_cast<unsigned char>(*p)]) != 0) {
      seen |= w;
      ++p;
    }
    kind = seen == 1 ? BibSyntaxKind::Integer : BibSyntaxKind::Word;
    return p;
  }
  kind = detail::kLexTables.stop_kind[c];
  if (kind == BibSyntaxKind::Whitespace) {
    // Most blanks are one space.
    if (p < end && (*p == ' ' || *p == '\t')) p = detail::blank_run_end(p + 1, end);
  } else if (c == '\r' && p < end && *p == '\n') {
    ++p;
  }
  return p;
}

}  // namespace quorlix::bib
