// Fatal reports: an internal fault (a broken invariant, built-in data that do
// not load) ends the process. The report names where the fault arose, then the
// message, on standard error; nothing unwinds through the C interface.
#pragma once

#include <initializer_list>
#include <string_view>

namespace quorlix::base {

[[noreturn]] void fatal(const char* file, int line, std::string_view message) noexcept;

// The message is the concatenation of the pieces.
[[noreturn]] void fatal_parts(const char* file, int line,
                              std::initializer_list<std::string_view> pieces) noexcept;

}  // namespace quorlix::base

#define QUORLIX_FATAL(message) ::quorlix::base::fatal(__FILE__, __LINE__, (message))
#define QUORLIX_FATAL_PARTS(...) ::quorlix::base::fatal_parts(__FILE__, __LINE__, {__VA_ARGS__})
// A check that stays on in release builds: the library prefers stopping to
// handing a host corrupt data.
#define QUORLIX_CHECK(condition, message) \
  do {                                    \
    if (!(condition)) [[unlikely]]        \
      QUORLIX_FATAL(message);             \
  } while (false)
