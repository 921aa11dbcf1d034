// The result of parsing one LaTeX text: its syntax errors and its tree.
#pragma once

#include "base/alloc.h"
#include "base/parse_error.h"
#include "base/syntax_tree.h"

namespace quorlix {

struct ParsedDocument {
  base::Vec<ParseError> errors;  // in the order the grammar reported them
  base::GreenRoot root;          // shared, immutable; its text is the input
};

}  // namespace quorlix
