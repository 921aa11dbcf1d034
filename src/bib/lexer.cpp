#include "bib/lexer.h"

#include <array>

#include "base/fatal.h"

namespace quorlix::bib {

namespace {

// Two tables over the first byte of a token. The 13 stop bytes (the nine
// delimiters, space, TAB, LF and CR) start a token of their own, whose kind
// `kStopKind` gives; every other byte starts a word run, and `kWordByte`
// tells them apart: 0 for a stop byte, 1 for an ASCII digit, 2 for any
// other byte.
struct Tables {
  std::array<std::uint8_t, 256> word{};
  std::array<BibSyntaxKind, 256> stop_kind{};
};

constexpr Tables make_tables() {
  Tables t;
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

constexpr Tables kTables = make_tables();
constexpr const std::array<std::uint8_t, 256>& kWordByte = kTables.word;
constexpr const std::array<BibSyntaxKind, 256>& kStopKind = kTables.stop_kind;

}  // namespace

base::Vec<BibToken> lex_bib(std::string_view text) {
  if (text.size() > UINT32_MAX) QUORLIX_FATAL("texts of 4 GiB or more cannot be lexed");
  base::Vec<BibToken> tokens;
  // Real bibliographies have a token per three or four bytes. Reserving
  // for one per two avoids growing; the pages never written are never
  // touched.
  tokens.reserve(text.size() / 2 + 16);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  auto push = [&tokens](const char* at, const char* stop, BibSyntaxKind kind) {
    tokens.push_back(BibToken{at, static_cast<std::uint32_t>(stop - at), kind});
  };
  while (p < end) {
    const char* start = p;
    const auto c = static_cast<unsigned char>(*p++);
    if (std::uint8_t seen = kWordByte[c]; seen != 0) {
      // A word run; all digits while every byte seen is a digit (1).
      std::uint8_t w;
      while (p < end && (w = kWordByte[static_cast<unsigned char>(*p)]) != 0) {
        seen |= w;
        ++p;
      }
      push(start, p, seen == 1 ? BibSyntaxKind::Integer : BibSyntaxKind::Word);
      continue;
    }
    const BibSyntaxKind kind = kStopKind[c];
    if (kind == BibSyntaxKind::Whitespace) {
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
    } else if (c == '\r' && p < end && *p == '\n') {
      ++p;
    }
    push(start, p, kind);
  }
  return tokens;
}

}  // namespace quorlix::bib
