/*
 * Runs one parsing pass, from lexing through the grammar, and delivers either a finished tree or
 * the list of steps that would build it. In both forms the lexer's tokens, offsets and syntax
 * switches are handed to a `ParserState`, which the grammar then works through. With a tree
 * builder attached, the tree grows during parsing; without one, the grammar's events are
 * collected. The state only borrows the tokens, so they are moved to the caller after it is gone.
 * The error helpers turn the current token into a byte range through the offsets, which therefore
 * have to be in place before parsing starts.
 */
#include "parser/parse_pass.h"

#include <limits>
#include <utility>

#include "base/fatal.h"
#include "base/text.h"
#include "parser/grammar.h"
#include "parser/lexer.h"
#include "parser/parser_state.h"

namespace quorlix::parser {

// Fills the offsets and switches from the tokens alone. Lengths 3, 1 and 4 give the starts 0, 3,
// 4, 8: the extra last entry is the end of the text, so token `i` covers `starts[i]` to `starts[i
// + 1]`. Switches are appended in token order to whatever the list already holds.
void prepare_parser_state(ParserState& state) {
  const std::span<const Token> tokens = state.tokens;
  state.starts.resize(tokens.size() + 1);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    state.starts[i] = sum;
    sum += static_cast<std::uint32_t>(tokens[i].text().size());
    // Every switch is `\ExplSyntax...` or `\ProvidesExpl...`.
    if (tokens[i].kind == SyntaxKind::ControlWord && tokens[i].text().size() > 12 &&
        (tokens[i].text()[1] == 'E' || tokens[i].text()[1] == 'P')) {
      // The cheap tests before this call spare most control words the full comparison. The
      // shortest switch, `\ExplSyntaxOn`, has 13 bytes, and the length test also makes index 1
      // valid.
      ExplSyntaxChange change = expl_syntax_change(tokens[i].text());
      if (change != ExplSyntaxChange::None) {
        state.expl_switches.push_back(
            ExplSwitch{static_cast<std::uint32_t>(i), change == ExplSyntaxChange::On});
      }
    }
  }
  state.starts[tokens.size()] = sum;
}

ParsedDocument parse_pass(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                          bool at_letter, bool dtx) {
  base::Vec<Token> tokens;
  return parse_pass(text, verbatim_definitions, at_letter, dtx, tokens);
}

ParsedDocument parse_pass(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                          bool at_letter, bool dtx, base::Vec<Token>& tokens_out) {
  // Checked before lexing, because token lengths and offsets are stored in 32 bits and would wrap
  // on a longer text.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    QUORLIX_FATAL("texts of 4 GiB or more cannot be parsed");
  }
  LexedText lexed = lex_with_offsets(text, verbatim_definitions, at_letter, dtx);
  const base::Vec<Token>& tokens = lexed.tokens;

  ParsedDocument document;
  {
    // The grammar drives the tree builder as it parses: no event list is
    // kept and replayed. Real documents have a node for every three to five
    // tokens; the tree's storage grows in small steps past the estimate.
    const std::size_t nodes = tokens.size() / 5;
    // The estimate counts one node for every five tokens, plus one for the root. It affects only
    // how much storage is set aside at the start.
    base::GreenBuilder builder(text, base::expected_tree_bytes(tokens.size(), nodes + 1));
    builder.reserve(tokens.size(), nodes);
    builder.start_node(syntax::raw(SyntaxKind::Root));
    ParserState state(tokens, verbatim_definitions);
    // The lexer found the offsets and the switches on its way.
    state.starts = std::move(lexed.starts);
    state.expl_switches = std::move(lexed.expl_switches);
    // Attaching the builder is what sends the grammar's output into the tree; `parse_pass_steps`
    // leaves it out and takes the events instead.
    state.builder = &builder;
    // Only the documented-source lexer marks documentation lines.
    if (!dtx) state.index.doc_state = LookaheadIndex::kNoDocLines;

    parse_content(state, ContentMode::Document);

    // After the content only the root may still be open. Any other count means that the grammar's
    // starts and finishes do not pair up, and finishing now would give a wrong tree.
    if (builder.open_nodes() != 1) QUORLIX_FATAL("parse events left nodes open");
    builder.finish_node();
    document.errors = std::move(state.errors);
    document.root = builder.finish();
  }
  // Has to wait for the end of the block above, since the state works on these tokens until then.
  tokens_out = std::move(lexed.tokens);
  return document;
}

PassSteps parse_pass_steps(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                           bool at_letter, bool dtx) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    QUORLIX_FATAL("texts of 4 GiB or more cannot be parsed");
  }
  LexedText lexed = lex_with_offsets(text, verbatim_definitions, at_letter, dtx);
  PassSteps steps;
  {
    ParserState state(lexed.tokens, verbatim_definitions);
    state.starts = std::move(lexed.starts);
    state.expl_switches = std::move(lexed.expl_switches);
    // Only the documented-source lexer marks documentation lines.
    if (!dtx) state.index.doc_state = LookaheadIndex::kNoDocLines;
    parse_content(state, ContentMode::Document);
    // Counted as the grammar appended them; whoever walks the steps checks
    // the counts against what it finds.
    steps.nodes = state.finish_steps + 1;
    steps.token_steps = state.token_steps();
    // Moved out after the counts have been taken from the state. The events do not include the
    // root, which is why the node count above adds one.
    steps.events = std::move(state.events);
    steps.errors = std::move(state.errors);
  }
  steps.tokens = std::move(lexed.tokens);
  return steps;
}

// The order of the tests matters: once `start <= end <= size` holds, both boundary checks look
// inside the token. An equal start and end gives an empty view.
std::string_view token_part_text(std::span<const Token> tokens, std::uint32_t index,
                                 std::uint32_t start, std::uint32_t end) {
  if (index >= tokens.size()) QUORLIX_FATAL("token part event past the last token");
  std::string_view whole = tokens[index].text();
  if (start > end || end > whole.size() || !base::is_utf8_boundary(whole, start) ||
      !base::is_utf8_boundary(whole, end)) {
    QUORLIX_FATAL("token part outside its token or off a character boundary");
  }
  return whole.substr(start, end - start);
}

namespace {

void push_at_current(ParserState& state, std::string_view message) {
  std::uint32_t start;
  std::uint32_t end;
  // Past the last token the error gets an empty range at the end of the text: with starts 0, 3, 4,
  // 8 and `pos` 3 it is 8 to 8. The final offset exists even for a text without tokens, so an
  // empty list means that the state was not prepared.
  if (state.pos < state.token_count()) {
    start = state.starts[state.pos];
    end = state.starts[state.pos + 1];
  } else {
    if (state.starts.empty()) QUORLIX_FATAL("starts is non-empty");
    start = end = state.starts.back();
  }
  state.errors.push_back(ParseError{base::SmallString(message), start, end});
}

}  // namespace

void push_formatted_error(ParserState& state, base::String message) {
  push_at_current(state, message);
}

void push_error(ParserState& state, std::string_view message) {
  push_at_current(state, message);
}

// Takes the byte range from the caller as it is, for errors that do not belong to the current
// token.
void push_error_at(ParserState& state, std::uint32_t start, std::uint32_t end,
                   std::string_view message) {
  state.errors.push_back(ParseError{base::SmallString(message), start, end});
}

}  // namespace quorlix::parser
