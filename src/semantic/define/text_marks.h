// What the filter on a first pass's tokens and the search for verbatim
// definitions look for after the backslashes of a text, found in one pass
// over them that both read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/alloc.h"

namespace quorlix::semantic::define {

// The names whose use in a parameterless redefinition of a built-in command
// keeps the built-in signature (`keeps_builtin_signature`).
inline constexpr std::array<std::string_view, 5> kSectioningNames{"@startsection", "secdef", "@sect",
                                                                  "@ssect", "@dblarg"};

// Byte offsets of backslashes, ascending, by what follows them.
struct TextMarks {
  // The name of a definition command, as a prefix of what follows (the
  // tokens or the tree tell whether it is the whole name).
  base::Vec<std::uint32_t> definers;
  // `begin`, not followed by an ASCII letter.
  base::Vec<std::uint32_t> begins;
  // The markers of `kCatcodeMarkers` that begin with a backslash, by their
  // place there.
  std::array<base::Vec<std::uint32_t>, 4> markers;
  // One of `kSectioningNames`, as a whole name (no name byte after it).
  base::Vec<std::uint32_t> sectioning;
};

TextMarks text_marks(std::string_view text);

}  // namespace quorlix::semantic::define
