// The document's own commands and environments, read from its definitions
// (`\newcommand` and its relatives, `\def` and its relatives,
// `\newenvironment`, the `\NewDocumentCommand` and `\NewDocumentEnvironment`
// families), as a signature database like the built-in ones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"
#include "signature/signature.h"

namespace quorlix::semantic::define {

// The definition commands, by what they define and how. The variants of a
// row (`\renewcommand`, `\providecommand` ...) define alike.
enum class DefinitionKind : std::uint8_t {
  NewCommand = 0,           // newcommand renewcommand providecommand DeclareRobustCommand
  Def = 1,                  // def edef gdef xdef
  NewEnvironment = 2,       // newenvironment renewenvironment
  DocumentCommand = 3,      // New/Renew/Provide/DeclareDocumentCommand
  DocumentEnvironment = 4,  // New/Renew/Provide/DeclareDocumentEnvironment
};

// The kind of a command name (without backslash, exact), or none.
std::optional<DefinitionKind> definition_kind(std::string_view name) noexcept;

// False when no definition command can occur in the text: no backslash in it
// is followed by the name of one. A text without definitions then needs no
// walk of its tree.
bool may_hold_definitions(std::string_view text) noexcept;

// Where a `\newcommand` or `\NewDocumentCommand` finds its name and groups.
struct DefinedName {
  base::String name;            // the defined command, without backslash
  base::SyntaxNode node;        // the node holding the definition's further groups
  std::uint32_t first_group;    // brace-group index of the first group after the name
};

// `\newcommand{\foo}...`: the name inside the definer's first brace group,
// the rest on the definer from brace group 1. `\newcommand\foo...`: the
// grammar attaches the groups to `\foo`, the next command node, from brace
// group 0.
std::optional<DefinedName> defined_command_name(base::SyntaxNode definer);

// The next sibling `Command` node, passing over comments, blanks and line
// ends only.
std::optional<base::SyntaxNode> next_command_node(base::SyntaxNode node);

struct NewcommandParameters {
  std::uint8_t count = 0;    // 0 to 9
  bool has_default = false;  // a second bracket group gives the first argument's default
};

// The `[n]` and `[default]` bracket groups of a node. A count that is not a
// plain unsigned decimal number counts as 0; more than 9 counts as 9.
NewcommandParameters newcommand_parameters(base::SyntaxNode node);

// Whether a definition is to be ignored: a parameterless redefinition of a
// built-in command through LaTeX's sectioning internals
// (`\renewcommand{\section}{\@startsection...}`) keeps the built-in signature
// with its arguments and sectioning level.
bool keeps_builtin_signature(std::string_view name, std::uint32_t count,
                             std::span<const std::string_view> used_commands);

// What one definition defines, read from its definer as
// `document_signatures` reads it.
struct DefinitionRead {
  bool environment = false;
  base::String name;  // a command without backslash, or a trimmed environment name
  std::optional<base::SyntaxNode> body;  // the group recorded as the body
  // The arguments of the `\newcommand` and `\def` families.
  NewcommandParameters parameters;
  // The xparse argument list of the `\NewDocumentCommand` families.
  std::optional<base::SyntaxNode> xparse_arguments;
  // The `\newcommand` and `\def` families: a parameterless redefinition may
  // keep a built-in signature (`keeps_builtin_signature`).
  bool may_keep_builtin = false;
};

// None where the definer defines nothing (no name, or no argument list for
// the document families).
std::optional<DefinitionRead> read_definition(base::SyntaxNode definer, DefinitionKind kind);

// The declared arguments of a definition.
base::Vec<signature::ArgSpec> definition_arguments(const DefinitionRead& read);

// Calls visit(context, definer, kind) for every definer of the tree under
// `root`, in preorder.
using DefinitionVisitor = void (*)(void* context, base::SyntaxNode definer, DefinitionKind kind);
void for_each_definition(base::SyntaxNode root, DefinitionVisitor visit, void* context);
// The same, where the caller found the backslashes of the root's text that
// are followed by a definer's name (`definer_name_follows`), as offsets in
// that text, ascending.
void for_each_definition(base::SyntaxNode root, std::span<const std::uint32_t> candidates,
                         DefinitionVisitor visit, void* context);

// Whether the text from `name` (just after a backslash) to `end` begins with
// the name of a definition command.
bool definer_name_follows(const char* name, const char* end) noexcept;

// The commands and environments that the tree under `root` defines, walked in
// preorder, so that definitions inside groups, environments and other
// definitions count. A later definition of a name replaces an earlier one.
// Verbatim-like commands with arguments get `verbatim`, verbatim-like
// environments `verbatim_body` (and no `prose_body`).
signature::SignatureDb document_signatures(base::SyntaxNode root);

}  // namespace quorlix::semantic::define
