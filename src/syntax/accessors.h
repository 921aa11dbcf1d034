// Typed accessors over the LaTeX syntax tree: the name of a command, its n-th
// brace argument, the text of a flat group, the name of an environment, the
// name of a command written inside a group, and a few byte ranges.
//
// They are pure reads of the direct children of the node they are given
// (`group_source_text` alone reads a whole subtree). Absence is never an
// error: what is not there is none, or empty text where the result always
// exists. Every child kind they examine goes through `syntax_kind_from_raw`,
// so a tree holding a kind above 40 stops the process instead of being
// misread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/syntax_tree.h"

namespace quorlix::syntax {

// An owned text with the byte range of the source it was read from.
struct TextWithRange {
  base::String text;
  base::TextRange range;

  friend bool operator==(const TextWithRange&, const TextWithRange&) = default;
};

// Child finders: the first match in document order.

// The first `ControlWord` token among the children (child nodes are passed
// over). A `ControlSymbol` such as `\\` never qualifies.
std::optional<base::SyntaxToken> command_name_token(base::SyntaxNode node);
// The first child node of kind `Command`.
std::optional<base::SyntaxNode> command_child(base::SyntaxNode node);
// The first child node of kind `BracketGroup`.
std::optional<base::SyntaxNode> bracket_group_child(base::SyntaxNode node);
// The first child node of kind `EnvironmentName` (of a `Begin` or `End`).
std::optional<base::SyntaxNode> environment_name_child(base::SyntaxNode node);
// The first child node of kind `Begin` (of an `Environment`).
std::optional<base::SyntaxNode> begin_child(base::SyntaxNode node);

// Arguments: `n` counts brace groups only; bracket groups and other nodes
// between them do not count.

// The child `BraceGroup` with exactly `n` brace groups before it.
std::optional<base::SyntaxNode> argument_group(base::SyntaxNode node, std::uint32_t n);
// `plain_group_text` of `argument_group(node, n)`.
std::optional<base::String> argument_text(base::SyntaxNode node, std::uint32_t n);
// `plain_group_text_with_range` of `argument_group(node, n)`.
std::optional<TextWithRange> argument_text_with_range(base::SyntaxNode node, std::uint32_t n);

// Texts and ranges.

// The texts of the direct tokens without the `{` and `}` tokens, trivia
// included; none when the node has any child node. Braces alone give empty
// text.
std::optional<base::String> plain_group_text(base::SyntaxNode node);
// The same text, with the range from the first to the last token that is not
// a brace. Without such a token the range is empty, at the end of the last
// `{` child, or at the node's start when there is none.
std::optional<TextWithRange> plain_group_text_with_range(base::SyntaxNode node);
// The node's whole source text without a leading `{` and without a trailing
// `}` (each removed on its own; brackets stay).
base::String group_source_text(base::SyntaxNode node);
// The token's text with every leading backslash removed; a node gives empty
// text.
base::String command_name_text(base::SyntaxToken token);
base::String command_name_text(base::SyntaxElement element);
// The same as `command_name_text` of a token, borrowed from the tree: for hot
// paths that only compare the name.
std::string_view command_name_view(base::SyntaxToken token) noexcept;
// The name of the command written inside a group (`\newcommand{\foo}`), or
// of the command in a verbatim token of it (`\DescribeMacro|\foo|`).
std::optional<base::String> group_command_name(base::SyntaxNode group);
// The range of `command_name_token(node)`.
std::optional<base::TextRange> command_name_range(base::SyntaxNode node);
// From the node's start to the end of its first brace group, or to the node's
// end when it has none.
base::TextRange range_through_first_argument(base::SyntaxNode node);

// A range from two offsets; a start after the end is an internal fault.
base::TextRange checked_range(std::uint32_t start, std::uint32_t end);

}  // namespace quorlix::syntax
