/*
 * Derives from one package source the options it declares and whether more may exist.
 * package_option_facts takes the declared names from the semantic model, then looks in the syntax
 * tree for signs that the list is open: option framework commands, key-value option packages and
 * include commands. The results are collected per path in a ResolvedPackageOptions, and
 * package_option_facts_equal tells whether two results for a file differ.
 */
#include "project/options.h"

#include <algorithm>
#include <array>

#include "project/include.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::project::options {

namespace {

// One such command anywhere in a file makes its option list open, because the options it handles
// need not appear among the declared ones. Names are compared whole, so a variant spelling needs
// its own entry.
constexpr std::array<std::string_view, 17> kOptionFrameworkCommands = {
    "DeclareKeys",          "DeclareOptionX",           "ProcessOptionsX",
    "DeclareBoolOption",    "DeclareVoidOption",        "ProcessKeyOptions",
    "ProcessPgfOptions",    "SetupKeyvalOptions",       "ProcessKeysOptions",
    "DeclareStringOption",  "LoadClassWithOptions",     "DeclareDefaultOption",
    "ProcessKeyvalOptions", "DeclareUnknownKeyHandler", "ProcessPgfPackageOptions",
    "RequirePackageWithOptions", "DeclareComplementaryOption"};

// Compared with the file stem, so entries carry no extension: `\RequirePackage{kvoptions}` gives
// the path `kvoptions.sty` and the stem `kvoptions`.
constexpr std::array<std::string_view, 6> kKeyvalOptionStems = {
    "xkeyval", "kvoptions", "kvoptions-patch", "pgfopts", "l3keys2e", "options"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Steps through the tree by hand so that it can stop at the first match.
bool uses_option_framework_command(base::SyntaxNode root) {
  base::Preorder walk(root);
  while (std::optional<base::Preorder::Step> step = walk.next()) {
    if (step->event != base::WalkEvent::Enter) continue;
    if (syntax::syntax_kind_from_raw(step->node.raw_kind()) != syntax::SyntaxKind::Command) {
      continue;
    }
    std::optional<base::SyntaxToken> token = syntax::command_name_token(step->node);
    if (token && is_option_framework_command(syntax::command_name_view(*token))) return true;
  }
  return false;
}

}  // namespace

bool package_option_facts_equal(const std::optional<PackageOptionFacts>& a,
                                const std::optional<PackageOptionFacts>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  // Both sides agree on having a value at this point, so an empty `a` means that both are empty.
  if (!a) return true;
  return a->open == b->open && a->path == b->path && a->option_names == b->option_names;
}

bool is_option_framework_command(std::string_view name) noexcept {
  return is_one_of(name, kOptionFrameworkCommands);
}

bool uses_keyval_option_package(std::span<const package::PackageEdge> edges) noexcept {
  for (const package::PackageEdge& edge : edges) {
    // A load command that names no package yields an edge without a path, which has no stem to
    // compare.
    if (!edge.path) continue;
    // The stems are ASCII, so an exact byte match also means valid UTF-8.
    std::optional<std::string_view> stem = edge.path->file_stem();
    if (stem && is_one_of(*stem, kKeyvalOptionStems)) return true;
  }
  return false;
}

// Edges are collected below without a base directory: only the stems of package paths and the mere
// presence of an include matter, and neither depends on where the file lies. Even an `\input`
// without an argument makes the list open.
std::optional<PackageOptionFacts> package_option_facts(const base::Path& path,
                                                       base::SyntaxNode root,
                                                       const semantic::SemanticModel& model) {
  std::optional<std::string_view> extension = path.extension();
  if (!extension || *extension != "sty") return std::nullopt;

  PackageOptionFacts facts;
  facts.path = path;
  bool catch_all = false;
  facts.option_names.reserve(model.declared_options.size());
  for (const semantic::DeclaredOption& option : model.declared_options) {
    if (option.name) {
      facts.option_names.push_back(*option.name);
    } else {
      // An option without a name is the catch-all: it adds nothing to the names but leaves the
      // list open.
      catch_all = true;
    }
  }
  // std::unique removes only neighbouring repeats, so sorting has to come first: draft, final,
  // draft becomes draft, final. The fixed order also lets two results be compared name by name.
  std::sort(facts.option_names.begin(), facts.option_names.end());
  facts.option_names.erase(std::unique(facts.option_names.begin(), facts.option_names.end()),
                           facts.option_names.end());

  // The cheapest tests first; each later one runs only when the earlier fail.
  facts.open = catch_all || uses_option_framework_command(root) ||
               uses_keyval_option_package(package::collect_package_edges(root, std::nullopt)) ||
               !include::include_edge_keys(root, std::nullopt).empty();
  return facts;
}

// Stores a copy. Names from an earlier entry for the same path are replaced, not merged.
void add_package_option_facts(ResolvedPackageOptions& resolved, const PackageOptionFacts& facts) {
  resolved.by_path.insert_or_assign(facts.path, facts);
}

}  // namespace quorlix::project::options
