// What package and class sources say about themselves: `\ProvidesPackage`
// and its relatives, `\DeclareOption` and `\NeedsTeXFormat`, each read from
// one Command node. Every reader checks the command's name itself, so any
// Command node may be handed to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"

namespace quorlix::semantic {

enum class ProvidesKind : std::uint8_t { Package = 0, Class = 1, File = 2 };

// The kind a `\Provides...` name announces, and whether it is the expl3 form
// (`\ProvidesExplPackage`), whose date, version and description are brace
// arguments rather than one bracket group.
struct ProvidesForm {
  ProvidesKind kind;
  bool expl3;

  friend bool operator==(const ProvidesForm&, const ProvidesForm&) = default;
};

struct PackageMetadata {
  base::SmallString name;  // the first brace argument, trimmed; may be empty
  std::optional<base::SmallString> date;
  std::optional<base::SmallString> version;
  std::optional<base::SmallString> description;
  base::TextRange range;  // the command's name token only
  ProvidesKind kind = ProvidesKind::Package;

  friend bool operator==(const PackageMetadata&, const PackageMetadata&) = default;
};

struct DeclaredOption {
  // Absent for `\DeclareOption*` and when the first brace argument is
  // missing or not plain text.
  std::optional<base::SmallString> name;
  base::TextRange range;  // the `\DeclareOption` name token

  friend bool operator==(const DeclaredOption&, const DeclaredOption&) = default;
};

struct FormatRequirement {
  base::SmallString format;  // the first brace argument, trimmed; may be empty
  std::optional<base::SmallString> date;
  base::TextRange range;  // the `\NeedsTeXFormat` name token

  friend bool operator==(const FormatRequirement&, const FormatRequirement&) = default;
};

// By exact name without backslash: "ProvidesPackage", "ProvidesClass",
// "ProvidesFile" and their "ProvidesExpl..." forms.
std::optional<ProvidesForm> provides_kind(std::string_view name) noexcept;

std::optional<PackageMetadata> read_package_metadata(base::SyntaxNode command);
std::optional<DeclaredOption> read_declared_option(base::SyntaxNode command);
std::optional<FormatRequirement> read_format_requirement(base::SyntaxNode command);

// Three non-empty runs of ASCII digits separated by "/" ("2024/1/05").
bool looks_like_date(std::string_view word) noexcept;
// The text of the first bracket group without its `[` and `]` tokens, trivia
// included; absent without a bracket group or when it holds a node.
std::optional<base::String> optional_argument_text(base::SyntaxNode command);
// The text trimmed, absent when nothing is left.
std::optional<base::SmallString> trimmed_non_empty(std::optional<std::string_view> text);

}  // namespace quorlix::semantic
