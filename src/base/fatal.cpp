#include "base/fatal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

void* allocate_bytes(std::size_t size) noexcept {
  if (size < kMapThreshold) return checked_malloc(size);
  std::size_t length = mapped_size(size);
  if (length < size) allocation_failed(size);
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
  ::munmap(static_cast<char*>(p) + kept, length - kept);
  return kept;
}

void release_bytes(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size < kMapThreshold) {
    std::free(p);
    return;
  }
  ::munmap(p, mapped_size(size));
}

void allocation_failed(std::size_t size) noexcept {
  char line[96];
  int n = std::snprintf(line, sizeof line, "quorlix: memory allocation of %zu bytes failed\n", size);
  write_all(line, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::abort();
}

}  // namespace quorlix::base
