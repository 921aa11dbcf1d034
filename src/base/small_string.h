// An immutable string for names and keys: up to 23 bytes inline, longer text
// in one shared, reference-counted buffer. Copies are cheap either way, which
// matters because signature tables and models copy names freely.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorlix::base {

class SmallString {
 public:
  static constexpr std::size_t kInlineCapacity = 23;

  SmallString() noexcept { set_inline_size(0); }
  SmallString(std::string_view text);  // NOLINT: implicit on purpose, names come as views
  SmallString(const char* text) : SmallString(std::string_view(text)) {}

  SmallString(const SmallString& other) noexcept;
  SmallString(SmallString&& other) noexcept;
  SmallString& operator=(const SmallString& other) noexcept;
  SmallString& operator=(SmallString&& other) noexcept;
  ~SmallString() { release(); }

  std::string_view view() const noexcept {
    if (is_heap()) return {heap()->data, heap()->size};
    return {bytes_, inline_size()};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  const char* data() const noexcept { return is_heap() ? heap()->data : bytes_; }
  std::size_t size() const noexcept { return is_heap() ? heap()->size : inline_size(); }
  bool empty() const noexcept { return size() == 0; }
  bool is_inline() const noexcept { return !is_heap(); }

  friend bool operator==(const SmallString& a, const SmallString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const SmallString& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SmallString& a, const SmallString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SmallString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }

 private:
  struct Heap {
    std::atomic<std::uint32_t> refs;
    std::size_t size;
    char data[1];
  };
  static constexpr unsigned char kHeapTag = 0xFF;

  bool is_heap() const noexcept { return static_cast<unsigned char>(bytes_[23]) == kHeapTag; }
  std::size_t inline_size() const noexcept {
    return kInlineCapacity - static_cast<unsigned char>(bytes_[23]);
  }
  void set_inline_size(std::size_t n) noexcept {
    bytes_[23] = static_cast<char>(kInlineCapacity - n);
  }
  Heap* heap() const noexcept {
    Heap* h;
    std::memcpy(&h, bytes_, sizeof h);
    return h;
  }
  void release() noexcept;

  // Inline: the text, then the unused capacity in the last byte (0 when all
  // 23 bytes are used). Heap: the buffer pointer, then the tag in the last byte.
  alignas(8) char bytes_[24];
};

static_assert(sizeof(SmallString) == 24);

}  // namespace quorlix::base
