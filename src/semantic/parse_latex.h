// The parse drivers: a document is parsed once, and a second time only when
// its first tree shows that its own definitions change how it must be lexed.
#pragma once

#include <string_view>

#include "incremental/parsed_document.h"

namespace quorlix::semantic {

// Both lexer options off: the conventions of a document.
ParsedDocument parse_latex(std::string_view text);
// `at_letter` for package and class sources, `dtx` for documented sources.
ParsedDocument parse_latex_with_options(std::string_view text, bool at_letter, bool dtx);

}  // namespace quorlix::semantic
