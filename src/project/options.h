// Package options: what each package source of a project declares with
// `\DeclareOption`, and whether that list can be taken as complete.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/path.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"
#include "project/package.h"
#include "semantic/model.h"

namespace quorlix::project::options {

// The option facts of one package source (a file whose extension is exactly
// "sty").
struct PackageOptionFacts {
  base::Path path;                            // the file's path as given
  base::Vec<base::SmallString> option_names;  // byte-wise sorted, no repetitions
  // The list is not exhaustive: a catch-all option, a key-value option
  // framework, or included files that may declare more.
  bool open = false;
};

// Both none, or both present with equal `open`, paths equal by components
// and equal names.
bool package_option_facts_equal(const std::optional<PackageOptionFacts>& a,
                                const std::optional<PackageOptionFacts>& b) noexcept;

// One of the commands of the key-value option frameworks, by exact name
// without backslash.
bool is_option_framework_command(std::string_view name) noexcept;

// Some edge loads a key-value option package (by the file stem of its path:
// xkeyval, kvoptions, kvoptions-patch, pgfopts, l3keys2e, options).
bool uses_keyval_option_package(std::span<const package::PackageEdge> edges) noexcept;

// The facts of the file at `path` whose tree is `root` and whose semantic
// model is `model`; none unless the path's extension is exactly "sty".
std::optional<PackageOptionFacts> package_option_facts(const base::Path& path,
                                                       base::SyntaxNode root,
                                                       const semantic::SemanticModel& model);

// The option facts of a project's package sources, looked up by path.
struct ResolvedPackageOptions {
  // Keyed by each facts' own `path`; two spellings of one path are one key.
  base::PathMap<PackageOptionFacts> by_path;
};

// Enters `facts` under its path. A path already there keeps its key as first
// written and takes the new facts, so the last of several equal paths wins.
void add_package_option_facts(ResolvedPackageOptions& resolved, const PackageOptionFacts& facts);

}  // namespace quorlix::project::options
