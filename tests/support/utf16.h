// UTF-8 to UTF-16 for tests and benchmarks, which build their inputs as
// UTF-8 literals and hand them to the C interface as a host would.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorlix::test {

// `utf8` must be valid UTF-8.
inline std::vector<std::uint16_t> to_utf16(std::string_view utf8) {
  std::vector<std::uint16_t> out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i + k])); };
    std::uint32_t c;
    if (b(0) < 0x80) {
      c = b(0);
      i += 1;
    } else if (b(0) < 0xE0) {
      c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      i += 2;
    } else if (b(0) < 0xF0) {
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      i += 3;
    } else {
      c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      i += 4;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

}  // namespace quorlix::test
