// The result of parsing one text: its syntax errors and its tree.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/syntax_tree.h"

namespace quorlix {

// One syntax error: an owned message and a half-open byte range of the text.
struct ParseError {
  base::String message;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct ParsedDocument {
  base::Vec<ParseError> errors;  // in the order the grammar reported them
  base::GreenRoot root;          // shared, immutable; its text is the input
};

}  // namespace quorlix
