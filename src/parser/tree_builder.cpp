#include "base/fatal.h"
#include "base/syntax_tree.h"
#include "base/text.h"
#include "parser/parse_pass.h"
#include "parser/step_tree_writer.h"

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
  const std::size_t elements = steps.nodes + steps.token_steps;
  StepTreeWriter writer(text, elements);
  // The writer's state and the walk's stay in locals, which the compiler
  // keeps in registers: tokens, the most frequent steps, take no call.
  StepTreeWriter::State state = writer.take_state();
  // The child counts of the open nodes around the innermost one.
  base::Vec<std::uint32_t> counts;
  counts.reserve(64);
  std::uint32_t children = 0;
  const std::span<const Token> tokens = steps.tokens;
  const Token* const token_list = tokens.data();
  const std::size_t token_count = tokens.size();
  const char* at = text.data();
  const char* const text_end = text.data() + text.size();
  // The elements the steps may add besides the root: the writer's room.
  std::size_t left = elements != 0 ? elements - 1 : 0;
  auto add_token = [&](std::uint16_t kind, const char* data, std::uint32_t size) {
    if (data != at || size > static_cast<std::size_t>(text_end - at)) [[unlikely]]
      QUORLIX_FATAL("token steps out of the text's order");
    if (left == 0) [[unlikely]]
      QUORLIX_FATAL("more steps than counted");
    --left;
    writer.token_counted(state, kind, data, size);
    at += size;
    ++children;
  };
  const ParseEvent* step = steps.events.data();
  const ParseEvent* const steps_end = step + steps.events.size();
  for (; step != steps_end; ++step) {
    const ParseEvent& event = *step;
    if (event.tag == EventTag::Token) [[likely]] {
      if (event.token >= token_count) [[unlikely]]
        QUORLIX_FATAL("token event past the last token");
      const Token& t = token_list[event.token];
      add_token(syntax::raw(t.kind), t.data, t.size);
      continue;
    }
    const auto byte = static_cast<std::uint32_t>(at - text.data());
    switch (event.tag) {
      case EventTag::Start:
        if (left == 0) [[unlikely]]
          QUORLIX_FATAL("more steps than counted");
        --left;
        writer.start(state, syntax::raw(event.kind), byte);
        counts.push_back(children + 1);
        children = 0;
        break;
      case EventTag::TokenPart: {
        const std::string_view part = token_part_text(tokens, event.token, event.start, event.end);
        add_token(syntax::raw(SyntaxKind::Word), part.data(), static_cast<std::uint32_t>(part.size()));
        break;
      }
      case EventTag::Finish:
        // The Root node is the bottom entry (the writer checks it is not
        // closed here, which would leave the following events outside any
        // node).
        writer.finish(state, children, byte);
        children = counts.back();
        counts.pop_back();
        break;
      case EventTag::Token:
      case EventTag::Tombstone:
        break;
    }
  }
  return writer.done(state, children, static_cast<std::uint32_t>(at - text.data()), elements);
}

}  // namespace quorlix::parser
