// A cheap test on a first pass's tokens that turns away most texts whose
// tree could not yield verbatim definitions, so that their tree need not be
// walked (or, where a pass makes no tree, built).
#pragma once

#include <span>

#include "parser/parse_pass.h"
#include "semantic/define/text_marks.h"

namespace quorlix::semantic::define {

// False only when `collect_verbatim_definitions` of the tree that the grammar
// builds from these tokens (those of one whole text, in order) finds nothing:
// no definition body of the text holds a character-code marker, and no
// definition names a built-in verbatim command. True otherwise, also for
// shapes too rare to be worth reasoning about.
bool tokens_may_hold_verbatim_definitions(std::span<const parser::Token> tokens);
// The same with the `text_marks` of the text that the tokens tile.
bool tokens_may_hold_verbatim_definitions(std::span<const parser::Token> tokens, const TextMarks& marks);

}  // namespace quorlix::semantic::define
