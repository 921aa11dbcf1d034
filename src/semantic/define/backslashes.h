// The backslashes of a text, found a block at a time: in a package one comes
// every few bytes, too often for a library call per one.
#pragma once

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

// Calls f(offset) for every backslash of `text`, in order.
template <class F>
void for_each_backslash(std::string_view text, F&& f) {
  for_each_backslash_while(text, [&f](std::uint32_t at) {
    f(at);
    return true;
  });
}

}  // namespace quorlix::semantic::define
