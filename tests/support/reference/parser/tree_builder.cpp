#include "base/fatal.h"
#include "base/syntax_tree.h"
#include "base/text.h"
#include "support/reference/parser/parse_pass.h"

namespace quorlix::reference::parser {

base::GreenRoot build_tree(std::string_view text, std::span<const Token> tokens,
                           std::span<const ParseEvent> events) {
  // Tokens and node starts come from the events: each token once, and a
  // start and a finish per node.
  const std::size_t nodes = events.size() > tokens.size() ? (events.size() - tokens.size()) / 2 : 0;
  base::GreenBuilder builder(text, base::expected_tree_bytes(tokens.size(), nodes + 1));
  builder.reserve(tokens.size(), nodes);
  builder.start_node(syntax::raw(SyntaxKind::Root));
  for (const ParseEvent& event : events) {
    switch (event.tag) {
      case EventTag::Start:
        builder.start_node(syntax::raw(event.kind));
        break;
      case EventTag::Token: {
        if (event.token >= tokens.size()) QUORLIX_FATAL("token event past the last token");
        const Token& t = tokens[event.token];
        builder.token(syntax::raw(t.kind), t.text());
        break;
      }
      case EventTag::TokenPart: {
        if (event.token >= tokens.size()) QUORLIX_FATAL("token part event past the last token");
        std::string_view whole = tokens[event.token].text();
        if (event.start > event.end || event.end > whole.size() ||
            !base::is_utf8_boundary(whole, event.start) || !base::is_utf8_boundary(whole, event.end)) {
          QUORLIX_FATAL("token part outside its token or off a character boundary");
        }
        builder.token(syntax::raw(SyntaxKind::Word), whole.substr(event.start, event.end - event.start));
        break;
      }
      case EventTag::Finish:
        // The Root node is the builder's bottom frame; closing it here would
        // leave the following events outside any node.
        if (builder.open_nodes() <= 1) QUORLIX_FATAL("finish event without an open node");
        builder.finish_node();
        break;
      case EventTag::Tombstone:
        break;
    }
  }
  if (builder.open_nodes() != 1) QUORLIX_FATAL("parse events left nodes open");
  builder.finish_node();
  return builder.finish();
}

}  // namespace quorlix::reference::parser
