// What the readers of the built-in data files return: a value, or the
// reader's first error with where it arose.
#pragma once

#include <cstdint>
#include <optional>

#include "base/alloc.h"

namespace quorlix::signature {

// One reader error: the message and where it arose. Lines count from 1;
// columns count the bytes before the position on its line, so a fault noticed
// on a byte is reported at that byte's 1-based column.
struct ReadError {
  base::String message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// "{message} at line {line} column {column}", as the fatal reports show it.
base::String describe_read_error(const ReadError& error);

template <class T>
struct ReadResult {
  std::optional<T> value;  // set exactly when the text was read
  ReadError error;         // meaningful when `value` is empty

  bool ok() const noexcept { return value.has_value(); }
};

}  // namespace quorlix::signature
