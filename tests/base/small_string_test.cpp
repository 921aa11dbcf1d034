#include "base/small_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/hash.h"

namespace quorlix::base {
namespace {

bool points_inside(const SmallString& s) {
  auto* begin = reinterpret_cast<const char*>(&s);
  return s.data() >= begin && s.data() < begin + sizeof s;
}

TEST(SmallString, InlineUpTo23BytesHeapBeyond) {
  struct Case {
    std::size_t size;
    bool inline_;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{22, true}, Case{23, true}, Case{24, false},
                 Case{1000, false}}) {
    std::string text(c.size, 'x');
    for (std::size_t i = 0; i < c.size; ++i) text[i] = static_cast<char>('a' + i % 26);
    SmallString s(text);
    EXPECT_EQ(s.is_inline(), c.inline_) << c.size;
    EXPECT_EQ(points_inside(s), c.inline_) << c.size;
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.size(), c.size);
    EXPECT_EQ(s.empty(), c.size == 0);
  }
  // Bytes of any value, NUL included, are text like any other.
  std::string binary("a\0\xff\x80z", 5);
  EXPECT_EQ(SmallString(binary).view(), binary);
  EXPECT_EQ(SmallString().view(), "");
}

TEST(SmallString, CopiesOfLongTextShareOneBuffer) {
  const std::string text(40, 'q');
  SmallString a(text);
  SmallString b = a;
  EXPECT_EQ(b.data(), a.data());
  SmallString c;
  c = b;
  EXPECT_EQ(c.data(), a.data());
  // The buffer outlives the string it was made for.
  a = SmallString("short");
  EXPECT_EQ(b.view(), text);
  b = SmallString();
  EXPECT_EQ(c.view(), text);
  // Copying a short text copies the bytes.
  SmallString d("tiny");
  SmallString e = d;
  EXPECT_NE(e.data(), d.data());
  EXPECT_EQ(e, d);
}

TEST(SmallString, MovesTakeTheTextAndLeaveEmptiness) {
  for (std::size_t n : {5u, 40u}) {
    const std::string text(n, 'm');
    SmallString a(text);
    const char* heap_data = a.data();
    SmallString b(std::move(a));
    EXPECT_EQ(b.view(), text);
    EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is specified
    if (n > SmallString::kInlineCapacity) {
      EXPECT_EQ(b.data(), heap_data);
    }
    SmallString c("old text that is long enough for the heap");
    c = std::move(b);
    EXPECT_EQ(c.view(), text);
    EXPECT_TRUE(b.empty());  // NOLINT
  }
}

TEST(SmallString, SelfAssignmentAndMixedAssignment) {
  const std::string long_text(30, 'L');
  SmallString s(long_text);
  SmallString& alias = s;
  s = alias;
  EXPECT_EQ(s.view(), long_text);
  s = std::move(alias);
  EXPECT_EQ(s.view(), long_text);
  SmallString inline_one("in");
  inline_one = s;  // inline <- heap
  EXPECT_EQ(inline_one.view(), long_text);
  s = SmallString("in");  // heap <- inline
  EXPECT_TRUE(s.is_inline());
  EXPECT_EQ(s.view(), "in");
}

TEST(SmallString, EqualityOrderingAndHashingByContent) {
  const std::string long_text(50, 'z');
  SmallString a(long_text), b(long_text);
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, std::string_view(long_text));
  EXPECT_NE(SmallString("abc"), SmallString("abd"));

  // Byte-wise lexicographic order, bytes unsigned, across the inline/heap line.
  std::vector<std::string> ordered = {
      "",
      "a",
      "ab",
      std::string(23, 'b'),
      std::string(24, 'b'),
      std::string(23, 'b') + "c",
      "c",
      "\x7f",
      "\xc3\xa9",  // é sorts after every ASCII text
  };
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      SmallString x(ordered[i]), y(ordered[j]);
      EXPECT_EQ((x <=> y), (i <=> j)) << i << " " << j;
      EXPECT_EQ((x <=> std::string_view(ordered[j])), (i <=> j)) << i << " " << j;
    }
  }

  KeyedHash h;
  EXPECT_EQ(h(a), h(b));
  EXPECT_EQ(h(a), h(std::string_view(long_text)));
  EXPECT_EQ(h(SmallString("key")), h(std::string_view("key")));
}

// Copies made and dropped on many threads at once leave the shared buffer
// intact and release it exactly once (the sanitizer build checks the latter).
TEST(SmallString, CopiesAcrossThreads) {
  const std::string text = "a name long enough to live on the heap";
  std::vector<std::string> seen(8);
  {
    SmallString shared(text);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&shared, &seen, t] {
        std::vector<SmallString> copies;
        for (int i = 0; i < 2000; ++i) {
          copies.push_back(shared);
          if (i % 3 == 0) copies.erase(copies.begin());
        }
        SmallString moved = std::move(copies.back());
        copies.clear();
        seen[t] = std::string(moved.view());
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared.view(), text);
  }
  for (const auto& s : seen) EXPECT_EQ(s, text);

  // The last reference may also die on another thread than the first.
  auto* owner = new SmallString(text);
  SmallString copy = *owner;
  std::thread([owner] { delete owner; }).join();
  EXPECT_EQ(copy.view(), text);
}

}  // namespace
}  // namespace quorlix::base
