// The per-file queries over LaTeX text: the parse, the semantic model, the
// document's own signatures and the sorted key lists of labels, references
// and glossary entries.
#pragma once

#include <memory>

#include "base/alloc.h"
#include "base/small_string.h"
#include "incremental/database.h"
#include "incremental/inputs.h"
#include "parser/parsed_document.h"
#include "semantic/model.h"
#include "signature/signature.h"

namespace quorlix::incremental {

using ParsedDocument = quorlix::ParsedDocument;

// Ascending by bytes, no two equal.
using KeyList = base::Vec<base::SmallString>;

bool key_list_equal(const KeyList& a, const KeyList& b);

// The names sorted and deduplicated: the rule every key list follows.
KeyList make_key_list(base::Vec<base::SmallString> names);

// Reads `path`, then `text`; `.sty` and `.cls` files parse with `@` a letter,
// `.dtx` files as documented sources, all others as documents.
std::shared_ptr<const ParsedDocument> parsed_document(ProjectDb& db, SourceFile file);
std::shared_ptr<const semantic::SemanticModel> semantic_model(ProjectDb& db, SourceFile file);
// The file's own definitions only; nothing built in.
std::shared_ptr<const signature::SignatureDb> document_signatures(ProjectDb& db, SourceFile file);
std::shared_ptr<const KeyList> file_labels(ProjectDb& db, SourceFile file);
std::shared_ptr<const KeyList> file_refs(ProjectDb& db, SourceFile file);
std::shared_ptr<const KeyList> file_glossary_keys(ProjectDb& db, SourceFile file);

}  // namespace quorlix::incremental
