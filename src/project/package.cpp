/*
 * Turns the package and class loading commands of a LaTeX tree into edges with resolved paths.
 * append_edges does the work for one command and writes to a list owned by its caller, so a single
 * command and a whole tree go through the same code. package_edge_keys runs the full collection
 * and then strips the ranges, leaving what the package graph needs.
 */
#include "project/package.h"

#include "base/text.h"
#include "project/include.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::project::package {

namespace {

using base::SyntaxNode;

// Appends the edges of one command; the walks share it so that they need not
// build a list per command.
void append_edges(SyntaxNode command, const std::optional<base::Path>& base_directory,
                  base::Vec<PackageEdge>& out) {
  std::optional<base::SyntaxToken> token = syntax::command_name_token(command);
  if (!token) return;
  std::optional<PackageEdgeKind> kind = package_edge_kind(syntax::command_name_view(*token));
  if (!kind) return;
  // Package commands take a comma-separated list and default to `sty`; the remaining kinds name
  // one class and default to `cls`.
  const bool list =
      *kind == PackageEdgeKind::UsePackage || *kind == PackageEdgeKind::RequirePackage;
  const std::string_view extension = list ? "sty" : "cls";
  const base::TextRange range = command.range();
  // `out` may already hold edges of earlier commands, so the test at the end compares with this
  // size instead of asking whether the list is empty.
  const std::size_t first = out.size();
  // Edges from one command share its whole range, so the range alone doesn't tell which name in
  // the list an edge came from.
  auto add = [&](std::string_view name) {
    out.push_back(PackageEdge{
        include::resolve_package_path(base::Path(name), extension, base_directory), range, *kind});
  };

  if (std::optional<base::String> text = syntax::argument_text(command, 0)) {
    // A view into `text`, valid only inside this block.
    std::string_view all = *text;
    if (list) {
      for (;;) {
        std::size_t comma = all.find(',');
        // For `a, b,,c` the pieces are `a`, `b`, an empty one that is skipped, and `c`. At the
        // last piece `comma` is npos and substr takes the rest, so the piece must be added before
        // the loop ends.
        std::string_view piece = base::trim(all.substr(0, comma));
        if (!piece.empty()) add(piece);
        if (comma == std::string_view::npos) break;
        all.remove_prefix(comma + 1);
      }
    } else if (std::string_view name = base::trim(all); !name.empty()) {
      add(name);  // a class name is never split at commas
    }
  }
  if (out.size() == first) out.push_back(PackageEdge{std::nullopt, range, *kind});
}

}  // namespace

// None makes append_edges pass over the command without adding an edge.
std::optional<PackageEdgeKind> package_edge_kind(std::string_view name) noexcept {
  if (name == "usepackage") return PackageEdgeKind::UsePackage;
  if (name == "RequirePackage") return PackageEdgeKind::RequirePackage;
  if (name == "documentclass") return PackageEdgeKind::DocumentClass;
  if (name == "LoadClass") return PackageEdgeKind::LoadClass;
  if (name == "LoadClassWithOptions") return PackageEdgeKind::LoadClassWithOptions;
  return std::nullopt;
}

base::Vec<PackageEdge> package_edges_of_command(SyntaxNode command,
                                                const std::optional<base::Path>& base_directory) {
  base::Vec<PackageEdge> edges;
  append_edges(command, base_directory, edges);
  return edges;
}

base::Vec<PackageEdge> collect_package_edges(SyntaxNode root,
                                             const std::optional<base::Path>& base_directory) {
  base::Vec<PackageEdge> edges;
  // Commands are met in document order and a list is read from left to right, so the edges keep
  // the order in which the names are written.
  base::for_each_node_preorder(root, [&](SyntaxNode node) {
    if (syntax::syntax_kind_from_raw(node.raw_kind()) != syntax::SyntaxKind::Command) return;
    append_edges(node, base_directory, edges);
  });
  return edges;
}

base::Vec<PackageEdgeKey> package_edge_keys(SyntaxNode root,
                                            const std::optional<base::Path>& base_directory) {
  base::Vec<PackageEdge> edges = collect_package_edges(root, base_directory);
  base::Vec<PackageEdgeKey> keys;
  keys.reserve(edges.size());
  // Each edge gives one key. The paths can be moved out because the local edge list is discarded
  // on return.
  for (PackageEdge& edge : edges) keys.push_back(PackageEdgeKey{std::move(edge.path), edge.kind});
  return keys;
}

}  // namespace quorlix::project::package
