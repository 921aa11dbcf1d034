// The backslashes of a text, found a block at a time: in a package one comes
// every few bytes, too often for a library call per one.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlix::semantic::define {

// Calls f(offset) for every backslash of `text`, in order, until f returns
// false; returns false when f did.
template <class F>
bool for_each_backslash_while(std::string_view text, F&& f) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixty-four bytes at a time, in four loads of SSE2 (part of x86-64), so
  // that a block without one (common in a document) costs little.
  const __m128i backslash = _mm_set1_epi8('\\');
  auto mask16 = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash))));
  };
  for (; i + 64 <= n; i += 64) {
    std::uint64_t bits = mask16(i) | mask16(i + 16) << 16 | mask16(i + 32) << 32 | mask16(i + 48) << 48;
    for (; bits != 0; bits &= bits - 1) {
      if (!f(static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(bits))))) {
        return false;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (base[i] == '\\' && !f(static_cast<std::uint32_t>(i))) return false;
  }
  return true;
}

// A set of two-byte beginnings of names, to turn away most names after a
// backslash with one lookup before they are compared.
class BytePairs {
 public:
  constexpr void add(unsigned char first, unsigned char second) noexcept {
    const unsigned at = first | unsigned{second} << 8;
    bits_[at / 64] |= std::uint64_t{1} << (at % 64);
  }
  // Every pair that begins with `first`.
  constexpr void add_any(unsigned char first) noexcept {
    for (unsigned second = 0; second < 256; ++second) add(first, static_cast<unsigned char>(second));
  }
  constexpr void add(std::string_view name) noexcept {
    if (name.size() == 1) {
      add_any(static_cast<unsigned char>(name[0]));
    } else if (name.size() > 1) {
      add(static_cast<unsigned char>(name[0]), static_cast<unsigned char>(name[1]));
    }
  }
  // Whether the two bytes at p (both readable) begin a name of the set.
  bool has(const char* p) const noexcept {
    const unsigned at = static_cast<unsigned char>(p[0]) | unsigned{static_cast<unsigned char>(p[1])} << 8;
    return (bits_[at / 64] >> (at % 64) & 1) != 0;
  }

 private:
  std::array<std::uint64_t, 1024> bits_{};
};

// Calls f(offset) for every backslash of `text`, in order.
template <class F>
void for_each_backslash(std::string_view text, F&& f) {
  for_each_backslash_while(text, [&f](std::uint32_t at) {
    f(at);
    return true;
  });
}

}  // namespace quorlix::semantic::define
