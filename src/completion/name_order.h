// The order completion offers names in: by bytes, as unsigned values.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorlix::completion {

// A name's first eight bytes read as a big-endian number, zero padded. Two
// keys that differ order their names as the bytes do; equal keys leave it to
// the whole names. Most comparisons of labels such as `sec:12` and `sec:13`
// are settled without a call to memcmp.
inline std::uint64_t name_sort_key(std::string_view name) noexcept {
  if (name.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data(), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
  }
  return key;
}

struct KeyedName {
  std::uint64_t key;
  std::string_view view;
};

inline bool keyed_less(const KeyedName& a, const KeyedName& b) noexcept {
  if (a.key != b.key) return a.key < b.key;
  return a.view < b.view;
}

}  // namespace quorlix::completion
