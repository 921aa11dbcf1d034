// Text helpers: strict UTF-16 to UTF-8 conversion, UTF-8 decoding and
// validation, the Unicode properties the library tests (through ICU), trimming
// and full lowercasing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"

namespace quorlix::base {

// The byte length of the UTF-8 form of UTF-16 code units, or none when they
// hold an unpaired surrogate. Allocates nothing, so that a caller can refuse
// a text before paying for its conversion.
std::optional<std::size_t> utf8_length_of_utf16(const std::uint16_t* units,
                                                std::size_t len) noexcept;

// Converts UTF-16 code units to UTF-8, appending to `out`, which grows by the
// exact length. Returns false, with the text of `out` unchanged, when the
// units hold an unpaired surrogate. Room for a byte per unit is taken before
// the units are checked (and given back when they fail).
bool utf16_to_utf8(const std::uint16_t* units, std::size_t len, String& out);

// Number of UTF-16 code units of the UTF-8 text (which must be valid).
std::size_t utf16_length(std::string_view utf8) noexcept;

struct DecodedChar {
  char32_t code_point;
  std::uint32_t length;  // bytes, 1 to 4
};

// Decodes the character that starts at byte `at` of valid UTF-8 text.
inline DecodedChar decode_utf8(std::string_view text, std::size_t at) noexcept {
  auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) & 0x3Fu : 0u;
  };
  if (b0 < 0xE0) return {((b0 & 0x1Fu) << 6) | cont(1), 2};
  if (b0 < 0xF0) return {((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2), 3};
  return {((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
}

// Length in bytes of the UTF-8 character whose first byte is `b0`.
inline std::uint32_t utf8_length_of_lead(unsigned char b0) noexcept {
  if (b0 < 0x80) return 1;
  if (b0 < 0xE0) return 2;
  if (b0 < 0xF0) return 3;
  return 4;
}

inline bool is_utf8_boundary(std::string_view text, std::size_t at) noexcept {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Where the UTF-8 text is invalid, or npos when it is valid.
std::size_t find_invalid_utf8(std::string_view text) noexcept;

// Unicode properties.
bool is_white_space(char32_t c) noexcept;  // White_Space
bool is_alphabetic(char32_t c) noexcept;   // Alphabetic
bool is_numeric(char32_t c) noexcept;      // general category Nd, Nl or No

// White_Space removed at both ends, or only at the start.
std::string_view trim(std::string_view text) noexcept;
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;
// `trim` of a name, without the call for names that start and end with an
// ASCII byte other than white space, as nearly all do.
inline std::string_view trim_name(std::string_view name) noexcept {
  auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D); };
  if (name.empty() || (plain(static_cast<unsigned char>(name.front())) &&
                       plain(static_cast<unsigned char>(name.back())))) {
    return name;
  }
  return trim(name);
}

// Full Unicode lowercasing in the root locale (final sigma included).
String lowercase(std::string_view text);

}  // namespace quorlix::base
