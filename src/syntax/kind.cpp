/*
 * Converts raw tree numbers to syntax kinds and kinds to printable names. The first conversion
 * stops the process on a number above the highest kind, while the name lookup tolerates one.
 */
#include "syntax/kind.h"

#include <array>
#include <charconv>

#include "base/fatal.h"

namespace quorlix::syntax {

SyntaxKind syntax_kind_from_raw(std::uint16_t value) noexcept {
  if (value > kMaxSyntaxKind) [[unlikely]] {
    // A 16-bit value has at most five digits, so eight bytes suffice. `to_chars` writes no
    // terminating null, hence the length taken from `end`.
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    QUORLIX_FATAL_PARTS("invalid SyntaxKind discriminant: ",
                        std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  return static_cast<SyntaxKind>(value);
}

std::string_view syntax_kind_name(SyntaxKind kind) noexcept {
  // The raw kind is the index, so the order must follow the enumerators' values, from
  // `ControlWord` at 0 to `Root` at 40. The reserved entries keep later names in place.
  static constexpr std::array<std::string_view, 41> kNames = {
      "ControlWord", "ControlSymbol", "LBrace",        "RBrace",          "LBracket",
      "RBracket",    "Dollar",        "Ampersand",     "Hash",            "Caret",
      "Underscore",  "Tilde",         "Comment",       "Whitespace",      "Newline",
      "Word",        "InlineVerbatim", "VerbatimBody", "DtxPercent",      "DtxGuard",
      "Reserved20",  "BraceGroup",    "BracketGroup",  "Reserved23",      "Command",
      "Environment", "Begin",         "End",           "EnvironmentName", "InlineMath",
      "DisplayMath", "MathBody",      "Scripted",      "Subscript",       "Superscript",
      "LeftRight",   "Paragraph",     "LeadingComments", "Reserved38",    "LineBreak",
      "Root"};
  auto i = raw(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

}  // namespace quorlix::syntax
