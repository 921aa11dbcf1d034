#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fatal.h"

namespace quorlix::base {

namespace {

// Eight ASCII units at a time: the common case in LaTeX sources.
inline bool eight_ascii(const std::uint16_t* units) noexcept {
  std::uint64_t a, b;
  std::memcpy(&a, units, 8);
  std::memcpy(&b, units + 4, 8);
  return ((a | b) & 0xFF80FF80FF80FF80ull) == 0;
}

#if defined(__SSE2__)
// Sixteen at a time with SSE2 (part of x86-64): whether all are ASCII.
inline bool sixteen_ascii(const std::uint16_t* units, __m128i& a, __m128i& b) noexcept {
  a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
  const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// Thirty-two at a time: whether all are ASCII, with one test for the four
// loads, as long ASCII runs are the rule.
inline bool thirty_two_ascii(const std::uint16_t* units) noexcept {
  const auto* p = reinterpret_cast<const __m128i*>(units);
  const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                   _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
  const __m128i high = _mm_and_si128(any, _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

}  // namespace

std::optional<std::size_t> utf8_length_of_utf16(const std::uint16_t* units,
                                                std::size_t len) noexcept {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < len) {
#if defined(__SSE2__)
    if (i + 32 <= len && thirty_two_ascii(units + i)) {
      bytes += 32;
      i += 32;
      continue;
    }
    __m128i a, b;
    if (i + 16 <= len && sixteen_ascii(units + i, a, b)) {
      bytes += 16;
      i += 16;
      continue;
    }
#endif
    if (i + 8 <= len && eight_ascii(units + i)) {
      bytes += 8;
      i += 8;
      continue;
    }
    std::uint32_t u = units[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (u < 0xD800 || u >= 0xE000) {
      bytes += 3;
    } else {
      if (u >= 0xDC00 || i + 1 >= len) return std::nullopt;
      std::uint32_t low = units[i + 1];
      if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
      bytes += 4;
      ++i;
    }
    ++i;
  }
  return bytes;
}

namespace {

// The units looked at before a text is taken for ASCII at first.
constexpr std::size_t kAsciiProbe = 4096;

// Converts the leading ASCII units to one byte each at `dst`, and returns how
// many there were: the units up to the first other unit, or all of them.
std::size_t convert_ascii_prefix(const std::uint16_t* units, std::size_t len, char* dst) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 32 <= len && thirty_two_ascii(units + i)) {
    const auto* p = reinterpret_cast<const __m128i*>(units + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16),
                     _mm_packus_epi16(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    i += 32;
  }
#endif
  while (i + 8 <= len && eight_ascii(units + i)) {
    for (int k = 0; k < 8; ++k) dst[i + k] = static_cast<char>(units[i + k]);
    i += 8;
  }
  while (i < len && units[i] < 0x80) {
    dst[i] = static_cast<char>(units[i]);
    ++i;
  }
  return i;
}

// Converts units known to be valid (every surrogate has its partner) to
// UTF-8 at `dst`, and returns the end of what it wrote.
char* convert_valid(const std::uint16_t* units, std::size_t len, char* dst) noexcept {
  std::size_t i = 0;
  while (i < len) {
#if defined(__SSE2__)
    __m128i a, b;
    if (i + 32 <= len && thirty_two_ascii(units + i)) {
      const auto* p = reinterpret_cast<const __m128i*>(units + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_packus_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                       _mm_packus_epi16(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      dst += 32;
      i += 32;
      continue;
    }
    if (i + 16 <= len && sixteen_ascii(units + i, a, b)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
      dst += 16;
      i += 16;
      continue;
    }
#endif
    if (i + 8 <= len && eight_ascii(units + i)) {
      for (int k = 0; k < 8; ++k) dst[k] = static_cast<char>(units[i + k]);
      dst += 8;
      i += 8;
      continue;
    }
    std::uint32_t u = units[i];
    if (u < 0x80) {
      *dst++ = static_cast<char>(u);
      i += 1;
    } else if (u < 0x800) {
      *dst++ = static_cast<char>(0xC0 | (u >> 6));
      *dst++ = static_cast<char>(0x80 | (u & 0x3F));
      i += 1;
    } else if (u < 0xD800 || u >= 0xE000) {
      *dst++ = static_cast<char>(0xE0 | (u >> 12));
      *dst++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (u & 0x3F));
      i += 1;
    } else {
      std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      *dst++ = static_cast<char>(0xF0 | (c >> 18));
      *dst++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
      i += 2;
    }
  }
  return dst;
}

}  // namespace

bool utf16_to_utf8(const std::uint16_t* units, std::size_t len, String& out) {
  const std::size_t base = out.size();
  // Most texts are ASCII throughout, and an ASCII unit is one byte: when the
  // text begins with ASCII, its leading ASCII units are converted in the
  // pass that finds them, into room for one byte per unit, and only from the
  // first other unit on is the rest measured, and checked, before it is
  // converted. A text with other characters near its start is measured
  // whole first, so that it takes no room it would give up.
  const std::size_t probe = len < kAsciiProbe ? len : kAsciiProbe;
  if (utf8_length_of_utf16(units, probe) != std::optional<std::size_t>(probe)) {
    std::optional<std::size_t> bytes = utf8_length_of_utf16(units, len);
    if (!bytes) return false;
    out.resize(base + *bytes);
    char* end = convert_valid(units, len, out.data() + base);
    if (end != out.data() + out.size()) QUORLIX_FATAL("UTF-8 length differs from its count");
    return true;
  }
  out.resize(base + len);
  const std::size_t ascii = probe + convert_ascii_prefix(units + probe, len - probe, out.data() + base + probe);
  // The probed units were checked above: they are copied here.
  convert_ascii_prefix(units, probe, out.data() + base);
  if (ascii == len) return true;
  std::optional<std::size_t> rest = utf8_length_of_utf16(units + ascii, len - ascii);
  if (!rest) {
    out.resize(base);
    return false;
  }
  // The exact size, in a string of its own: growing `out` would double its
  // capacity.
  String whole;
  whole.resize(base + ascii + *rest);
  std::memcpy(whole.data(), out.data(), base + ascii);
  char* end = convert_valid(units + ascii, len - ascii, whole.data() + base + ascii);
  if (end != whole.data() + whole.size()) QUORLIX_FATAL("UTF-8 length differs from its count");
  out.swap(whole);
  return true;
}

std::size_t utf16_length(std::string_view utf8) noexcept {
  std::size_t n = 0;
  for (unsigned char b : utf8) {
    if ((b & 0xC0) != 0x80) n += (b >= 0xF0) ? 2 : 1;
  }
  return n;
}

std::size_t find_invalid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      min = 0x10000;
    } else {
      return i;
    }
    if (i + len > n) return i;
    std::uint32_t c = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char b = byte(i + k);
      if ((b & 0xC0) != 0x80) return i;
      c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_white_space(char32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool is_alphabetic(char32_t c) noexcept {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

bool is_numeric(char32_t c) noexcept {
  if (c < 0x80) return c >= '0' && c <= '9';
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    DecodedChar d = decode_utf8(text, i);
    if (!is_white_space(d.code_point)) break;
    i += d.length;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_utf8(text, start).code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

String lowercase(std::string_view text) {
  bool ascii = true;
  for (unsigned char b : text) {
    if (b >= 0x80) {
      ascii = false;
      break;
    }
  }
  String out(text.data(), text.size());
  if (ascii) {
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) QUORLIX_FATAL("cannot open the root case map");
  // Lowercasing grows a UTF-8 text by at most a factor of three (İ is the
  // worst case); try the input size first and grow once if needed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t written = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) QUORLIX_FATAL("lowercasing failed on valid UTF-8");
    out.resize(static_cast<std::size_t>(written));
    break;
  }
  ucasemap_close(map);
  return out;
}

}  // namespace quorlix::base
