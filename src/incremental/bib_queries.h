// The per-file queries over BibTeX text: the parse, the bibliography model
// and the sorted list of the entries' citation keys.
#pragma once

#include <memory>

#include "bib/grammar.h"
#include "bib/semantic.h"
#include "incremental/database.h"
#include "incremental/inputs.h"
#include "incremental/latex_queries.h"

namespace quorlix::incremental {

using ParsedBibDocument = bib::ParsedBibDocument;

// Reads `text` only: any file parses as BibTeX whatever its kind, and a new
// path alone leaves the parse and what is built on it as they were.
std::shared_ptr<const ParsedBibDocument> parsed_bib_document(ProjectDb& db, SourceFile file);
std::shared_ptr<const bib::semantic::Model> bib_semantic_model(ProjectDb& db, SourceFile file);
// The keys of every entry as written (duplicates included), as a key list.
std::shared_ptr<const KeyList> file_cite_names(ProjectDb& db, SourceFile file);

}  // namespace quorlix::incremental
