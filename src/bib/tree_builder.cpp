#include "bib/tree_builder.h"

#include "base/fatal.h"

namespace quorlix::bib {

base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events) {
  // Each token comes once, each node as a Start and a Finish.
  const std::size_t nodes = events.size() > tokens.size() ? (events.size() - tokens.size()) / 2 : 0;
  base::GreenBuilder builder(text, base::expected_tree_bytes(tokens.size(), nodes + 1));
  // The sharing tables start smaller than a LaTeX text of this size would
  // want and grow when needed: in bibliographies fewer tokens are shared
  // (keys, words, DOIs), and smaller tables stay in cache.
  builder.reserve(tokens.size() / 8, nodes / 2);
  builder.start_node(raw(BibSyntaxKind::Root));
  for (const BibParseEvent& event : events) {
    switch (event.tag) {
      case BibEventTag::Start:
        builder.start_node(raw(event.kind));
        break;
      case BibEventTag::Token: {
        if (event.token >= tokens.size()) QUORLIX_FATAL("token event past the last token");
        const BibToken& t = tokens[event.token];
        builder.token(raw(t.kind), t.text());
        break;
      }
      case BibEventTag::Finish:
        // The Root node is the builder's bottom frame; closing it here would
        // leave the following events outside any node.
        if (builder.open_nodes() <= 1) QUORLIX_FATAL("finish event without an open node");
        builder.finish_node();
        break;
      default:
        QUORLIX_FATAL("unknown parse event tag");
    }
  }
  if (builder.open_nodes() != 1) QUORLIX_FATAL("parse events left nodes open");
  builder.finish_node();
  return builder.finish();
}

}  // namespace quorlix::bib
