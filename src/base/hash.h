// Hash maps and sets with a keyed hash. Every map draws its own key: each
// thread seeds itself once from the operating system and advances the seed for
// every new map, so iteration order differs between runs, threads and maps and
// nothing may depend on it. Lookups take borrowed text without allocating.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/alloc.h"
#include "base/small_string.h"

namespace quorlix::base {

// The next hashing key of this thread: the first call draws a seed from the
// operating system; every call advances it.
std::uint64_t next_map_seed() noexcept;

std::uint64_t hash_bytes(const void* data, std::size_t len, std::uint64_t seed) noexcept;

template <class T>
concept TextLike = std::is_convertible_v<const T&, std::string_view>;

struct KeyedHash {
  using is_transparent = void;
  using is_avalanching = void;  // xxHash output needs no further mixing

  std::uint64_t seed;

  KeyedHash() noexcept : seed(next_map_seed()) {}

  template <TextLike T>
  std::size_t operator()(const T& text) const noexcept {
    std::string_view v(text);
    return hash_bytes(v.data(), v.size(), seed);
  }
  template <class T>
    requires std::is_integral_v<T>
  std::size_t operator()(T value) const noexcept {
    std::uint64_t wide = static_cast<std::uint64_t>(value);
    return hash_bytes(&wide, sizeof wide, seed);
  }
};

struct KeyEqual {
  using is_transparent = void;

  template <TextLike A, TextLike B>
  bool operator()(const A& a, const B& b) const noexcept {
    return std::string_view(a) == std::string_view(b);
  }
  template <class A, class B>
    requires(std::is_integral_v<A> && std::is_integral_v<B>)
  bool operator()(A a, B b) const noexcept {
    return a == b;
  }
};

template <class K, class V>
using HashMap =
    boost::unordered_flat_map<K, V, KeyedHash, KeyEqual, CheckedAllocator<std::pair<const K, V>>>;

template <class K>
using HashSet = boost::unordered_flat_set<K, KeyedHash, KeyEqual, CheckedAllocator<K>>;

// Lookup that answers an empty map without hashing.
template <class Map, class Key>
auto* find_ptr(Map& map, const Key& key) {
  using Value = std::remove_reference_t<decltype(map.begin()->second)>;
  using Result = std::conditional_t<std::is_const_v<Map>, const Value*, Value*>;
  if (map.empty()) return static_cast<Result>(nullptr);
  auto it = map.find(key);
  return it == map.end() ? static_cast<Result>(nullptr) : static_cast<Result>(&it->second);
}

template <class Set, class Key>
bool contains(const Set& set, const Key& key) {
  return !set.empty() && set.find(key) != set.end();
}

}  // namespace quorlix::base
