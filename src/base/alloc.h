// Checked allocation: every container of the library allocates through here, so
// that running out of memory ends the process with one line naming the size
// instead of an exception unwinding towards the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quorlix::base {

[[noreturn]] void allocation_failed(std::size_t size) noexcept;

inline void* checked_malloc(std::size_t size) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) allocation_failed(size);
  return p;
}

// Memory for bulk arrays. Large blocks are mapped on their own and asked to
// be backed by huge pages: a parse touches tens of megabytes of fresh memory,
// and faulting it in 4 KiB at a time costs more than the parse itself.
// `release_bytes` must get the size that was asked for.
void* allocate_bytes(std::size_t size) noexcept;
void release_bytes(void* p, std::size_t size) noexcept;
// The size a block of `size` bytes really occupies: callers that can use the
// slack (arena chunks) ask for this much.
std::size_t good_allocation_size(std::size_t size) noexcept;
// Gives back the part of a block from `keep` bytes on where the allocator
// can (the tail pages of a mapped block), and returns the size to release
// it with from then on: `size` itself when nothing was given back.
std::size_t trim_bytes(void* p, std::size_t size, std::size_t keep) noexcept;

template <class T>
struct CheckedAllocator {
  using value_type = T;
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned types need their own allocator");

  CheckedAllocator() noexcept = default;
  template <class U>
  CheckedAllocator(const CheckedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      allocation_failed(std::numeric_limits<std::size_t>::max());
    }
    return static_cast<T*>(allocate_bytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { release_bytes(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const CheckedAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using Vec = std::vector<T, CheckedAllocator<T>>;

// For arrays of plain records that are sized first and then written through
// a pointer: sizing them leaves the new records uninitialised instead of
// zeroing memory that is overwritten right after.
template <class T>
struct UninitAllocator : CheckedAllocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitVec = std::vector<T, UninitAllocator<T>>;

// Owned UTF-8 text (messages, names that are not keys).
using String = std::basic_string<char, std::char_traits<char>, CheckedAllocator<char>>;

inline String to_string(std::string_view s) { return String(s.data(), s.size()); }

}  // namespace quorlix::base
