/*
 * Groups the files into components over the include graph, then lets each file add its flags,
 * bibliography paths and lowercased keys to its component. `complete` starts true and is only ever
 * cleared, while the other two flags are only ever set, so no file undoes what another recorded. A
 * last pass sorts the paths and drops repeats.
 */
#include "project/citations.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "project/labels.h"

namespace quorlix::project::citations {

using base::Path;
using base::SmallString;
using base::Vec;

ResolvedCitations resolve_citations(std::span<const FileCiteInput> files,
                                    const graph::IncludeGraph& graph, const BibKeys& bib_keys) {
  Vec<const Path*> paths;
  paths.reserve(files.size());
  for (const FileCiteInput& file : files) paths.push_back(&file.path);
  labels::FileComponents grouped = labels::file_components(paths, graph);

  ResolvedCitations out;
  out.components.resize(grouped.count);
  out.component_of = std::move(grouped.component_of);

  // Many files may name one bibliography: lowercase its keys once.
  base::HashMap<std::uintptr_t, Vec<SmallString>> lowered;
  // The cache is keyed by the address of the key list, so `bib_keys` must not change during the
  // call.
  auto lowered_keys = [&lowered](const Vec<SmallString>& keys) -> const Vec<SmallString>& {
    auto [it, fresh] = lowered.try_emplace(reinterpret_cast<std::uintptr_t>(&keys));
    if (fresh) {
      it->second.reserve(keys.size());
      for (const SmallString& key : keys) it->second.emplace_back(std::string_view(base::lowercase(key)));
    }
    return it->second;
  };

  for (const FileCiteInput& file : files) {
    // The lookup is unchecked: it relies on the grouping having numbered every path in `paths`.
    CitationComponent& component = out.components[out.component_of.find(file.path)->second];
    if (file.is_document_root) component.has_document_root = true;
    if (file.cites_all) component.cites_all = true;
    for (const std::optional<Path>& resource : file.bib_resources) {
      const Vec<SmallString>* keys = resource ? base::find_ptr(bib_keys, *resource) : nullptr;
      if (keys == nullptr) {
        // One missing bibliography marks the whole component, but keys of the remaining ones are
        // still collected.
        component.complete = false;
        continue;
      }
      for (const SmallString& key : lowered_keys(*keys)) component.keys.insert(key);
      component.bib_files.push_back(*resource);
    }
  }
  for (const graph::IncludeGraphEdge& edge : graph.unresolved) {
    // Edges whose source belongs to no component are skipped.
    if (const auto* number = base::find_ptr(out.component_of, edge.source)) {
      out.components[*number].complete = false;
    }
  }
  for (CitationComponent& component : out.components) {
    if (component.bib_files.size() < 2) continue;
    // `std::unique` drops only adjacent equals, hence the sort: b, a, b becomes a, b, b, then a,
    // b.
    std::sort(component.bib_files.begin(), component.bib_files.end());
    component.bib_files.erase(std::unique(component.bib_files.begin(), component.bib_files.end()),
                              component.bib_files.end());
  }
  return out;
}

}  // namespace quorlix::project::citations
