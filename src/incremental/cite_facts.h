// The citation facts of one LaTeX file: the bibliography files it names and
// whether it cites every entry.
#pragma once

#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/path.h"
#include "base/syntax_tree.h"

namespace quorlix::incremental {

struct FileCiteFacts {
  // One element per bibliography file named, in document order; none for a
  // bibliography command without a usable name.
  base::Vec<std::optional<base::Path>> bib_resources;
  bool cites_all = false;  // `\nocite{*}`

  // Paths compare by components.
  friend bool operator==(const FileCiteFacts& a, const FileCiteFacts& b) noexcept;
};

// A bibliography name made into a path: "bib" is the default extension.
base::Path resolve_bib_path(std::string_view name,
                            const std::optional<base::Path>& base_directory);

// The files named by `\bibliography` (a comma-separated list) and
// `\addbibresource` (one name, taken whole) in document order.
base::Vec<std::optional<base::Path>> bibliography_resources(
    base::SyntaxNode root, const std::optional<base::Path>& base_directory);

}  // namespace quorlix::incremental
