// The candidates offered at a cursor, from its completion context: command
// and environment names of the built-in tables and the document's own
// definitions, the document's labels and colours, and the built-in name and
// value lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "completion/context.h"
#include "completion/document_cache.h"
#include "semantic/model.h"
#include "signature/signature.h"

namespace quorlix::completion {

// What a candidate's label names; the numbers reach hosts unchanged.
enum class CandidateKind : std::uint16_t {
  Command = 0,  // without backslash
  Environment = 1,
  Label = 2,
  Package = 3,  // package and class names alike
  Color = 4,
  ColorModel = 5,
  TikzLibrary = 6,  // TikZ and PGF libraries alike
  ArgumentValue = 7,
};

struct CompletionCandidate {
  base::SmallString label;  // offered, and inserted when there is no insert text
  std::optional<base::String> insert_text;  // only for environment names after `\begin`
  CandidateKind kind = CandidateKind::Command;
  bool is_snippet = false;  // exactly when there is an insert text

  friend bool operator==(const CompletionCandidate&, const CompletionCandidate&) = default;
};

// Byte-wise and case-sensitive; the empty prefix matches every name.
constexpr bool starts_with_prefix(std::string_view name, std::string_view prefix) noexcept {
  return name.substr(0, prefix.size()) == prefix;
}

// `itemize` completes after `\begin{` as the rest of the environment, the
// cursor ("$0") on the line between `\begin` and `\end`.
base::String environment_snippet(std::string_view name);

// The candidates for `context`; `document` and `model` are the signatures and
// the semantic model of the same tree. Never fails; the list has no cap.
base::Vec<CompletionCandidate> completion_candidates(const CompletionContext& context,
                                                     const signature::SignatureDb& document,
                                                     const semantic::SemanticModel& model);

// The same candidates, with what the context needs of the document read from
// the tree under `root` through `cache`, which belongs to that tree: nothing
// for a context that offers only built-in names, and each part of the
// document once for the tree.
base::Vec<CompletionCandidate> document_candidates(const CompletionContext& context,
                                                   base::SyntaxNode root, DocumentCache& cache);

// A candidate of `kind` for every name that starts with `prefix`, in list
// order.
base::Vec<CompletionCandidate> candidates_from_list(std::span<const std::string_view> names,
                                                    std::string_view prefix, CandidateKind kind);

// The names that start with a prefix, one at a time, from the built-in
// table, then the document's table, then the generated table: duplicates and
// the maps' own order included.
template <class Signature>
struct NameMatches {
  using Map = base::HashMap<base::SmallString, Signature>;
  const Map* sources[3];
  std::string_view prefix;
  std::size_t source = 0;
  typename Map::const_iterator at{};
  bool started = false;
};
using CommandNameMatches = NameMatches<signature::CommandSignature>;
using EnvironmentNameMatches = NameMatches<signature::EnvironmentSignature>;

CommandNameMatches command_name_matches(const signature::SignatureDb& document,
                                        std::string_view prefix);
EnvironmentNameMatches environment_name_matches(const signature::SignatureDb& document,
                                                std::string_view prefix);
std::optional<base::SmallString> next_command_name_match(CommandNameMatches& matches);
std::optional<base::SmallString> next_environment_name_match(EnvironmentNameMatches& matches);

// The built-in colour names in list order, then the document's colours in
// model order.
struct ColorNameMatches {
  const semantic::SemanticModel* model;
  std::string_view prefix;
  std::size_t source = 0;
  std::size_t index = 0;
};
std::optional<base::SmallString> next_color_name_match(ColorNameMatches& matches);

}  // namespace quorlix::completion
