// Package and class edges of one LaTeX file: the packages and classes it
// loads, each as a path next to the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/path.h"
#include "base/syntax_tree.h"

namespace quorlix::project::package {

// One value per command; names match exactly.
enum class PackageEdgeKind : std::uint8_t {
  UsePackage = 0,            // \usepackage, a list of package names (.sty)
  RequirePackage = 1,        // \RequirePackage, a list of package names (.sty)
  DocumentClass = 2,         // \documentclass, one class name (.cls)
  LoadClass = 3,             // \LoadClass (.cls)
  LoadClassWithOptions = 4,  // \LoadClassWithOptions (.cls)
};

// A package or class reference as the package graph sees it.
struct PackageEdgeKey {
  std::optional<base::Path> path;
  PackageEdgeKind kind = PackageEdgeKind::UsePackage;

  friend bool operator==(const PackageEdgeKey& a, const PackageEdgeKey& b) noexcept {
    return a.kind == b.kind && base::optional_path_equal(a.path, b.path);
  }
};

// One package or class reference as found in the tree.
struct PackageEdge {
  std::optional<base::Path> path;  // none when the command names nothing usable
  base::TextRange range;           // the whole command node, shared by its edges
  PackageEdgeKind kind = PackageEdgeKind::UsePackage;

  friend bool operator==(const PackageEdge& a, const PackageEdge& b) noexcept {
    return a.kind == b.kind && a.range == b.range && base::optional_path_equal(a.path, b.path);
  }
};

// Matches a command name without backslash, exactly.
std::optional<PackageEdgeKind> package_edge_kind(std::string_view name) noexcept;

// The edges of one `Command` node: one per package it names, in order, or a
// single edge without path when it names none; empty when the command is
// none of the five.
base::Vec<PackageEdge> package_edges_of_command(base::SyntaxNode command,
                                                const std::optional<base::Path>& base_directory);

// Every edge of the tree in document order (a command before the commands
// nested in its arguments), repetitions kept.
base::Vec<PackageEdge> collect_package_edges(base::SyntaxNode root,
                                             const std::optional<base::Path>& base_directory);
base::Vec<PackageEdgeKey> package_edge_keys(base::SyntaxNode root,
                                            const std::optional<base::Path>& base_directory);

}  // namespace quorlix::project::package
