/*
 * Finds the bibliography commands in a LaTeX syntax tree, turns their names into paths, and
 * compares two sets of such facts.
 */
#include "incremental/cite_facts.h"

#include "base/text.h"
#include "project/include.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::incremental {

// The sizes are compared before the loop, which may then index both lists with one counter. The
// order of the files counts.
bool operator==(const FileCiteFacts& a, const FileCiteFacts& b) noexcept {
  if (a.cites_all != b.cites_all || a.bib_resources.size() != b.bib_resources.size()) return false;
  for (std::size_t i = 0; i < a.bib_resources.size(); ++i) {
    if (!base::optional_path_equal(a.bib_resources[i], b.bib_resources[i])) return false;
  }
  return true;
}

base::Path resolve_bib_path(std::string_view name,
                            const std::optional<base::Path>& base_directory) {
  return project::include::resolve_package_path(base::Path(name), "bib", base_directory);
}

base::Vec<std::optional<base::Path>> bibliography_resources(
    base::SyntaxNode root, const std::optional<base::Path>& base_directory) {
  base::Vec<std::optional<base::Path>> out;
  base::for_each_node_preorder(root, [&](base::SyntaxNode node) {
    if (syntax::syntax_kind_from_raw(node.raw_kind()) != syntax::SyntaxKind::Command) return;
    std::optional<base::SyntaxToken> token = syntax::command_name_token(node);
    if (!token) return;
    std::string_view name = syntax::command_name_view(*token);
    const bool list = name == "bibliography";
    if (!list && name != "addbibresource") return;

    std::optional<base::String> text = syntax::argument_text(node, 0);
    if (!text) {
      out.emplace_back();
      return;
    }
    if (!list) {
      // biblatex takes the argument as one file name, spaces and commas kept.
      out.emplace_back(resolve_bib_path(*text, base_directory));
      return;
    }
    // Remembers where this command's elements begin. The list "a, ,b" adds two paths, as blank
    // pieces are skipped; a list of blanks alone adds none, and the check after the loop then adds
    // one empty element.
    const std::size_t first = out.size();
    std::string_view rest = *text;
    for (;;) {
      std::size_t comma = rest.find(',');
      std::string_view piece = base::trim(rest.substr(0, comma));
      if (!piece.empty()) out.emplace_back(resolve_bib_path(piece, base_directory));
      // This must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be
      // removed and the loop would not end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (out.size() == first) out.emplace_back();
  });
  return out;
}

}  // namespace quorlix::incremental
