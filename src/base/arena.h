// Bump allocation in chunks: objects of one tree or one view are released
// together, in one pass over the chunks and without running destructors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorlix::base {

class Arena {
 public:
  // Chunks double from `first_chunk`; with `later_chunks` set, every chunk
  // after the first has that size instead (for a first chunk sized from an
  // estimate, so that a low estimate costs little more than the shortfall).
  explicit Arena(std::size_t first_chunk = 16 * 1024, std::size_t later_chunks = 0) noexcept
      : next_chunk_size_(first_chunk), later_chunks_(later_chunks) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Memory for trivially destructible objects only.
  void* allocate(std::size_t size, std::size_t align) {
    std::uintptr_t p = (reinterpret_cast<std::uintptr_t>(cursor_) + (align - 1)) & ~(align - 1);
    if (cursor_ == nullptr || p + size > reinterpret_cast<std::uintptr_t>(limit_)) {
      return allocate_slow(size, align);
    }
    cursor_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  template <class T>
  T* make_array(std::size_t n) {
    return static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
  }

  std::size_t bytes_reserved() const noexcept { return reserved_; }
  // Gives back the unused end of the last chunk; for arenas whose
  // allocation has ended.
  void trim() noexcept;
  // The same, for a last allocation of which only the bytes before `end`
  // were used.
  void release_after(const char* end) noexcept;

 private:
  struct Chunk {
    Chunk* previous;
    std::size_t size;
  };
  void* allocate_slow(std::size_t size, std::size_t align);

  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::size_t next_chunk_size_;
  std::size_t later_chunks_;
  std::size_t reserved_ = 0;
};

}  // namespace quorlix::base
