#include "base/fatal.h"
#include "base/syntax_tree.h"
#include "base/text.h"
#include "parser/parse_pass.h"

namespace quorlix::parser {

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
        builder.token(syntax::raw(SyntaxKind::Word),
                      token_part_text(tokens, event.token, event.start, event.end));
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

base::GreenRoot write_tree(std::string_view text, const PassSteps& steps) {
  base::GreenBlockWriter writer(text, steps.nodes + steps.token_steps);
  char* out = writer.cursor();
  // The open nodes and the children gathered for them so far: a node is
  // placed when it finishes, its children copied out of the gathered ones.
  struct Open {
    std::uint32_t first_child;
    std::uint32_t start;
    std::uint16_t kind;
  };
  base::Vec<Open> open;
  open.reserve(64);
  base::Vec<base::GreenChild> children;
  children.reserve(4096);
  std::uint32_t byte = 0;
  open.push_back(Open{0, 0, syntax::raw(SyntaxKind::Root)});
  const base::GreenNode* root = nullptr;
  auto close = [&] {
    const Open o = open.back();
    open.pop_back();
    const auto count = static_cast<std::uint32_t>(children.size() - o.first_child);
    const base::GreenNode* node =
        writer.node(out, o.kind, byte - o.start, children.data() + o.first_child, count);
    children.resize(o.first_child);
    if (open.empty()) {
      root = node;
    } else {
      children.push_back(base::GreenChild{reinterpret_cast<std::uintptr_t>(node),
                                          o.start - open.back().start, o.kind, 0});
    }
  };
  auto add_token = [&](std::uint16_t kind, const char* data, std::uint32_t size) {
    // Tokens are slices of the text, one after the other.
    if (data != text.data() + byte) QUORLIX_FATAL("token steps out of the text's order");
    const base::GreenToken* t = writer.token(out, kind, byte, size);
    children.push_back(base::GreenChild{reinterpret_cast<std::uintptr_t>(t) | 1u,
                                        byte - open.back().start, kind, 0});
    byte += size;
  };
  const std::span<const Token> tokens = steps.tokens;
  for (const ParseEvent& event : steps.events) {
    switch (event.tag) {
      case EventTag::Start:
        open.push_back(Open{static_cast<std::uint32_t>(children.size()), byte, syntax::raw(event.kind)});
        break;
      case EventTag::Token: {
        if (event.token >= tokens.size()) QUORLIX_FATAL("token event past the last token");
        const Token& t = tokens[event.token];
        add_token(syntax::raw(t.kind), t.data, t.size);
        break;
      }
      case EventTag::TokenPart: {
        const std::string_view part = token_part_text(tokens, event.token, event.start, event.end);
        add_token(syntax::raw(SyntaxKind::Word), part.data(), static_cast<std::uint32_t>(part.size()));
        break;
      }
      case EventTag::Finish:
        // The Root node is the bottom entry; closing it here would leave the
        // following events outside any node.
        if (open.size() <= 1) QUORLIX_FATAL("finish event without an open node");
        close();
        break;
      case EventTag::Tombstone:
        break;
    }
  }
  if (open.size() != 1) QUORLIX_FATAL("parse events left nodes open");
  close();
  return writer.finish(root, steps.nodes + steps.token_steps, out);
}

}  // namespace quorlix::parser
