// The BibTeX grammar: a hand-written recursive-descent parser over the
// lexer's tokens that appends parse events and syntax errors and never fails.
// Entries, fields and values are recognised as BibTeX tools read them; what
// does not fit becomes an error at the token where it was noticed, and
// parsing resumes at the next token the enclosing construct accepts (at the
// top level, text outside entries is kept as `Junk`).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/parse_error.h"
#include "base/syntax_tree.h"
#include "bib/lexer.h"
#include "bib/syntax.h"

namespace quorlix::bib {

enum class BibEventTag : std::uint16_t { Start = 0, Token = 1, Finish = 2 };

// One step of the tree to build. Token indices are 32-bit: texts are below
// 4 GiB, and so are their token counts.
struct BibParseEvent {
  BibEventTag tag;
  BibSyntaxKind kind;   // Start: the kind of the node it opens
  std::uint32_t token;  // Token: index in the token list
};
static_assert(sizeof(BibParseEvent) == 8);

// A syntax error as the grammar records it. The message is one of the
// grammar's fixed texts, so recording one allocates nothing; `parse_bib`
// copies them into the document's `ParseError`s at the end, all at once, one
// shared string per text.
struct BibErrorRecord {
  std::string_view message;
  std::uint32_t start;
  std::uint32_t end;
};

// The state of one run of the grammar over the lexer's tokens, which
// appends its events to `events`: the steps below, for tests and tools.
// `parse_bib` runs the same grammar over a scanner that cuts the tokens as
// it goes and builds the tree directly. A token's byte offset is where its
// text starts in `text` (tokens are views into it), so error ranges need no
// table of offsets.
struct BibParserState {
  BibParserState(std::string_view text_, std::span<const BibToken> tokens_) noexcept
      : text(text_), tokens(tokens_) {}
  BibParserState(const BibParserState&) = delete;
  BibParserState& operator=(const BibParserState&) = delete;

  std::string_view text;
  std::span<const BibToken> tokens;
  base::Vec<BibParseEvent> events;
  base::Vec<BibErrorRecord> errors;
  std::uint32_t pos = 0;  // the current token; the token count means the end

  std::uint32_t token_count() const noexcept { return static_cast<std::uint32_t>(tokens.size()); }
};

// The result of parsing one BibTeX text.
struct ParsedBibDocument {
  base::Vec<ParseError> errors;  // in the order the grammar reported them
  base::GreenRoot root;          // of kind `Root`; its text is the input
};

// Parses `text` (below 4 GiB; any bytes). Never fails.
ParsedBibDocument parse_bib(std::string_view text);

// The grammar's steps, for tests. The closer is the kind of the delimiter
// that closes the current entry, `RBrace` or `RParen`.

// The whole text: entries, junk and top-level trivia, until the end.
void bib_entries(BibParserState& state);
// An error with `message` at the current token, or the empty range at the
// end of the text when the tokens are exhausted. `message` must outlive the
// state: the grammar passes its fixed texts.
void bib_push_error(BibParserState& state, std::string_view message);
// One `BraceGroup`, nested groups included; the current token is `{`.
void bib_brace_group(BibParserState& state);
// Trivia and the closing delimiter.
void bib_entry_close(BibParserState& state, BibSyntaxKind closer);
// One `Field`; true when it had its `=` (and so a value).
bool bib_field(BibParserState& state, BibSyntaxKind closer);
// One `Value`: pieces joined by `#`.
void bib_value(BibParserState& state, BibSyntaxKind closer);

}  // namespace quorlix::bib
