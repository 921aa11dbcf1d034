#include "base/text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace quorlix::base {
namespace {

// ICU's own strict conversion, the reference.
bool icu_to_utf8(const std::vector<std::uint16_t>& units, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  std::vector<UChar> src(units.begin(), units.end());
  u_strToUTF8(nullptr, 0, &needed, src.data(), static_cast<int32_t>(src.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, nullptr, src.data(), static_cast<int32_t>(src.size()), &status);
  return U_SUCCESS(status);
}

std::string convert(const std::vector<std::uint16_t>& units, bool* ok) {
  String out;
  *ok = utf16_to_utf8(units.data(), units.size(), out);
  return std::string(out.data(), out.size());
}

TEST(Utf16ToUtf8, AgreesWithIcuOnRandomUnits) {
  std::mt19937 rng(20261227);
  // Units drawn mostly from the ranges that matter: ASCII (long runs take the
  // eight-at-a-time path), two- and three-byte characters, high and low
  // surrogates, so that pairs, lone halves and reversed pairs all occur.
  auto unit = [&]() -> std::uint16_t {
    switch (rng() % 8) {
      case 0: case 1: case 2: return static_cast<std::uint16_t>(rng() % 0x80);
      case 3: return static_cast<std::uint16_t>(0x80 + rng() % 0x780);
      case 4: return static_cast<std::uint16_t>(0x800 + rng() % (0xD800 - 0x800));
      case 5: return static_cast<std::uint16_t>(0xE000 + rng() % 0x2000);
      case 6: return static_cast<std::uint16_t>(0xD800 + rng() % 0x400);
      default: return static_cast<std::uint16_t>(0xDC00 + rng() % 0x400);
    }
  };
  int valid = 0, invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint16_t> units(rng() % 40);
    for (auto& u : units) u = unit();
    // Repair some texts so that valid ones with surrogate pairs are common.
    if (round % 2 == 0) {
      for (std::size_t i = 0; i < units.size(); ++i) {
        bool high = units[i] >= 0xD800 && units[i] < 0xDC00;
        bool low = units[i] >= 0xDC00 && units[i] < 0xE000;
        if (high && i + 1 < units.size()) {
          units[i + 1] = static_cast<std::uint16_t>(0xDC00 + rng() % 0x400);
          ++i;
        } else if (high || low) {
          units[i] = 'x';
        }
      }
    }
    std::string expected;
    bool expected_ok = icu_to_utf8(units, expected);
    bool ok = false;
    std::string got = convert(units, &ok);
    ASSERT_EQ(ok, expected_ok) << "round " << round;
    auto length = utf8_length_of_utf16(units.data(), units.size());
    ASSERT_EQ(length.has_value(), expected_ok);
    if (ok) {
      ASSERT_EQ(got, expected) << "round " << round;
      ASSERT_EQ(*length, expected.size());
      ++valid;
    } else {
      ++invalid;
    }
  }
  EXPECT_GT(valid, 5000);
  EXPECT_GT(invalid, 5000);
}

TEST(Utf16ToUtf8, LoneSurrogatesAnywhereAreRefused) {
  const std::vector<std::uint16_t> runs_of_ascii(20, 'a');
  struct Case {
    const char* name;
    std::vector<std::uint16_t> units;
  };
  auto with = [&](std::size_t at, std::vector<std::uint16_t> bad) {
    std::vector<std::uint16_t> v = runs_of_ascii;
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), bad.begin(), bad.end());
    return v;
  };
  std::vector<Case> cases = {
      {"high at start", with(0, {0xD800})},
      {"low at start", with(0, {0xDC00})},
      {"high in the middle", with(9, {0xDBFF})},
      {"low in the middle", with(9, {0xDFFF})},
      {"high at end", with(20, {0xD800})},
      {"low at end", with(20, {0xDC00})},
      {"reversed pair", with(5, {0xDC00, 0xD800})},
      {"high before high", with(5, {0xD800, 0xD800, 0xDC00})},
      {"alone", {0xD800}},
  };
  for (const Case& c : cases) {
    String out = to_string("kept");
    EXPECT_FALSE(utf16_to_utf8(c.units.data(), c.units.size(), out)) << c.name;
    EXPECT_EQ(std::string_view(out), "kept") << c.name;
    EXPECT_FALSE(utf8_length_of_utf16(c.units.data(), c.units.size())) << c.name;
  }
}

TEST(Utf16ToUtf8, AppendsAndHandlesEveryPositionOfTheFastPath) {
  // A non-ASCII character at each position of texts of 17, 40 and 70 units:
  // every split between the paths of thirty-two, sixteen, eight and single
  // units, for the length and the conversion.
  for (const std::size_t size : {17, 40, 70}) {
    for (std::size_t at = 0; at < size; ++at) {
      std::vector<std::uint16_t> units(size, 'a');
      units[at] = 0x00E9;  // é
      String out = to_string(">");
      ASSERT_TRUE(utf16_to_utf8(units.data(), units.size(), out));
      std::string expected = ">" + std::string(at, 'a') + "\xC3\xA9" + std::string(size - 1 - at, 'a');
      EXPECT_EQ(std::string_view(out), expected) << size << " " << at;
      EXPECT_EQ(utf8_length_of_utf16(units.data(), units.size()), std::optional<std::size_t>(size + 1));
    }
  }
  const std::uint16_t pair[] = {0xD834, 0xDD1E};  // U+1D11E
  String out;
  ASSERT_TRUE(utf16_to_utf8(pair, 2, out));
  EXPECT_EQ(std::string_view(out), "\xF0\x9D\x84\x9E");
  String empty;
  EXPECT_TRUE(utf16_to_utf8(nullptr, 0, empty));
  EXPECT_TRUE(empty.empty());
}

TEST(Utf16ToUtf8, LongTextsWithOtherUnitsAfterAsciiStart) {
  // Texts of thousands of ASCII units with one other unit (or none) at
  // places on both sides of the first few thousand units, which a text that
  // begins with ASCII converts before it measures the rest.
  struct Case {
    std::size_t size;
    std::size_t at;  // where `unit` goes; `size` for none
    std::vector<std::uint16_t> unit;
  };
  const std::vector<Case> cases = {
      {9000, 9000, {}},
      {9000, 100, {0x00E9}},
      {9000, 4095, {0x00E9}},
      {9000, 4096, {0x00E9}},
      {9000, 6001, {0x4E2D}},
      {9000, 8999, {0x00E9}},
      {9000, 5000, {0xD834, 0xDD1E}},
      {9000, 4096, {0xD800}},
      {9000, 7000, {0xDC00}},
      {9000, 8999, {0xD834}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> units(c.size, 'q');
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(c.at), c.unit.begin(), c.unit.end());
    std::string expected;
    const bool expected_ok = icu_to_utf8(units, expected);
    String out = to_string("kept");
    const bool ok = utf16_to_utf8(units.data(), units.size(), out);
    ASSERT_EQ(ok, expected_ok) << c.at;
    EXPECT_EQ(std::string_view(out), ok ? "kept" + expected : std::string("kept")) << c.at;
  }
}

TEST(Utf8, Utf16LengthAndDecoding) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE4\xB8\xAD\xF0\x9D\x84\x9E"), 5u);  // a é 中 𝄞
  std::string_view text = "\xC3\xA9\xF0\x9D\x84\x9Ex";
  EXPECT_EQ(decode_utf8(text, 0).code_point, U'\u00E9');
  EXPECT_EQ(decode_utf8(text, 0).length, 2u);
  EXPECT_EQ(decode_utf8(text, 2).code_point, U'\U0001D11E');
  EXPECT_EQ(decode_utf8(text, 2).length, 4u);
  EXPECT_EQ(decode_utf8(text, 6).code_point, U'x');
  EXPECT_TRUE(is_utf8_boundary(text, 0));
  EXPECT_FALSE(is_utf8_boundary(text, 1));
  EXPECT_TRUE(is_utf8_boundary(text, 2));
  EXPECT_FALSE(is_utf8_boundary(text, 5));
  EXPECT_TRUE(is_utf8_boundary(text, 7));
}

TEST(FindInvalidUtf8, ReportsTheFirstBadSequence) {
  constexpr std::size_t kValid = std::string_view::npos;
  struct Case {
    std::string_view text;
    std::size_t at;
  };
  const Case cases[] = {
      {"", kValid},
      {"plain ascii", kValid},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF", kValid},  // é 中 𝄞 U+10FFFF
      {"\xEF\xBB\xBF", kValid},                                          // U+FEFF
      {"ab\x80", 2},                                                     // stray continuation
      {"a\xC0\x80", 1},                                                  // overlong NUL
      {"a\xC1\xBF", 1},                                                  // overlong two-byte
      {"\xE0\x80\x80", 0},                                               // overlong three-byte
      {"\xF0\x80\x80\x80", 0},                                           // overlong four-byte
      {"x\xED\xA0\x80", 1},                                              // encoded surrogate
      {"\xF4\x90\x80\x80", 0},                                           // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"ok\xC3", 2},                                                     // cut at the end
      {"ok\xE4\xB8", 2},
      {"\xC3\xA9\xC3(", 2},                                              // bad continuation
  };
  for (const Case& c : cases) EXPECT_EQ(find_invalid_utf8(c.text), c.at) << testing::PrintToString(c.text);
}

TEST(UnicodeProperties, Examples) {
  struct Case {
    char32_t c;
    bool white_space, alphabetic, numeric;
  };
  const Case cases[] = {
      {U' ', true, false, false},       {U'\t', true, false, false},
      {U'\n', true, false, false},      {U'\r', true, false, false},
      {U'\v', true, false, false},      {U'\f', true, false, false},
      {U'\u0085', true, false, false},  // NEL
      {U'\u00A0', true, false, false},  // no-break space
      {U'\u2003', true, false, false},  // em space
      {U'\u2028', true, false, false},  // line separator
      {U'\u3000', true, false, false},  // ideographic space
      {U'\u200B', false, false, false},  // zero width space is not White_Space
      {U'\uFEFF', false, false, false},
      {U'a', false, true, false},       {U'Z', false, true, false},
      {U'_', false, false, false},      {U'@', false, false, false},
      {U'\u00E9', false, true, false},  // é
      {U'\u0416', false, true, false},  // Ж
      {U'\u4E2D', false, true, false},  // 中
      {U'\u4E09', false, true, false},  // 三: a letter by its category, not a number
      {U'\u0345', false, true, false},  // combining ypogegrammeni: Other_Alphabetic
      {U'\u2160', false, true, true},   // Ⅰ, a letter number
      {U'7', false, false, true},
      {U'\u0663', false, false, true},  // Arabic-Indic digit three
      {U'\u00BD', false, false, true},  // ½
      {U'\u00B2', false, false, true},  // superscript two
      {U'\U0001D7D9', false, false, true},  // mathematical double-struck digit one
      {U'\U0001D11E', false, false, false},  // musical symbol
      {U'\U00020000', false, true, false},   // CJK extension B
  };
  for (const Case& c : cases) {
    auto code = static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_white_space(c.c), c.white_space) << std::hex << code;
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << code;
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << code;
  }
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtTheEnds) {
  struct Case {
    std::string_view text, both, start, end;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"a", "a", "a", "a"},
      {" \t a b \r\n", "a b", "a b \r\n", " \t a b"},
      // ideographic space, no-break space, NEL, em space around text
      {"\xE3\x80\x80x y\xC2\xA0", "x y", "x y\xC2\xA0", "\xE3\x80\x80x y"},
      {"\xC2\x85\xE2\x80\x83z\xE2\x80\x83", "z", "z\xE2\x80\x83", "\xC2\x85\xE2\x80\x83z"},
      // zero width space is kept: it is not White_Space
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
      // a multi-byte last character that is not white space
      {" \xC3\xA9", "\xC3\xA9", "\xC3\xA9", " \xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.text), c.both) << testing::PrintToString(c.text);
    EXPECT_EQ(trim_start(c.text), c.start) << testing::PrintToString(c.text);
    EXPECT_EQ(trim_end(c.text), c.end) << testing::PrintToString(c.text);
  }
}

TEST(Lowercase, FullUnicodeLowercasingInTheRootLocale) {
  struct Case {
    std::string_view text, lower;
  };
  const Case cases[] = {
      {"", ""},
      {"Smith2020:Foo", "smith2020:foo"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                            // ÉTÉ
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                              // ΣΑ: medial σ
      {"\xCE\xA3", "\xCF\x83"},                                              // lone Σ
      {"\xCE\x9F\xCE\xA3 \xCE\x9F", "\xCE\xBF\xCF\x82 \xCE\xBF"},            // ΟΣ Ο: final before space
      {"\xC4\xB0", "i\xCC\x87"},                                             // İ: i and combining dot
      {"\xC4\xB0\xC4\xB0\xC4\xB0", "i\xCC\x87i\xCC\x87i\xCC\x87"},           // grows by half
      {"I", "i"},                                                            // no Turkish rule
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                          // ẞ → ß
      {"\xC7\x85", "\xC7\x86"},                                              // ǅ → ǆ
      {"\xD0\x96\xE4\xB8\xAD", "\xD0\xB6\xE4\xB8\xAD"},                      // Ж中
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string_view(lowercase(c.text)), c.lower) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace quorlix::base
