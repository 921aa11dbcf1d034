#include "bib/lexer.h"

#include <array>

#include "base/fatal.h"

namespace quorlix::bib {

namespace {

// What a byte starts: a one-byte token of its kind, a blank run, a line end
// or a word run. Word bytes carry the class `Word`; digits `Integer`.
enum class ByteClass : std::uint8_t { Single, Blank, Lf, Cr, Digit, Other };

struct ByteTable {
  std::array<ByteClass, 256> cls{};
  std::array<BibSyntaxKind, 256> single{};
};

constexpr ByteTable make_table() {
  ByteTable t;
  for (auto& c : t.cls) c = ByteClass::Other;
  auto set = [&t](char c, BibSyntaxKind kind) {
    t.cls[static_cast<unsigned char>(c)] = ByteClass::Single;
    t.single[static_cast<unsigned char>(c)] = kind;
  };
  set('@', BibSyntaxKind::At);
  set('{', BibSyntaxKind::LBrace);
  set('}', BibSyntaxKind::RBrace);
  set('(', BibSyntaxKind::LParen);
  set(')', BibSyntaxKind::RParen);
  set(',', BibSyntaxKind::Comma);
  set('=', BibSyntaxKind::Equals);
  set('#', BibSyntaxKind::Hash);
  set('"', BibSyntaxKind::Quote);
  t.cls[' '] = ByteClass::Blank;
  t.cls['\t'] = ByteClass::Blank;
  t.cls['\n'] = ByteClass::Lf;
  t.cls['\r'] = ByteClass::Cr;
  t.single[' '] = BibSyntaxKind::Whitespace;
  t.single['\t'] = BibSyntaxKind::Whitespace;
  t.single['\n'] = BibSyntaxKind::Newline;
  t.single['\r'] = BibSyntaxKind::Newline;
  for (char c = '0'; c <= '9'; ++c) t.cls[static_cast<unsigned char>(c)] = ByteClass::Digit;
  return t;
}

constexpr ByteTable kTable = make_table();

// Word bytes: 0 for a stop byte, 1 for an ASCII digit, 2 for any other.
constexpr std::array<std::uint8_t, 256> make_word_table() {
  std::array<std::uint8_t, 256> w{};
  ByteTable t = make_table();
  for (int i = 0; i < 256; ++i) {
    w[i] = t.cls[i] == ByteClass::Digit ? 1 : t.cls[i] == ByteClass::Other ? 2 : 0;
  }
  return w;
}

constexpr std::array<std::uint8_t, 256> kWordByte = make_word_table();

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
    const BibSyntaxKind kind = kTable.single[c];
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
