// Helpers shared by the fuzz targets: turning the fuzzer's bytes into text,
// and stopping loudly on a broken invariant so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::fuzz {

[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void require(bool condition, std::string_view what) {
  if (!condition) fail(what);
}

// The bytes as UTF-16LE code units; an odd last byte becomes one more unit,
// so that every input, valid or not, reaches the C interface.
inline std::vector<std::uint16_t> units_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint16_t> units;
  units.reserve(size / 2 + 1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)));
  }
  if (size % 2 != 0) units.push_back(data[size - 1]);
  return units;
}

// Whether every surrogate is paired, decided independently of the library.
inline bool is_valid_utf16(const std::vector<std::uint16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint16_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) return false;
      ++i;
    } else if (u >= 0xDC00 && u < 0xE000) {
      return false;
    }
  }
  return true;
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Valid UTF-16 code units as UTF-8.
inline std::string utf8_of(const std::vector<std::uint16_t>& units) {
  std::string out;
  out.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    append_utf8(out, c);
  }
  return out;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms,
// surrogates and code points above U+10FFFF are not well formed).
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  auto cont = [&](std::size_t k) { return at + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char b0 = b(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && b(1) < 0xA0) return 0;
    if (b0 == 0xED && b(1) >= 0xA0) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && b(1) < 0x90) return 0;
    if (b0 == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

inline bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The bytes as UTF-8 text: well-formed sequences stay, every other byte is
// read as Latin-1, so that any input becomes text the lexer may be given.
inline std::string repaired_utf8(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) {
      append_utf8(out, static_cast<unsigned char>(s[i]));
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace quorlix::fuzz
