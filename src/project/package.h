// Package and class edges of one LaTeX file: the packages and classes it
// loads, each as a path next to the file.
#pragma once

#include <cstdint>
#include <optional>

#include "base/path.h"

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

}  // namespace quorlix::project::package
