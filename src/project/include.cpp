/*
 * Reads the include commands out of a parsed LaTeX tree and turns them into edges.
 * include_edge_keys walks the tree and hands each command node to include_edge_of_command, which
 * picks the kind from the name, takes the target from the arguments and passes it through
 * resolve_package_path. The package edges use that same path rule with other extensions. Whether a
 * target is a file of the project is settled later, when the graph is built. A separate walk looks
 * for the signs of a document root.
 */
#include "project/include.h"

#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::project::include {

namespace {

using base::SyntaxNode;
using syntax::SyntaxKind;

// An empty view stands for a command without a name token; it equals no command name, so callers
// can compare without a separate test.
std::string_view name_of(SyntaxNode command) {
  std::optional<base::SyntaxToken> token = syntax::command_name_token(command);
  return token ? syntax::command_name_view(*token) : std::string_view();
}

bool is_command(SyntaxNode node) {
  return syntax::syntax_kind_from_raw(node.raw_kind()) == SyntaxKind::Command;
}

}  // namespace

// With `tex` and the base `/p`, `chap/one` becomes `/p/chap/one.tex`, while `fig.v2` already has
// an extension and becomes `/p/fig.v2`.
base::Path resolve_package_path(const base::Path& written, std::string_view default_extension,
                                const std::optional<base::Path>& base_directory) {
  // A name that already has an extension keeps it (`pkg.sty`, `my.pkg`,
  // `name.`); one without a last name (`..`, the root) is left alone.
  base::Path path =
      written.extension() ? written : written.with_extension_appended(default_extension);
  // A rooted path already says where it starts, so the base directory applies to relative ones
  // only.
  if (base_directory && !path.has_root()) return base_directory->join(path.bytes());
  return path;
}

std::optional<base::Path> base_directory_of(const base::Path& file_path) {
  return file_path.parent();
}

std::optional<IncludeEdgeKind> include_edge_kind(std::string_view name) noexcept {
  if (name == "input") return IncludeEdgeKind::Input;
  if (name == "include") return IncludeEdgeKind::Include;
  if (name == "import") return IncludeEdgeKind::Import;
  if (name == "subimport") return IncludeEdgeKind::Subimport;
  if (name == "subfile") return IncludeEdgeKind::Subfile;
  if (name == "loadglsentries") return IncludeEdgeKind::LoadGlsEntries;
  return std::nullopt;
}

std::optional<IncludeEdge> include_edge_of_command(
    SyntaxNode command, const std::optional<base::Path>& base_directory) {
  std::optional<base::SyntaxToken> token = syntax::command_name_token(command);
  if (!token) return std::nullopt;
  std::optional<IncludeEdgeKind> kind = include_edge_kind(syntax::command_name_view(*token));
  if (!kind) return std::nullopt;

  std::optional<base::Path> target;
  // These two commands take a directory and a file: `\import{sec}{a}` gives `sec/a`, then
  // `sec/a.tex`. If either argument is missing the target stays empty, since half a path would
  // name the wrong file.
  if (*kind == IncludeEdgeKind::Import || *kind == IncludeEdgeKind::Subimport) {
    std::optional<base::String> directory = syntax::argument_text(command, 0);
    std::optional<base::String> file = syntax::argument_text(command, 1);
    if (directory && file) target = base::Path(*directory).join(*file);
  } else if (std::optional<base::String> file = syntax::argument_text(command, 0)) {
    target = base::Path(*file);
  }

  // The edge is returned even without a path. The graph then lists it as unresolved, and label
  // resolution marks the file's component as incomplete.
  IncludeEdge edge;
  if (target) edge.path = resolve_package_path(*target, "tex", base_directory);
  edge.range = command.range();
  edge.kind = *kind;
  return edge;
}

base::Vec<IncludeEdgeKey> include_edge_keys(SyntaxNode root,
                                            const std::optional<base::Path>& base_directory) {
  base::Vec<IncludeEdgeKey> keys;
  base::for_each_node_preorder(root, [&](SyntaxNode node) {
    if (!is_command(node)) return;
    if (std::optional<IncludeEdge> edge = include_edge_of_command(node, base_directory)) {
      // The range is dropped here, so keys still compare equal after an edit that only shifts the
      // commands within the text.
      keys.push_back(IncludeEdgeKey{std::move(edge->path), edge->kind});
    }
  });
  return keys;
}

bool file_is_document_root(SyntaxNode root) {
  base::Preorder walk(root);
  while (std::optional<base::Preorder::Step> step = walk.next()) {
    // The walk also reports leaving a node; skipping those steps tests each node once.
    if (step->event != base::WalkEvent::Enter) continue;
    SyntaxNode node = step->node;
    switch (syntax::syntax_kind_from_raw(node.raw_kind())) {
      case SyntaxKind::Begin:
        // A `\begin` whose name is absent or not plain text doesn't settle the question, and the
        // walk goes on.
        if (std::optional<SyntaxNode> name = syntax::environment_name_child(node)) {
          std::optional<base::String> text = syntax::plain_group_text(*name);
          if (text && *text == "document") return true;
        }
        break;
      case SyntaxKind::Command:
        if (name_of(node) == "documentclass") return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace quorlix::project::include
