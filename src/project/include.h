// Include edges of one LaTeX file: which files it includes, each target
// resolved against the file's own directory.
#pragma once

#include <cstdint>
#include <optional>

#include "base/path.h"

namespace quorlix::project::include {

// One value per include command; names match exactly.
enum class IncludeEdgeKind : std::uint8_t {
  Input = 0,           // \input
  Include = 1,         // \include
  Import = 2,          // \import
  Subimport = 3,       // \subimport
  Subfile = 4,         // \subfile
  LoadGlsEntries = 5,  // \loadglsentries
};

// An include command as the include graph sees it: its target (none when the
// command has no usable argument) and its kind.
struct IncludeEdgeKey {
  std::optional<base::Path> path;
  IncludeEdgeKind kind = IncludeEdgeKind::Input;

  // Kinds equal, paths both none or equal component by component.
  friend bool operator==(const IncludeEdgeKey& a, const IncludeEdgeKey& b) noexcept {
    return a.kind == b.kind && base::optional_path_equal(a.path, b.path);
  }
};

}  // namespace quorlix::project::include
