// Builds a BibTeX tree from the grammar's events.
#pragma once

#include <span>
#include <string_view>

#include "base/syntax_tree.h"
#include "bib/grammar.h"
#include "bib/lexer.h"

namespace quorlix::bib {

// Replays the events into a new tree under a `Root` node: a Start opens a
// node, a Token adds the token at its index, a Finish closes the innermost
// open node. `text` is the text the tokens are views into. A token index
// outside the list, or more Finish than Start events, or events that leave
// nodes open, are internal faults.
base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events);

}  // namespace quorlix::bib
