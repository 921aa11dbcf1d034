#include "base/fatal.h"

#include <unistd.h>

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

void allocation_failed(std::size_t size) noexcept {
  char line[96];
  int n = std::snprintf(line, sizeof line, "quorlix: memory allocation of %zu bytes failed\n", size);
  write_all(line, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::abort();
}

}  // namespace quorlix::base
