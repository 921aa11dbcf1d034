// The one numbering of LaTeX tokens and nodes. The numbers reach hosts
// unchanged in the node records, gaps included, so they never change.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorlix::syntax {

enum class SyntaxKind : std::uint16_t {
  ControlWord = 0,
  ControlSymbol = 1,
  LBrace = 2,
  RBrace = 3,
  LBracket = 4,
  RBracket = 5,
  Dollar = 6,
  Ampersand = 7,
  Hash = 8,
  Caret = 9,
  Underscore = 10,
  Tilde = 11,
  Comment = 12,
  Whitespace = 13,
  Newline = 14,
  Word = 15,
  InlineVerbatim = 16,
  VerbatimBody = 17,
  DtxPercent = 18,
  DtxGuard = 19,
  Reserved20 = 20,
  BraceGroup = 21,
  BracketGroup = 22,
  Reserved23 = 23,
  Command = 24,
  Environment = 25,
  Begin = 26,
  End = 27,
  EnvironmentName = 28,
  InlineMath = 29,
  DisplayMath = 30,
  MathBody = 31,
  Scripted = 32,
  Subscript = 33,
  Superscript = 34,
  LeftRight = 35,
  Paragraph = 36,
  LeadingComments = 37,
  Reserved38 = 38,
  LineBreak = 39,
  Root = 40,
};

inline constexpr std::uint16_t kMaxSyntaxKind = 40;

constexpr std::uint16_t raw(SyntaxKind kind) noexcept { return static_cast<std::uint16_t>(kind); }

// Converts a raw kind read from a tree. A value above 40 is an internal fault
// that ends the process ("invalid SyntaxKind discriminant: " and the value).
SyntaxKind syntax_kind_from_raw(std::uint16_t value) noexcept;

constexpr bool is_trivia(SyntaxKind kind) noexcept {
  switch (kind) {
    case SyntaxKind::Comment:
    case SyntaxKind::Whitespace:
    case SyntaxKind::Newline:
    case SyntaxKind::DtxPercent:
    case SyntaxKind::DtxGuard:
      return true;
    default:
      return false;
  }
}

constexpr bool is_token_kind(SyntaxKind kind) noexcept { return raw(kind) <= 19; }

// The kind's name as written above ("ControlWord"), for test output and tools.
std::string_view syntax_kind_name(SyntaxKind kind) noexcept;

}  // namespace quorlix::syntax
