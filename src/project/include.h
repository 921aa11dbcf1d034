// Include edges of one LaTeX file: which files it includes, each target
// resolved against the file's own directory; whether the file is a document
// root; and the path rule that include, package and bibliography targets
// share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/path.h"
#include "base/syntax_tree.h"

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

// One include command as found in the tree.
struct IncludeEdge {
  std::optional<base::Path> path;
  base::TextRange range;  // the whole command node
  IncludeEdgeKind kind = IncludeEdgeKind::Input;

  friend bool operator==(const IncludeEdge& a, const IncludeEdge& b) noexcept {
    return a.kind == b.kind && a.range == b.range && base::optional_path_equal(a.path, b.path);
  }
};

// A name as written in a command, made into a file path: the default
// extension (without its dot) is added when the last component has none, and
// a relative result is placed under `base_directory` when one is given.
// Nothing is normalised: `.`, `..` and the name's own spacing stay.
base::Path resolve_package_path(const base::Path& written, std::string_view default_extension,
                                const std::optional<base::Path>& base_directory);

// The directory relative targets of a file are resolved against: the parent
// of its path (the empty path for a bare file name), none when the path has
// no parent (the empty path, the root alone).
std::optional<base::Path> base_directory_of(const base::Path& file_path);

// Matches a command name without backslash, exactly.
std::optional<IncludeEdgeKind> include_edge_kind(std::string_view name) noexcept;

// The edge of one `Command` node, none when it is no include command. An
// include command without a usable argument still gives an edge, without
// path.
std::optional<IncludeEdge> include_edge_of_command(base::SyntaxNode command,
                                                   const std::optional<base::Path>& base_directory);

// Every include command of the tree in document order (a command before the
// commands nested in its arguments), repetitions kept.
base::Vec<IncludeEdgeKey> include_edge_keys(base::SyntaxNode root,
                                            const std::optional<base::Path>& base_directory);

// Whether a LaTeX run may start from this file: it has `\begin{document}` or
// a `\documentclass` command.
bool file_is_document_root(base::SyntaxNode root);

}  // namespace quorlix::project::include
