// Citation resolution: the same components of files as label resolution, and
// per component the project's bibliography files its members name, the entry
// keys those define, and whether the bibliography is known completely.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/path.h"
#include "base/small_string.h"
#include "project/graph.h"

namespace quorlix::project::citations {

struct FileCiteInput {
  base::Path path;
  // Each bibliography resource the file names; none where the command had no
  // usable argument.
  base::Vec<std::optional<base::Path>> bib_resources;
  bool cites_all = false;  // `\nocite{*}`
  bool is_document_root = false;
};

// Each bib file of the project with its entry keys as written, sorted, distinct.
using BibKeys = base::PathMap<base::Vec<base::SmallString>>;

struct CitationComponent {
  // The named resources that are bib files of the project, as each resource
  // writes it; sorted, distinct.
  base::Vec<base::Path> bib_files;
  base::HashSet<base::SmallString> keys;  // lowercased
  // False when a member names a bibliography the project lacks (or none at
  // all in a command), or includes a file outside the project.
  bool complete = true;
  bool has_document_root = false;
  bool cites_all = false;
};

struct ResolvedCitations {
  base::Vec<CitationComponent> components;  // by component number
  base::PathMap<std::uint64_t> component_of;
};

ResolvedCitations resolve_citations(std::span<const FileCiteInput> files,
                                    const graph::IncludeGraph& graph, const BibKeys& bib_keys);

}  // namespace quorlix::project::citations
