// Argument specifications of the `\NewDocumentCommand` family (`m`, `o`,
// `O{default}`, `r[]`, ...): which arguments a document command declares, as
// far as they are written as a brace or a bracket group.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "signature/signature.h"

namespace quorlix::semantic::define {

// Reads the next token at byte position `pos` of `spec`, after white space,
// and moves `pos` past it: one character, a backslash and a run of ASCII
// letters, a backslash and one other character, or a lone backslash at the
// end. None at the end of the text.
std::optional<base::String> next_arg_spec_token(std::string_view spec, std::size_t& pos);

// The brace and bracket arguments that `spec` declares, in order. Prefixes
// (`!`, `+`, `>{...}`) add nothing, delimiters other than `[]` and `{}` leave
// no trace, and the first letter outside the table ends the list.
base::Vec<signature::ArgSpec> parse_xparse_spec(std::string_view spec);

}  // namespace quorlix::semantic::define
