#include "parser/grammar.h"

namespace quorlix::parser {

// Until the grammar proper exists, every token stands flat under the root.
void parse_content(ParserState& state, ContentMode) {
  for (; state.pos < state.token_count(); ++state.pos) {
    state.events.push_back(ParseEvent{EventTag::Token, SyntaxKind::Root, state.pos, 0, 0});
  }
}

}  // namespace quorlix::parser
