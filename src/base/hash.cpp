#include "base/hash.h"

#include <sys/random.h>
#include <xxhash.h>

#include <chrono>
#include <cstring>

namespace quorlix::base {
namespace {

std::uint64_t draw_seed() noexcept {
  std::uint64_t seed = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  while (got < sizeof seed) {
    ssize_t n = ::getrandom(bytes + got, sizeof seed - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof seed) {
    // Without the kernel's randomness the clock and the thread's stack address
    // still make the order differ between runs; hashing stays correct either way.
    auto now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= now ^ reinterpret_cast<std::uintptr_t>(&seed);
  }
  return seed;
}

// splitmix64: every step gives a well-mixed, distinct key.
std::uint64_t splitmix(std::uint64_t& state) noexcept {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::uint64_t next_map_seed() noexcept {
  thread_local std::uint64_t state = draw_seed();
  return splitmix(state);
}

std::uint64_t hash_bytes(const void* data, std::size_t len, std::uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(data, len, seed);
}

}  // namespace quorlix::base
