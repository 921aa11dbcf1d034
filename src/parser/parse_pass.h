// One pass from text to tree: lex, find the token offsets and the expl3
// switch points, run the grammar, build the tree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/small_string.h"
#include "parser/parsed_document.h"
#include "signature/signature.h"
#include "syntax/kind.h"

namespace quorlix::parser {

using syntax::SyntaxKind;

// One lexeme. Tokens are transient (they live for one pass), so a token's
// text is a view into the text being parsed rather than a copy of it, kept
// as a pointer and a 32-bit length (texts are below 4 GiB) so that a token
// takes 16 bytes.
struct Token {
  const char* data;
  std::uint32_t size;
  SyntaxKind kind;

  // Left unset, so that the lexer can size its arrays ahead without
  // writing them twice.
  Token() noexcept {}
  Token(std::string_view text_, SyntaxKind kind_) noexcept
      : data(text_.data()), size(static_cast<std::uint32_t>(text_.size())), kind(kind_) {}
  std::string_view text() const noexcept { return {data, size}; }
};
static_assert(sizeof(Token) == 16);

enum class EventTag : std::uint16_t {
  Start = 0,
  Token = 1,
  TokenPart = 2,
  Finish = 3,
  // A slot kept for a `Start` that the grammar decides on later; it is
  // replayed as nothing when no node was decided for it.
  Tombstone = 4,
};

// One step of the tree to build. Offsets and indices are 32-bit: texts are
// below 4 GiB (the tree's own offsets are 32-bit).
struct ParseEvent {
  EventTag tag;
  SyntaxKind kind;         // Start: the kind of the node it opens
  std::uint32_t token;     // Token, TokenPart: index in the token list
  std::uint32_t start;     // TokenPart: byte range inside the token's text
  std::uint32_t end;

  // Left unset, so that the grammar can size its step list ahead and write
  // each step once.
  ParseEvent() noexcept {}
  constexpr ParseEvent(EventTag tag_, SyntaxKind kind_, std::uint32_t token_, std::uint32_t start_,
                       std::uint32_t end_) noexcept
      : tag(tag_), kind(kind_), token(token_), start(start_), end(end_) {}
};
static_assert(sizeof(ParseEvent) == 16);

// A control word that switches expl3 syntax on or off.
struct ExplSwitch {
  std::uint32_t token;
  bool on;
};

// The document's own verbatim definitions, honoured by the lexer.
struct VerbatimDefinitions {
  using ArgList = base::Vec<signature::ArgSpec>;
  base::HashMap<base::SmallString, ArgList> commands;
  base::HashMap<base::SmallString, ArgList> environments;
  base::HashSet<base::SmallString> overridden_commands;

  bool empty() const noexcept {
    return commands.empty() && environments.empty() && overridden_commands.empty();
  }
};

// Parses `text` (UTF-8, below 4 GiB) in one pass. Never fails.
ParsedDocument parse_pass(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                          bool at_letter, bool dtx);

// The same, handing the pass's tokens to the caller instead of dropping
// them: the driver reads them to decide on a second pass. They point into
// `text`.
ParsedDocument parse_pass(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                          bool at_letter, bool dtx, base::Vec<Token>& tokens);

// The text of a token-part step: bytes [start, end) of token `index`, which
// must lie inside it and on character boundaries (a fatal report otherwise).
std::string_view token_part_text(std::span<const Token> tokens, std::uint32_t index,
                                 std::uint32_t start, std::uint32_t end);

// Replays the events into a new tree under a `Root` node.
base::GreenRoot build_tree(std::string_view text, std::span<const Token> tokens,
                           std::span<const ParseEvent> events);

// The grammar's output of one pass as its steps, for callers that write
// their own output from them (the C interface's node records) and want a
// tree only for some texts: the events, the tokens they point into, and the
// numbers of nodes (the `Root` included) and tokens they make.
struct PassSteps {
  base::Vec<Token> tokens;
  base::Vec<ParseEvent> events;
  base::Vec<ParseError> errors;
  std::size_t nodes = 1;
  std::size_t token_steps = 0;
};
PassSteps parse_pass_steps(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                           bool at_letter, bool dtx);

// The tree of the steps, equal element by element to `build_tree`'s, written
// in one pass without sharing (see GreenBlockWriter): cheaper for a tree that
// is read once. It borrows `text`, which must outlive it.
base::GreenRoot write_tree(std::string_view text, const PassSteps& steps);

}  // namespace quorlix::parser
