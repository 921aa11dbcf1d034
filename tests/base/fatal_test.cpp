#include "base/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/alloc.h"

// The allocation test asks for an impossible size; under AddressSanitizer the
// allocator must hand back null, as the system allocator does, instead of
// reporting the request itself.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace quorlix::base {
namespace {

std::string where(int line) { return "quorlix: fatal error at [^\n]*fatal_test\\.cpp:" + std::to_string(line) + ": "; }

TEST(FatalDeathTest, ReportsWhereThenTheMessageOnStandardError) {
  int line = __LINE__ + 1;
  EXPECT_DEATH(QUORLIX_FATAL("the table index is out of range"),
               where(line) + "the table index is out of range\n");
  line = __LINE__ + 1;
  EXPECT_DEATH(QUORLIX_FATAL_PARTS("invalid SyntaxKind discriminant: ", "41"),
               where(line) + "invalid SyntaxKind discriminant: 41\n");
}

TEST(FatalDeathTest, ChecksStayOnInEveryBuild) {
  QUORLIX_CHECK(1 + 1 == 2, "arithmetic");
  int line = __LINE__ + 1;
  EXPECT_DEATH(QUORLIX_CHECK(1 + 1 == 3, "a loop guard tripped"), where(line) + "a loop guard tripped\n");
}

TEST(FatalDeathTest, SourcePathsAreShownFromTheSourceRoot) {
  EXPECT_DEATH(fatal("/home/build/quorlix/src/parser/grammar.cpp", 12, "m"),
               "fatal error at src/parser/grammar\\.cpp:12: m\n");
}

// Sizes the compiler cannot see, so that it does not refuse them itself.
std::size_t opaque(std::size_t n) {
  volatile std::size_t v = n;
  return v;
}

// Keeps an allocation that is otherwise unused from being optimised away.
void* volatile g_sink;

#if defined(__SANITIZE_ADDRESS__)
#define QUORLIX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORLIX_TEST_ASAN 1
#endif
#endif

// The report is one line, and the last thing the process writes; under
// AddressSanitizer the sanitizer's own warning about the size comes first.
std::string only_line(const std::string& line) {
#ifdef QUORLIX_TEST_ASAN
  return "(^|\n)" + line + "\n$";
#else
  return "^" + line + "\n$";
#endif
}

TEST(FatalDeathTest, AllocationFailureIsOneLineNamingTheSize) {
  // 2^60 eight-byte elements: 2^63 bytes, more than any address space.
  EXPECT_DEATH(
      {
        CheckedAllocator<std::uint64_t> alloc;
        g_sink = alloc.allocate(opaque(std::size_t{1} << 60));
      },
      only_line("quorlix: memory allocation of 9223372036854775808 bytes failed"));
  // A count whose byte size does not fit in size_t names the largest size.
  EXPECT_DEATH(
      {
        CheckedAllocator<std::uint64_t> alloc;
        g_sink = alloc.allocate(opaque(std::numeric_limits<std::size_t>::max() / 4));
      },
      only_line("quorlix: memory allocation of 18446744073709551615 bytes failed"));
  EXPECT_DEATH(g_sink = checked_malloc(opaque(std::numeric_limits<std::size_t>::max() - 4096)),
               only_line("quorlix: memory allocation of 18446744073709547519 bytes failed"));
}

// Large blocks are cut from and merged back into kept ranges: blocks live at
// the same time must never share a byte, whatever the order of requests,
// trims and releases. Each live block carries its own byte on every page.
TEST(BulkAllocationTest, LiveBlocksNeverOverlapAcrossCutsMergesAndTrims) {
  struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char mark;
  };
  constexpr std::size_t kPage = 4096;
  auto fill = [](const Block& b) {
    for (std::size_t at = 0; at < b.size; at += kPage) b.p[at] = b.mark;
    b.p[b.size - 1] = b.mark;
  };
  auto intact = [](const Block& b) {
    for (std::size_t at = 0; at < b.size; at += kPage) {
      if (b.p[at] != b.mark) return false;
    }
    return b.p[b.size - 1] == b.mark;
  };
  std::vector<Block> live;
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  unsigned char mark = 1;
  for (int step = 0; step < 400; ++step) {
    const std::uint32_t op = next(8);
    if (live.size() < 6 && (op < 4 || live.empty())) {
      // From below the mapping threshold to beyond what is kept.
      const std::size_t sizes[] = {std::size_t{512} << 10, std::size_t{1} << 20,
                                   (std::size_t{3} << 20) + 17, std::size_t{6} << 20,
                                   (std::size_t{20} << 20) - 5, std::size_t{28} << 20,
                                   std::size_t{100} << 20};
      const std::size_t size = sizes[next(7)];
      Block b{static_cast<unsigned char*>(allocate_bytes(size)), size, mark};
      mark = static_cast<unsigned char>(mark % 250 + 1);
      fill(b);
      live.push_back(b);
    } else if (op < 6) {
      Block& b = live[next(static_cast<std::uint32_t>(live.size()))];
      const std::size_t keep = b.size / (2 + next(4));
      b.size = trim_bytes(b.p, b.size, keep);
      ASSERT_GE(b.size, keep);
      b.p[b.size - 1] = b.mark;
    } else {
      const std::size_t at = next(static_cast<std::uint32_t>(live.size()));
      release_bytes(live[at].p, live[at].size);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (const Block& b : live) ASSERT_TRUE(intact(b)) << "step " << step;
  }
  for (const Block& b : live) release_bytes(b.p, b.size);
}

}  // namespace
}  // namespace quorlix::base
