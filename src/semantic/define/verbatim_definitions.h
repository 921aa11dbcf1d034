// The definitions a second pass must honour, read off a document's tree:
// its commands with a verbatim argument and environments with a verbatim
// body, with their declared arguments, and the built-in verbatim commands it
// redefines as ordinary ones.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/syntax_tree.h"
#include "parser/parse_pass.h"
#include "semantic/define/text_marks.h"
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
// The same with the `text_marks` of the root's text.
parser::VerbatimDefinitions verbatim_definitions(base::SyntaxNode root, const TextMarks& marks);

// `verbatim_definitions` of the tree that `write_tree(text, steps)` writes,
// without writing all of it: only the runs of siblings around the definers
// are written, each as a tree of its own.
parser::VerbatimDefinitions verbatim_definitions(std::string_view text,
                                                 const parser::PassSteps& steps);

// The same for a caller that wants the whole tree anyway where it is
// written: the runs around the definers are written only where they hold at
// most `span_limit` steps (and are not looked for where the definers are
// too many for that); otherwise, and where they do not follow the tree's
// shape, the whole tree is written, read, and left in `tree`, which is left
// empty otherwise.
// `marks` are the text's `text_marks`.
parser::VerbatimDefinitions verbatim_definitions(std::string_view text, const parser::PassSteps& steps,
                                                 const TextMarks& marks, std::size_t span_limit,
                                                 base::GreenRoot& tree);

}  // namespace quorlix::semantic::define
