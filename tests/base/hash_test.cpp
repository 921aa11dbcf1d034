#include "base/hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorlix::base {
namespace {

TEST(MapSeeds, EveryMapGetsItsOwnKeyAndEveryThreadItsOwnSeed) {
  std::set<std::uint64_t> seeds;
  for (int i = 0; i < 1000; ++i) seeds.insert(next_map_seed());
  EXPECT_EQ(seeds.size(), 1000u);

  // Each thread draws its own seed from the operating system: the first keys
  // of different threads differ.
  std::vector<std::uint64_t> firsts(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&firsts, t] { firsts[t] = next_map_seed(); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::set<std::uint64_t>(firsts.begin(), firsts.end()).size(), firsts.size());

  HashMap<int, int> a, b;
  EXPECT_NE(a.hash_function().seed, b.hash_function().seed);
}

template <class Set>
std::vector<typename Set::value_type> order_of(const Set& set) {
  return std::vector<typename Set::value_type>(set.begin(), set.end());
}

TEST(HashMap, MapsFedTheSameKeysIterateInDifferentOrders) {
  HashSet<std::uint32_t> a, b;
  HashMap<SmallString, int> c, d;
  for (std::uint32_t i = 0; i < 200; ++i) {
    a.insert(i);
    b.insert(i);
    std::string key = "key" + std::to_string(i);
    c.emplace(SmallString(key), static_cast<int>(i));
    d.emplace(SmallString(key), static_cast<int>(i));
  }
  EXPECT_EQ(a, b);
  EXPECT_NE(order_of(a), order_of(b));
  std::vector<std::string> oc, od;
  for (const auto& [k, v] : c) oc.emplace_back(k.view());
  for (const auto& [k, v] : d) od.emplace_back(k.view());
  EXPECT_NE(oc, od);
}

// A key that can be made from text only on purpose and counts how often.
struct CountedKey {
  static inline int made_from_text = 0;
  std::string text;
  explicit CountedKey(std::string_view t) : text(t) { ++made_from_text; }
  operator std::string_view() const noexcept { return text; }  // NOLINT
};

TEST(HashMap, LooksUpBorrowedTextWithoutMakingAKey) {
  HashMap<CountedKey, int> map;
  map.emplace(CountedKey("alpha"), 1);
  map.emplace(CountedKey(std::string(64, 'b')), 2);
  int made = CountedKey::made_from_text;
  std::string probe(64, 'b');
  EXPECT_EQ(map.find(std::string_view("alpha"))->second, 1);
  EXPECT_EQ(map.find(std::string_view(probe))->second, 2);
  EXPECT_TRUE(map.find(std::string_view("gamma")) == map.end());
  EXPECT_EQ(*find_ptr(map, std::string_view("alpha")), 1);
  EXPECT_TRUE(contains(map, std::string_view(probe)));
  EXPECT_EQ(CountedKey::made_from_text, made);

  // SmallString keys beyond the inline size: found by a view, no copy made.
  HashSet<SmallString> names;
  names.insert(SmallString(probe));
  EXPECT_TRUE(contains(names, std::string_view(probe)));
  EXPECT_FALSE(contains(names, std::string_view(probe).substr(1)));
}

// A hasher that counts its calls, used through the same lookup helpers.
struct CountingHash {
  using is_transparent = void;
  static inline int calls = 0;
  KeyedHash inner;
  template <class T>
  std::size_t operator()(const T& key) const noexcept {
    ++calls;
    return inner(key);
  }
};

TEST(FindPtr, AnswersAnEmptyMapWithoutHashing) {
  boost::unordered_flat_map<std::string, int, CountingHash, KeyEqual> map;
  boost::unordered_flat_set<std::string, CountingHash, KeyEqual> set;
  CountingHash::calls = 0;
  EXPECT_EQ(find_ptr(map, std::string_view("x")), nullptr);
  EXPECT_FALSE(contains(set, std::string_view("x")));
  EXPECT_EQ(CountingHash::calls, 0);

  map.emplace("x", 7);
  set.insert("x");
  CountingHash::calls = 0;
  int* found = find_ptr(map, std::string_view("x"));
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(contains(set, std::string_view("x")));
  EXPECT_EQ(find_ptr(map, std::string_view("y")), nullptr);
  EXPECT_GT(CountingHash::calls, 0);

  // Through a mutable map the value can be changed; through a const one not.
  *found = 8;
  const auto& view = map;
  static_assert(std::is_same_v<decltype(find_ptr(view, std::string_view("x"))), const int*>);
  static_assert(std::is_same_v<decltype(find_ptr(map, std::string_view("x"))), int*>);
  EXPECT_EQ(*find_ptr(view, std::string_view("x")), 8);
}

TEST(KeyedHash, EqualTextHashesAlikeInEveryForm) {
  KeyedHash h;
  String owned = to_string("section");
  EXPECT_EQ(h(std::string_view("section")), h(SmallString("section")));
  EXPECT_EQ(h(std::string_view("section")), h(owned));
  EXPECT_EQ(h(std::string_view("section")), h(std::string("section")));
  EXPECT_NE(h(std::string_view("section")), h(std::string_view("sectioN")));
  // Integers of different widths with the same value are the same key.
  EXPECT_EQ(h(std::uint32_t{42}), h(std::uint64_t{42}));
  KeyedHash other;
  EXPECT_NE(h(std::string_view("section")), other(std::string_view("section")));
}

}  // namespace
}  // namespace quorlix::base
