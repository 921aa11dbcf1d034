// Whether a pass with the document's verbatim definitions could differ from
// the first pass, read off the first pass's tokens: most texts that define a
// verbatim command or environment never use it (a class that offers one to
// its documents), and for them the second pass would repeat the first.
#pragma once

#include <span>
#include <string_view>

#include "parser/parse_pass.h"
#include "semantic/define/text_marks.h"

namespace quorlix::semantic::define {

// False only when a pass over `text` with `definitions` gives exactly the
// result of the pass without them that produced `tokens` (all of `text`'s
// tokens, in order). The definitions act only at a token that starts with a
// backslash: the lexer asks for a command by the name after the backslash
// (unless a definer such as `\def` comes right before it, blanks, line ends
// and `{` between), and the answer matters only where a verbatim argument
// follows; it asks for an environment by the raw text between `\begin{`
// and the next `}`;
// the grammar asks for an environment by the trimmed name group after a
// `\begin` control word. The passes agree up to the first place where an
// answer differs, and there the first pass has a token, so when none of
// these names at any such token is defined, they agree throughout.
bool verbatim_definitions_used(std::string_view text, std::span<const parser::Token> tokens,
                               const parser::VerbatimDefinitions& definitions);
// The same, with the `text_marks` of `text` where the caller has them: where
// only environments are defined, only the tokens at its `\begin`s are read.
bool verbatim_definitions_used(std::string_view text, std::span<const parser::Token> tokens,
                               const parser::VerbatimDefinitions& definitions, const TextMarks* marks);

}  // namespace quorlix::semantic::define
