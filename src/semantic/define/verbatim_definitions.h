// The definitions a second pass must honour, read off a document's tree:
// its commands with a verbatim argument and environments with a verbatim
// body, with their declared arguments, and the built-in verbatim commands it
// redefines as ordinary ones.
#pragma once

#include "base/syntax_tree.h"
#include "parser/parse_pass.h"
#include "signature/signature.h"

namespace quorlix::semantic::define {

// The verbatim definitions of a document's signatures (`document_signatures`
// of its tree).
parser::VerbatimDefinitions verbatim_definitions_of(const signature::SignatureDb& document);

// `verbatim_definitions_of(document_signatures(root))`, without the work that
// only the document's other signatures need: the bodies are not indexed by
// the names they use, and no signature database is built. A definition can
// be verbatim only through a body that changes character codes, so the
// search runs backwards from those bodies to the bodies that use their
// commands, by the names written in the text.
parser::VerbatimDefinitions verbatim_definitions(base::SyntaxNode root);

// `verbatim_definitions` of the tree that `write_tree(text, steps)` writes,
// without writing all of it: only the runs of siblings around the definers
// are written, each as a tree of its own.
parser::VerbatimDefinitions verbatim_definitions(std::string_view text,
                                                 const parser::PassSteps& steps);

}  // namespace quorlix::semantic::define
