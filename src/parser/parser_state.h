// The state of one run of the grammar, and the three ways it records errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "parser/grammar_index.h"
#include "parser/parse_pass.h"

namespace quorlix::parser {

struct ParserState {
  ParserState(std::span<const Token> tokens_, const VerbatimDefinitions& definitions) noexcept
      : tokens(tokens_), verbatim_definitions(definitions) {}
  ParserState(const ParserState&) = delete;
  ParserState& operator=(const ParserState&) = delete;

  std::span<const Token> tokens;
  base::UninitVec<std::uint32_t> starts;  // start of every token, then the text length
  const VerbatimDefinitions& verbatim_definitions;
  base::Vec<ExplSwitch> expl_switches;
  base::Vec<ParseEvent> events;     // the output, when no builder is given
  base::GreenBuilder* builder = nullptr;  // else the tree is built here directly
  // While `parse_content` runs without a builder, `events` is sized ahead
  // and the steps are written through this cursor: [data, step_end) holds
  // them, up to `step_limit`. Both are null otherwise, so that one test
  // sends the builder and a full room to the slow path alike.
  ParseEvent* step_end = nullptr;
  ParseEvent* step_limit = nullptr;
  // The finish steps and the reserved slots still empty, so that the steps
  // need not be counted again: a finish for each node started (a start may
  // be moved or decided late, never dropped), and the rest are token steps.
  std::size_t finish_steps = 0;
  std::size_t tombstones = 0;
  base::Vec<ParseError> errors;
  std::uint32_t pos = 0;
  std::optional<std::uint32_t> region_end;
  base::Vec<base::String> open_environments;
  base::Vec<std::uint32_t> brace_starts;
  base::HashSet<base::String> split_environments;
  base::HashSet<std::uint32_t> unbalanced_braces;
  std::uint32_t peek_pos = 0;
  std::uint32_t peek_count = 0;
  std::uint32_t math_depth = 0;
  std::uint32_t brace_depth = 0;
  bool in_code = false;

  // Beyond the fields above, the grammar keeps these for itself.
  std::uint32_t nesting = 0;       // open groups, environments and math, for the nesting limit
  bool literal_insertion = false;  // insert retroactive starts literally (tests compare both ways)
  base::Vec<std::uint8_t> scratch;  // the `\left` look-ahead's stack, reused
  // Tables and memos of the look-aheads, filled as they are asked; they
  // depend on the tokens alone, so the look-aheads stay const.
  mutable LookaheadIndex index;

  std::uint32_t token_count() const noexcept { return static_cast<std::uint32_t>(tokens.size()); }
  // The steps written to `events` so far.
  std::size_t steps_written() const noexcept {
    return step_limit != nullptr ? static_cast<std::size_t>(step_end - events.data()) : events.size();
  }
  std::size_t token_steps() const noexcept { return steps_written() - 2 * finish_steps - tombstones; }
};

// Fills `starts` and `expl_switches` from the tokens, as a parse pass does
// before the grammar runs.
void prepare_parser_state(ParserState& state);

// The range of these two is the current token, or the empty range at the end
// of the text when the input is exhausted.
void push_formatted_error(ParserState& state, base::String message);
void push_error(ParserState& state, std::string_view message);
void push_error_at(ParserState& state, std::uint32_t start, std::uint32_t end,
                   std::string_view message);

}  // namespace quorlix::parser
