/*
 * Turns the documentation constructs below a syntax node into association records appended to the
 * caller's list. A preorder walk hands commands to visit_describe and environments to
 * visit_environment, and a name written in a brace group is read by documented_name. For a
 * recognised environment, a second walk with its own stopping rules then gathers the code ranges.
 * A construct whose name cannot be read leaves no record, but the walk still enters the children
 * of an environment.
 */
#include "semantic/doc.h"

#include <string_view>

#include "base/text.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::semantic::doc {

namespace {

using base::SyntaxNode;
using syntax::SyntaxKind;

SyntaxKind kind_of(SyntaxNode node) { return syntax::syntax_kind_from_raw(node.raw_kind()); }

// The environment name a `Begin` node writes.
std::optional<base::String> begin_name(SyntaxNode begin) {
  std::optional<SyntaxNode> name = syntax::environment_name_child(begin);
  if (!name) return std::nullopt;
  return syntax::plain_group_text(*name);
}

// None when the environment has no `Begin` child or its name is not plain text;
// collect_macrocode_ranges then looks through it like any other node.
std::optional<base::String> environment_name(SyntaxNode environment) {
  std::optional<SyntaxNode> begin = syntax::begin_child(environment);
  if (!begin) return std::nullopt;
  return begin_name(*begin);
}

base::String backslashed(std::string_view name) {
  base::String out;
  out.reserve(name.size() + 1);
  out.push_back('\\');
  out.append(name);
  return out;
}

// A brace group, once present, decides alone: if it holds no name, nothing is recorded and the
// following sibling is not tried.
void visit_describe(SyntaxNode command, DocAssociationKind kind, base::Vec<DocAssociation>& out) {
  if (std::optional<SyntaxNode> group = syntax::argument_group(command, 0)) {
    if (std::optional<base::String> name = documented_name(*group, kind)) {
      out.push_back(DocAssociation{std::move(*name), {},
                                   syntax::range_through_first_argument(command), group->range(),
                                   kind});
    }
    return;
  }
  // Only a macro name can stand without braces, since it forms a command node that can be found
  // beside this one.
  if (kind != DocAssociationKind::DescribeMacro) return;
  // `\DescribeMacro\foo`: the parser leaves `\foo` as a command of its own,
  // the next node beside this one; words in between are tokens and pass.
  SyntaxNode next = command.next_sibling();
  if (!next || kind_of(next) != SyntaxKind::Command) return;
  std::optional<base::SyntaxToken> token = syntax::command_name_token(next);
  if (!token) return;
  // The range joins both nodes: with `\DescribeMacro\foo` at offset 10 it runs from 10 to 28, and
  // the name range from 24 to 28.
  out.push_back(DocAssociation{backslashed(syntax::command_name_view(*token)), {},
                               syntax::checked_range(command.range().start, next.range().end),
                               next.range(), kind});
}

void visit_environment(SyntaxNode environment, base::Vec<DocAssociation>& out) {
  std::optional<SyntaxNode> begin = syntax::begin_child(environment);
  if (!begin) return;
  std::optional<base::String> name = begin_name(*begin);
  if (!name) return;
  DocAssociationKind kind;
  if (*name == "macro") {
    kind = DocAssociationKind::Macro;
  } else if (*name == "environment") {
    kind = DocAssociationKind::Environment;
  } else {
    return;
  }
  std::optional<SyntaxNode> group = syntax::argument_group(*begin, 0);
  if (!group) return;
  std::optional<base::String> documented = documented_name(*group, kind);
  if (!documented) return;
  DocAssociation association{std::move(*documented), {}, environment.range(), group->range(), kind};
  // Given the environment itself, which the collector does not test, so its own name does not end
  // the search.
  collect_macrocode_ranges(environment, association.code_ranges);
  out.push_back(std::move(association));
}

}  // namespace

std::optional<base::String> documented_name(SyntaxNode group, DocAssociationKind kind) {
  switch (kind) {
    case DocAssociationKind::Macro:
    case DocAssociationKind::DescribeMacro: {
      std::optional<base::String> name = syntax::group_command_name(group);
      if (!name) return std::nullopt;
      return backslashed(*name);
    }
    case DocAssociationKind::Environment:
    case DocAssociationKind::DescribeEnv: {
      std::optional<base::String> text = syntax::plain_group_text(group);
      if (!text) return std::nullopt;
      std::string_view trimmed = base::trim(*text);
      // A group of nothing but white space names no environment, so `{ }` gives none while `{ foo
      // }` gives `foo`.
      if (trimmed.empty()) return std::nullopt;
      return base::to_string(trimmed);
    }
  }
  return std::nullopt;
}

void collect_doc_associations(SyntaxNode node, base::Vec<DocAssociation>& out) {
  base::Preorder walk(node);
  while (std::optional<base::Preorder::Step> step = walk.next()) {
    if (step->event != base::WalkEvent::Enter || step->node == node) continue;
    SyntaxNode child = step->node;
    switch (kind_of(child)) {
      case SyntaxKind::Command: {
        // Done before the name is looked at, so a command without a name token is skipped as well,
        // and a `\DescribeMacro` within another command's argument is not recorded.
        walk.skip_subtree();
        std::optional<base::SyntaxToken> token = syntax::command_name_token(child);
        if (!token) break;
        std::string_view name = syntax::command_name_view(*token);
        if (name == "DescribeMacro") {
          visit_describe(child, DocAssociationKind::DescribeMacro, out);
        } else if (name == "DescribeEnv") {
          visit_describe(child, DocAssociationKind::DescribeEnv, out);
        }
        break;
      }
      case SyntaxKind::Environment:
        // The subtree is not skipped: nested environments get records of their own, after this
        // one.
        visit_environment(child, out);
        break;
      default:
        break;
    }
  }
}

void collect_macrocode_ranges(SyntaxNode node, base::Vec<base::TextRange>& out) {
  base::Preorder walk(node);
  while (std::optional<base::Preorder::Step> step = walk.next()) {
    // Testing the start node would skip everything at once when it is a `macro` environment, as it
    // is when visit_environment calls.
    if (step->event != base::WalkEvent::Enter || step->node == node) continue;
    SyntaxNode child = step->node;
    // Commands are entered here, unlike in collect_doc_associations, so a `macrocode` inside an
    // argument is found.
    if (kind_of(child) != SyntaxKind::Environment) continue;
    std::optional<base::String> name = environment_name(child);
    if (!name) continue;
    if (*name == "macrocode" || *name == "macrocode*") {
      out.push_back(child.range());
      walk.skip_subtree();
    } else if (*name == "macro" || *name == "environment") {
      // Decided by the environment's name alone, so the code of a nested `macro` is left out even
      // if its documented name cannot be read.
      walk.skip_subtree();
    }
  }
}

bool doc_associations_equal(const base::Vec<DocAssociation>& a,
                            const base::Vec<DocAssociation>& b) noexcept {
  return a == b;
}

}  // namespace quorlix::semantic::doc
