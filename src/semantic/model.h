// The semantic facts of one LaTeX document, read from its syntax tree in one
// walk: labels and the references to them, citations, glossary entries,
// colour definitions, declared options, package metadata and the format
// requirement.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"
#include "semantic/pkgmeta.h"

namespace quorlix::semantic {

enum class ReferenceKind : std::uint8_t {
  Ref = 0,
  PageRef = 1,
  EqRef = 2,
  AutoRef = 3,
  NameRef = 4,
  // From here on the argument is a comma-separated list of keys.
  CRef = 5,
  CapitalCRef = 6,
  VRef = 7,
  CapitalVRef = 8,
  CPageRef = 9,
};

enum class GlossaryEntryKind : std::uint8_t { Entry = 0, Acronym = 1, Abbreviation = 2 };

enum class ColorDefinitionKind : std::uint8_t { DefineColor = 0, ProvideColor = 1, ColorLet = 2 };

struct LabelDefinition {
  base::SmallString name;  // trimmed, never empty
  base::TextRange range;   // the command through its first brace argument
  base::TextRange name_range;
  bool referenced = false;  // some reference of the same model names it

  friend bool operator==(const LabelDefinition&, const LabelDefinition&) = default;
};

struct LabelReference {
  base::TextRange range;  // the whole command, shared by all its keys
  base::TextRange name_range;
  base::SmallString name;
  ReferenceKind kind = ReferenceKind::Ref;
  bool resolved = false;  // some label of the same model has this name

  friend bool operator==(const LabelReference&, const LabelReference&) = default;
};

struct Citation {
  base::SmallString key;
  base::SmallString command;  // without backslash, e.g. "citep"
  base::TextRange range;      // the whole command
  base::TextRange key_range;

  friend bool operator==(const Citation&, const Citation&) = default;
};

struct GlossaryEntry {
  base::SmallString name;
  base::TextRange range;
  base::TextRange name_range;
  GlossaryEntryKind kind = GlossaryEntryKind::Entry;

  friend bool operator==(const GlossaryEntry&, const GlossaryEntry&) = default;
};

struct ColorDefinition {
  base::SmallString name;
  base::TextRange range;
  base::TextRange name_range;
  ColorDefinitionKind kind = ColorDefinitionKind::DefineColor;

  friend bool operator==(const ColorDefinition&, const ColorDefinition&) = default;
};

// Lists keep document order: a command comes before the commands nested in
// its arguments.
struct SemanticModel {
  base::Vec<LabelDefinition> labels;
  base::Vec<LabelReference> references;
  base::Vec<Citation> citations;
  base::Vec<GlossaryEntry> glossary_entries;
  base::Vec<ColorDefinition> colors;
  base::Vec<DeclaredOption> declared_options;
  std::optional<PackageMetadata> package_metadata;      // the first one found
  std::optional<FormatRequirement> format_requirement;  // the first one found
  bool cites_all = false;                               // `\nocite{*}`
};

// Reads the model of the tree under `root`. Never fails.
SemanticModel semantic_model(base::SyntaxNode root);

// Classifiers of command names without backslash, exact and case-sensitive.
std::optional<ReferenceKind> reference_kind(std::string_view name) noexcept;
std::optional<GlossaryEntryKind> glossary_entry_kind(std::string_view name) noexcept;
bool is_citation_command(std::string_view name) noexcept;
bool is_glossary_reference_command(std::string_view name) noexcept;

struct KeyPiece {
  base::SmallString key;
  base::TextRange range;  // absolute

  friend bool operator==(const KeyPiece&, const KeyPiece&) = default;
};

// The trimmed, non-empty keys of an argument text whose first byte lies at
// `start` in the source: one key, or with `split` every comma-separated
// piece. Ranges cover the trimmed keys exactly.
base::Vec<KeyPiece> split_key_list(std::string_view text, std::uint32_t start, bool split);

bool semantic_model_equal(const SemanticModel& a, const SemanticModel& b);

}  // namespace quorlix::semantic
