/*
 * Keeps chunks in a linked list, newest first, and serves allocations from the newest alone:
 * cursor_ and limit_ point into it, and space left in an older chunk is not used again.
 */
#include "base/arena.h"

#include <cstdlib>

#include "base/alloc.h"

namespace quorlix::base {

Arena::~Arena() {
  Chunk* c = chunks_;
  while (c != nullptr) {
    Chunk* previous = c->previous;
    release_bytes(c, c->size);
    c = previous;
  }
}

void Arena::trim() noexcept {
  if (chunks_ == nullptr) return;
  const auto used = static_cast<std::size_t>(cursor_ - reinterpret_cast<char*>(chunks_));
  // release_bytes must later get the size returned here, so it goes into the chunk header, and
  // limit_ drops with it to keep later allocations out of the pages given back.
  const std::size_t size = trim_bytes(chunks_, chunks_->size, used);
  reserved_ -= chunks_->size - size;
  chunks_->size = size;
  limit_ = reinterpret_cast<char*>(chunks_) + size;
}

void Arena::release_after(const char* end) noexcept {
  if (chunks_ == nullptr || end < reinterpret_cast<char*>(chunks_) || end > cursor_) return;
  cursor_ = const_cast<char*>(end);
  trim();
}

void* Arena::allocate_slow(std::size_t size, std::size_t align) {
  constexpr std::size_t kMaxChunk = 4u << 20;
  std::size_t header = (sizeof(Chunk) + 15) & ~std::size_t{15};
  // Leaves room for the worst alignment: 100 bytes at align 8 want 100 + 8 + 16 = 124 with a
  // 16-byte header.
  std::size_t want = size + align + header;
  std::size_t chunk_size = next_chunk_size_ > want ? next_chunk_size_ : want;
  if (later_chunks_ != 0) {
    next_chunk_size_ = later_chunks_;
  } else if (next_chunk_size_ < kMaxChunk) {
    next_chunk_size_ *= 2;
  }
  chunk_size = good_allocation_size(chunk_size);
  auto* chunk = static_cast<Chunk*>(allocate_bytes(chunk_size));
  chunk->previous = chunks_;
  chunk->size = chunk_size;
  chunks_ = chunk;
  reserved_ += chunk_size;
  cursor_ = reinterpret_cast<char*>(chunk) + header;
  limit_ = reinterpret_cast<char*>(chunk) + chunk_size;
  std::uintptr_t p = (reinterpret_cast<std::uintptr_t>(cursor_) + (align - 1)) & ~(align - 1);
  cursor_ = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

}  // namespace quorlix::base
