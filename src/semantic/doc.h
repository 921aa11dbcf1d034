// Documentation associations of a documented source: the `macro` and
// `environment` environments that wrap the documentation and code of one
// macro or environment, and the `\DescribeMacro` and `\DescribeEnv` commands
// that mention one in the user documentation.
#pragma once

#include <cstdint>
#include <optional>

#include "base/alloc.h"
#include "base/syntax_tree.h"

namespace quorlix::semantic::doc {

enum class DocAssociationKind : std::uint8_t {
  Macro = 0,          // environment `macro`
  Environment = 1,    // environment `environment`
  DescribeMacro = 2,  // command `\DescribeMacro`
  DescribeEnv = 3,    // command `\DescribeEnv`
};

struct DocAssociation {
  // `\foo` for a macro (backslash included), `foo` for an environment.
  base::String name;
  // The `macrocode` and `macrocode*` environments of a `macro` or
  // `environment`, nested ones of its own excluded; empty for the commands.
  base::Vec<base::TextRange> code_ranges;
  base::TextRange range;       // the whole construct
  base::TextRange name_range;  // where the name is written
  DocAssociationKind kind = DocAssociationKind::Macro;

  friend bool operator==(const DocAssociation&, const DocAssociation&) = default;
};

// Appends the associations found below `node` (the node itself is not
// examined) in document order, an enclosing construct before those nested in
// it. Commands are not entered.
void collect_doc_associations(base::SyntaxNode node, base::Vec<DocAssociation>& out);

// The name a brace group gives for the kind: `\foo` from `{\foo}` for the
// macro kinds, the trimmed plain text for the environment kinds; none when
// the group does not hold one.
std::optional<base::String> documented_name(base::SyntaxNode group, DocAssociationKind kind);

// Appends the ranges of the `macrocode` and `macrocode*` environments below
// `node` in document order, passing over nested `macro` and `environment`
// environments, whose code is their own.
void collect_macrocode_ranges(base::SyntaxNode node, base::Vec<base::TextRange>& out);

bool doc_associations_equal(const base::Vec<DocAssociation>& a,
                            const base::Vec<DocAssociation>& b) noexcept;

}  // namespace quorlix::semantic::doc
