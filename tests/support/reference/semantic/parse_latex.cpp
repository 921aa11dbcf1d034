/*
 * Parses a text in at most two passes. The first pass knows no definitions made by the document;
 * if its tree yields verbatim definitions, the whole text is parsed again with them and that
 * result replaces the first. The two entry points that return a plain document run this same
 * driver and drop the pass count.
 */
#include "support/reference/semantic/parse_latex.h"

#include <utility>

#include "semantic/define/document_signatures.h"
#include "signature/signature.h"

namespace quorlix::reference::semantic {

ParsedDocument parse_latex(std::string_view text) {
  return parse_latex_with_options(text, false, false);
}

ParsedDocument parse_latex_with_options(std::string_view text, bool at_letter, bool dtx) {
  return parse_latex_traced(text, at_letter, dtx).document;
}

TracedParse parse_latex_traced(std::string_view text, bool at_letter, bool dtx) {
  TracedParse traced;
  const parser::VerbatimDefinitions none;
  traced.document = parser::parse_pass(text, none, at_letter, dtx);
  // Most texts define nothing; they are spared the walk of their tree.
  if (!quorlix::semantic::define::may_hold_definitions(text)) return traced;
  parser::VerbatimDefinitions definitions;
  {
    // The view ends with this block, before the second pass overwrites the document it was made
    // from.
    base::TreeView view(traced.document.root);
    definitions = collect_verbatim_definitions(view.root());
  }
  // Never a third pass, even when the second tree would give other
  // definitions; the first pass's errors go with its tree.
  if (!definitions.empty()) {
    traced.document = parser::parse_pass(text, definitions, at_letter, dtx);
    traced.passes = 2;
  }
  return traced;
}

parser::VerbatimDefinitions collect_verbatim_definitions(base::SyntaxNode root) {
  parser::VerbatimDefinitions definitions;
  signature::SignatureDb document = quorlix::semantic::define::document_signatures(root);
  for (const auto& [name, signature] : document.commands) {
    // The document's own signature decides first; the built-in table is consulted only for
    // commands it defines as not verbatim.
    if (signature.verbatim) {
      definitions.commands.insert_or_assign(name, signature.args);
    } else if (const signature::CommandSignature* builtin =
                   signature::command_signature(signature::builtin_signatures(), name);
               builtin != nullptr && builtin->verbatim) {
      // A built-in verbatim command that the document redefines as an ordinary one.
      definitions.overridden_commands.insert(name);
    }
  }
  for (const auto& [name, signature] : document.environments) {
    if (signature.verbatim_body) definitions.environments.insert_or_assign(name, signature.args);
  }
  return definitions;
}

}  // namespace quorlix::reference::semantic
