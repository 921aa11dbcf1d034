// One syntax error, as both grammars (LaTeX and BibTeX) report them.
#pragma once

#include <cstdint>

#include "base/alloc.h"

namespace quorlix {

// An owned message and a half-open byte range of the text.
struct ParseError {
  base::String message;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

}  // namespace quorlix
