// One syntax error, as both grammars (LaTeX and BibTeX) report them.
#pragma once

#include <cstdint>

#include "base/small_string.h"

namespace quorlix {

// A message and a half-open byte range of the text. Short messages sit
// inline; a grammar that repeats a fixed text shares one buffer for it.
struct ParseError {
  base::SmallString message;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

}  // namespace quorlix
