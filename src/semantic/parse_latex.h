// The parse drivers: a document is parsed once, and a second time only when
// its first tree shows that its own definitions change how it must be lexed.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/syntax_tree.h"
#include "parser/parsed_document.h"
#include "parser/parse_pass.h"

namespace quorlix::semantic {

// Both lexer options off: the conventions of a document.
ParsedDocument parse_latex(std::string_view text);
// `at_letter` for package and class sources, `dtx` for documented sources.
ParsedDocument parse_latex_with_options(std::string_view text, bool at_letter, bool dtx);

// What the second pass must honour: the document's commands with a verbatim
// argument and environments with a verbatim body, with their declared
// arguments, and the built-in verbatim commands it redefines as ordinary
// ones.
parser::VerbatimDefinitions collect_verbatim_definitions(base::SyntaxNode root);

// False when no backslash of the text is followed by a definer's name, or
// none by one of the names that verbatim definitions need (a built-in
// verbatim command, a marker of changed character codes): the first tree of
// such a text yields no verbatim definitions.
bool text_may_hold_verbatim_definitions(std::string_view text);

// `parse_latex_with_options`, telling which pass its result is.
struct TracedParse {
  ParsedDocument document;
  // 2 when the first tree yielded verbatim definitions, so that the result
  // is that of the pass with them; 1 otherwise.
  std::uint8_t passes = 1;
  // The passes that actually ran: 1 also when the definitions act nowhere
  // in the text, as then the pass with them would give the first pass's
  // result, which is kept.
  std::uint8_t passes_run = 1;
};
TracedParse parse_latex_traced(std::string_view text, bool at_letter, bool dtx);

// `parse_latex` for callers that write their own output from the grammar's
// steps (the C interface's node records): the same passes. The definitions
// are read off the first pass's steps, with a tree written only around the
// definers.
struct ParsedSteps {
  parser::PassSteps steps;  // of the pass whose result counts
  // The tree of `steps`, for a text that showed definers, ran one pass and
  // is large enough (2^16 nodes and token steps) that the C interface's
  // handle gets its tree with the parse; it borrows the text given.
  base::GreenRoot first_tree;
  std::uint8_t passes = 1;      // as in TracedParse
  std::uint8_t passes_run = 1;  // as in TracedParse
};
ParsedSteps parse_latex_steps(std::string_view text);

}  // namespace quorlix::semantic
