// The LaTeX grammar: one recursive-descent parser over token indices that
// appends parse events and errors to a ParserState.
#pragma once

#include <cstdint>

#include "support/reference/parser/parser_state.h"

namespace quorlix::reference::parser {

enum class ContentMode : std::uint8_t { Document = 0, EnvironmentBody = 1, CodeRegion = 2 };

void parse_content(ParserState& state, ContentMode mode);

}  // namespace quorlix::reference::parser
