/*
 * Builds, shares and frees the text behind SmallString. Short text lives inside the object, while
 * longer text goes to a counted Heap buffer whose pointer is copied bytewise. Copying adds a
 * reference, moving takes over the bytes and leaves the source empty, and release drops a
 * reference and frees the buffer with the last one.
 */
#include "base/small_string.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/alloc.h"

namespace quorlix::base {

SmallString::SmallString(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    set_inline_size(text.size());
    return;
  }
  std::size_t bytes = offsetof(Heap, data) + text.size();
  auto* h = static_cast<Heap*>(checked_malloc(bytes));
  new (&h->refs) std::atomic<std::uint32_t>(1);
  h->size = text.size();
  std::memcpy(h->data, text.data(), text.size());
  std::memcpy(bytes_, &h, sizeof h);
  // Inline text keeps a value from 0 to 23 in this byte, so the tag cannot be mistaken for a size:
  // 5 bytes of text store 18.
  bytes_[23] = static_cast<char>(kHeapTag);
}

SmallString::SmallString(const SmallString& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  if (is_heap()) heap()->refs.fetch_add(1, std::memory_order_relaxed);
}

SmallString::SmallString(SmallString&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.set_inline_size(0);
}

SmallString& SmallString::operator=(const SmallString& other) noexcept {
  if (this == &other) return *this;
  if (other.is_heap()) other.heap()->refs.fetch_add(1, std::memory_order_relaxed);
  release();
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  return *this;
}

SmallString& SmallString::operator=(SmallString&& other) noexcept {
  if (this == &other) return *this;
  release();
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.set_inline_size(0);
  return *this;
}

void SmallString::release() noexcept {
  if (!is_heap()) return;
  Heap* h = heap();
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    h->refs.~atomic();
    std::free(h);
  }
  set_inline_size(0);
}

}  // namespace quorlix::base
