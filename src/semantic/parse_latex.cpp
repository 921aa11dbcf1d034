#include "semantic/parse_latex.h"

#include "parser/parse_pass.h"

namespace quorlix::semantic {

ParsedDocument parse_latex(std::string_view text) {
  return parse_latex_with_options(text, false, false);
}

ParsedDocument parse_latex_with_options(std::string_view text, bool at_letter, bool dtx) {
  parser::VerbatimDefinitions none;
  return parser::parse_pass(text, none, at_letter, dtx);
}

}  // namespace quorlix::semantic
