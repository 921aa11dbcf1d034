#include "base/fatal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/alloc.h"

namespace quorlix::base {
namespace {

// Writes without allocating: the report must work when memory is gone.
void write_all(const char* data, std::size_t len) noexcept {
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, len);
    if (n <= 0) return;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

void write_str(std::string_view s) noexcept { write_all(s.data(), s.size()); }

// Paths are reported from the source tree's root ("src/parser/grammar.cpp").
std::string_view short_path(const char* file) noexcept {
  std::string_view path(file);
  std::size_t at = path.rfind("/src/");
  if (at != std::string_view::npos) return path.substr(at + 1);
  return path;
}

void write_location(const char* file, int line) noexcept {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%d", line);
  write_str("quorlix: fatal error at ");
  write_str(short_path(file));
  write_str(":");
  write_all(digits, n > 0 ? static_cast<std::size_t>(n) : 0);
  write_str(": ");
}

}  // namespace

void fatal(const char* file, int line, std::string_view message) noexcept {
  write_location(file, line);
  write_str(message);
  write_str("\n");
  std::abort();
}

void fatal_parts(const char* file, int line,
                 std::initializer_list<std::string_view> pieces) noexcept {
  write_location(file, line);
  for (std::string_view piece : pieces) write_str(piece);
  write_str("\n");
  std::abort();
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define QUORLIX_PLAIN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUORLIX_PLAIN_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUORLIX_PLAIN_MALLOC 1
#endif

// Sanitizers see only heap blocks (a leak checker would not scan mapped
// memory for pointers), so their builds use malloc throughout.
#ifdef QUORLIX_PLAIN_MALLOC
constexpr std::size_t kMapThreshold = static_cast<std::size_t>(-1);
#else
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapped_size(std::size_t size) noexcept { return (size + kHugePage - 1) & ~(kHugePage - 1); }

// Mapped ranges released lately, kept for the next requests: a parse's
// transient arrays and trees are tens of megabytes, and a fresh mapping is
// zeroed page by page by the kernel on first touch, which costs about as
// much as writing the block. A host parses on every keystroke, so the
// blocks of one parse serve the next. A request takes the front of the
// smallest range that holds it and leaves the rest of the range cached
// (its pages stay backed); a released range merges with cached ranges next
// to it, so the pieces of a block cut for a smaller request come together
// again for a larger one. The cache keeps a few ranges and a bounded
// number of bytes; beyond that ranges are unmapped as before.
constexpr std::size_t kCachedBlocks = 8;
constexpr std::size_t kCachedBytes = std::size_t{96} << 20;

struct BlockCache {
  std::mutex mutex;
  char* blocks[kCachedBlocks] = {};
  std::size_t lengths[kCachedBlocks] = {};
  std::size_t bytes = 0;
};

BlockCache& block_cache() noexcept {
  // Never destroyed: blocks may be released while the process exits.
  static BlockCache* cache = new BlockCache();
  return *cache;
}

// The front `length` bytes of a cached range, or null.
void* take_cached_block(std::size_t length) noexcept {
  BlockCache& cache = block_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::size_t best = kCachedBlocks;
  for (std::size_t i = 0; i < kCachedBlocks; ++i) {
    if (cache.blocks[i] == nullptr || cache.lengths[i] < length) continue;
    if (best == kCachedBlocks || cache.lengths[i] < cache.lengths[best]) best = i;
  }
  if (best == kCachedBlocks) {
    // A shorter range grows in place where the address space after it is
    // free (its new pages are fresh, but a request sized for the worst
    // case seldom touches them all).
    for (std::size_t i = 0; i < kCachedBlocks && best == kCachedBlocks; ++i) {
      if (cache.blocks[i] == nullptr) continue;
      if (::mremap(cache.blocks[i], cache.lengths[i], length, 0) == MAP_FAILED) continue;
      ::madvise(cache.blocks[i] + cache.lengths[i], length - cache.lengths[i], MADV_HUGEPAGE);
      cache.bytes += length - cache.lengths[i];
      cache.lengths[i] = length;
      best = i;
    }
    if (best == kCachedBlocks) return nullptr;
  }
  char* block = cache.blocks[best];
  cache.bytes -= length;
  cache.lengths[best] -= length;
  cache.blocks[best] = cache.lengths[best] != 0 ? block + length : nullptr;
  return block;
}

// Keeps a released range, merged with the cached ranges next to it, making
// room by unmapping the smallest ones kept (a large range saves the most);
// a range smaller than all those kept, or larger than the whole cache, is
// unmapped at once.
void cache_or_unmap(char* block, std::size_t length) noexcept {
  char* evicted[kCachedBlocks + 1];
  std::size_t evicted_lengths[kCachedBlocks + 1];
  std::size_t evictions = 0;
  BlockCache& cache = block_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (std::size_t i = 0; i < kCachedBlocks; ++i) {
      if (cache.blocks[i] == nullptr) continue;
      if (cache.blocks[i] + cache.lengths[i] == block) {
        block = cache.blocks[i];
      } else if (block + length != cache.blocks[i]) {
        continue;
      }
      length += cache.lengths[i];
      cache.bytes -= cache.lengths[i];
      cache.blocks[i] = nullptr;
      cache.lengths[i] = 0;
    }
    if (length > kCachedBytes) {
      evicted[evictions] = block;
      evicted_lengths[evictions++] = length;
    } else {
      for (;;) {
        std::size_t free_slot = kCachedBlocks;
        std::size_t smallest = kCachedBlocks;
        for (std::size_t i = 0; i < kCachedBlocks; ++i) {
          if (cache.blocks[i] == nullptr) {
            free_slot = i;
          } else if (smallest == kCachedBlocks || cache.lengths[i] < cache.lengths[smallest]) {
            smallest = i;
          }
        }
        if (free_slot != kCachedBlocks && cache.bytes + length <= kCachedBytes) {
          cache.blocks[free_slot] = block;
          cache.lengths[free_slot] = length;
          cache.bytes += length;
          break;
        }
        if (cache.lengths[smallest] >= length) {
          // Every range kept is at least as large: the new one goes.
          evicted[evictions] = block;
          evicted_lengths[evictions++] = length;
          break;
        }
        evicted[evictions] = cache.blocks[smallest];
        evicted_lengths[evictions++] = cache.lengths[smallest];
        cache.bytes -= cache.lengths[smallest];
        cache.blocks[smallest] = nullptr;
        cache.lengths[smallest] = 0;
      }
    }
  }
  for (std::size_t i = 0; i < evictions; ++i) ::munmap(evicted[i], evicted_lengths[i]);
}

}  // namespace

void* allocate_bytes(std::size_t size) noexcept {
  if (size < kMapThreshold) return checked_malloc(size);
  std::size_t length = mapped_size(size);
  if (length < size) allocation_failed(size);
  if (void* cached = take_cached_block(length)) return cached;
  // Map one huge page more than needed and cut the block to a huge-page
  // boundary, so that the kernel can back it with huge pages.
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) allocation_failed(size);
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  std::uintptr_t tail = aligned + length;
  std::uintptr_t raw_end = start + length + kHugePage;
  if (raw_end > tail) ::munmap(reinterpret_cast<void*>(tail), raw_end - tail);
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

std::size_t good_allocation_size(std::size_t size) noexcept {
  return size < kMapThreshold ? size : mapped_size(size);
}

std::size_t trim_bytes(void* p, std::size_t size, std::size_t keep) noexcept {
  if (p == nullptr || size < kMapThreshold || keep >= size) return size;
  // Only mapped blocks give their tail back, in whole huge pages (a block
  // whose end is not on a huge page would be faulted in 4 KiB at a time);
  // they stay at or above the threshold, so that releasing them with the
  // kept length still unmaps exactly what is left.
  const std::size_t kept = mapped_size(keep < kMapThreshold ? kMapThreshold : keep);
  const std::size_t length = mapped_size(size);
  if (kept >= length) return size;
  // The tail's pages are backed: kept for the next requests.
  cache_or_unmap(static_cast<char*>(p) + kept, length - kept);
  return kept;
}

void release_bytes(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size < kMapThreshold) {
    std::free(p);
    return;
  }
  cache_or_unmap(static_cast<char*>(p), mapped_size(size));
}

void allocation_failed(std::size_t size) noexcept {
  char line[96];
  int n = std::snprintf(line, sizeof line, "quorlix: memory allocation of %zu bytes failed\n", size);
  write_all(line, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::abort();
}

}  // namespace quorlix::base
