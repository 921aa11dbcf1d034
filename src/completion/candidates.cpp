/*
 * Turns a completion context into the candidates to offer, keeping names that start with the typed
 * prefix. `completion_candidates` and `document_candidates` both let `append_list_candidates`
 * answer first, and then handle commands, environments, labels and colours themselves. The former
 * reads a signature table and a semantic model and sorts the matches on each call, while the
 * latter reads a `DocumentCache`, whose command, environment and label lists must already be
 * sorted. Command and environment names are merged with the sorted lists of `builtin_names`. The
 * `next_*_name_match` functions instead hand out one name per call and keep their position in an
 * object the caller owns.
 */
#include "completion/candidates.h"

#include <algorithm>

#include "completion/name_order.h"
#include "signature/build_once.h"
#include "signature/name_tables.h"

namespace quorlix::completion {

namespace {

using semantic::SemanticModel;
using signature::CommandSignature;
using signature::EnvironmentSignature;
using signature::SignatureDb;

// The command and environment names of the two built-in tables, sorted by
// bytes and each once. Built on first use: sorting ten thousand names on
// every keystroke would cost more than the rest of a completion call.
struct BuiltinNames {
  base::Vec<base::SmallString> commands;
  base::Vec<base::SmallString> environments;
};

// The order of the built-in lists. `prefixed_range` searches and the merges compare with the same
// `<` on views, so a different order here, such as one that ignores case, would make them miss or
// repeat names.
bool view_less(const base::SmallString& a, const base::SmallString& b) noexcept {
  return a.view() < b.view();
}

// Collects the keys of both maps, then sorts and drops repeats. The sort has to come first,
// because `std::unique` removes only equal neighbours. The reserved size is an upper bound: maps
// of 3 and 2 names that share one give 4.
template <class Map>
base::Vec<base::SmallString> sorted_unique_keys(const Map& first, const Map& second) {
  base::Vec<base::SmallString> names;
  names.reserve(first.size() + second.size());
  for (const auto& entry : first) names.push_back(entry.first);
  for (const auto& entry : second) names.push_back(entry.first);
  std::sort(names.begin(), names.end(), view_less);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The spans that `prefixed_range` returns point into these lists, so the merges rely on the
// returned object staying in place and unchanged while they run.
const BuiltinNames& builtin_names() {
  return signature::build_once<BuiltinNames>([] {
    const SignatureDb& builtin = signature::builtin_signatures();
    const SignatureDb& cwl = signature::cwl_signatures();
    BuiltinNames names;
    names.commands = sorted_unique_keys(builtin.commands, cwl.commands);
    names.environments = sorted_unique_keys(builtin.environments, cwl.environments);
    return names;
  });
}

// The names of a sorted list that start with `prefix`: they stand together,
// from the first name not below the prefix.
template <class Name>
std::span<const Name> prefixed_range(const base::Vec<Name>& sorted, std::string_view prefix) {
  // Binary search for the start of the range. In {alpha, begin, beta, bf} with prefix `be`,
  // `alpha` is below the prefix, so the search lands on `begin`.
  auto first = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                                [](const Name& name, std::string_view p) {
                                  return std::string_view(name) < p;
                                });
  // From `first` on, matching names come before the others, which is what `partition_point` needs.
  // In the example it stops at `bf`, leaving {begin, beta}. An empty prefix gives the whole list,
  // and a prefix without matches gives an empty span.
  auto last = std::partition_point(first, sorted.end(), [prefix](const Name& name) {
    return starts_with_prefix(std::string_view(name), prefix);
  });
  return {first, last};
}

// A name for sorting (see `name_sort_key`) and the name it stands for.
struct SortEntry {
  std::uint64_t key;
  std::string_view view;
  // Points into the container that was scanned, so an entry is valid only while that container
  // lives and is not modified.
  const base::SmallString* name;
};

// Must agree with plain byte order on the views: `sorted_matches` needs equal names side by side
// to drop repeats, and `merge_names` compares the result with the built-in list by `<`.
bool entry_less(const SortEntry& a, const SortEntry& b) noexcept {
  return keyed_less(KeyedName{a.key, a.view}, KeyedName{b.key, b.view});
}

// The matching names of a list of names or keyed records, sorted by bytes
// and each once. Only references are sorted; the names are copied once,
// when the candidates are made.
template <class Range, class Name>
base::Vec<SortEntry> sorted_matches(const Range& items, std::string_view prefix, Name name_of) {
  base::Vec<SortEntry> names;
  for (const auto& item : items) {
    // `name_of` has to return a reference into the item. If it returned a copy, the address stored
    // below would dangle after this pass of the loop, which is why the lambdas passed in spell out
    // their reference return type.
    const base::SmallString& name = name_of(item);
    std::string_view view = name.view();
    if (starts_with_prefix(view, prefix)) names.push_back({name_sort_key(view), view, &name});
  }
  std::sort(names.begin(), names.end(), entry_less);
  // Compares the views themselves, so two different names are both kept whatever their keys are.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const SortEntry& a, const SortEntry& b) { return a.view == b.view; }),
              names.end());
  return names;
}

CompletionCandidate make_candidate(base::SmallString label, CandidateKind kind) {
  CompletionCandidate candidate;
  candidate.label = std::move(label);
  candidate.kind = kind;
  return candidate;
}

// Command or environment candidates: the built-in names merged with the
// document's own, so that the result is the sorted union, each name once.
template <class Map, class Make>
void merge_names(const base::Vec<base::SmallString>& builtin, const Map& document,
                 std::string_view prefix, base::Vec<CompletionCandidate>& out, Make make) {
  // A two-pointer merge of two sorted lists without repeats. With ours {a, c} and theirs {b, c} it
  // emits a, then b, then a single c.
  std::span<const base::SmallString> ours = prefixed_range(builtin, prefix);
  base::Vec<SortEntry> theirs =
      sorted_matches(document, prefix, [](const auto& entry) -> const base::SmallString& {
        return entry.first;
      });
  // Room for the case without shared names; each shared name leaves one place unused.
  out.reserve(out.size() + ours.size() + theirs.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ours.size() || j < theirs.size()) {
    // The end checks come before the comparisons, so neither list is read past its end: once one
    // side is used up, the other is drained without comparing.
    if (j == theirs.size() || (i < ours.size() && ours[i].view() < theirs[j].view)) {
      out.push_back(make(ours[i++]));
    } else if (i == ours.size() || theirs[j].view < ours[i].view()) {
      out.push_back(make(*theirs[j++].name));
    } else {
      // The names are equal here, so one candidate is made and both sides advance. Without the
      // second step the name would come out again from the document's side.
      out.push_back(make(ours[i++]));
      ++j;
    }
  }
}

// The same with the document's names already sorted and each once.
template <class Make>
void merge_sorted_names(const base::Vec<base::SmallString>& builtin,
                        const base::Vec<base::SmallString>& document, std::string_view prefix,
                        base::Vec<CompletionCandidate>& out, Make make) {
  std::span<const base::SmallString> ours = prefixed_range(builtin, prefix);
  std::span<const base::SmallString> theirs = prefixed_range(document, prefix);
  out.reserve(out.size() + ours.size() + theirs.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ours.size() || j < theirs.size()) {
    if (j == theirs.size() || (i < ours.size() && ours[i].view() < theirs[j].view())) {
      out.push_back(make(ours[i++]));
    } else if (i == ours.size() || theirs[j].view() < ours[i].view()) {
      out.push_back(make(theirs[j++]));
    } else {
      out.push_back(make(ours[i++]));
      ++j;
    }
  }
}

// Scans the whole list and keeps its order and any repeats, so unlike the merges it needs no
// sorted input.
template <class Names>
void append_from_list(const Names& names, std::string_view prefix, CandidateKind kind,
                      base::Vec<CompletionCandidate>& out) {
  for (const auto& name : names) {
    std::string_view view = name;
    if (starts_with_prefix(view, prefix)) out.push_back(make_candidate(view, kind));
  }
}

void append_sorted(const base::Vec<SortEntry>& names, CandidateKind kind,
                   base::Vec<CompletionCandidate>& out) {
  out.reserve(out.size() + names.size());
  for (const SortEntry& entry : names) out.push_back(make_candidate(*entry.name, kind));
}

// Sets up a walk without reading the maps. The result stores the addresses of the three maps and a
// view of the prefix, so these must outlive it, and the maps must not change between calls to
// `next_name_match`.
template <class Signature>
NameMatches<Signature> name_matches(const typename NameMatches<Signature>::Map& builtin,
                                    const typename NameMatches<Signature>::Map& document,
                                    const typename NameMatches<Signature>::Map& cwl,
                                    std::string_view prefix) {
  NameMatches<Signature> matches;
  matches.sources[0] = &builtin;
  matches.sources[1] = &document;
  matches.sources[2] = &cwl;
  matches.prefix = prefix;
  return matches;
}

template <class Signature>
std::optional<base::SmallString> next_name_match(NameMatches<Signature>& m) {
  while (m.source < 3) {
    const auto& map = *m.sources[m.source];
    // `at` belongs to one map at a time. The flag makes each map start at its own `begin()`, so
    // that an iterator of the previous map is never compared with this map's `end()`.
    if (!m.started) {
      m.at = map.begin();
      m.started = true;
    }
    while (m.at != map.end()) {
      // Steps past the entry before testing it, so the next call resumes after a returned name
      // instead of finding it again.
      const base::SmallString& name = (m.at++)->first;
      if (starts_with_prefix(name.view(), m.prefix)) return name;
    }
    ++m.source;
    m.started = false;
  }
  // `source` stays at 3 once the maps are used up, so further calls keep returning nothing.
  return std::nullopt;
}

CompletionCandidate command_candidate(const base::SmallString& name) {
  return make_candidate(name, CandidateKind::Command);
}

// Returns the function that the merges call for each name. With `snippet` set, it fills the insert
// text and the flag together, which keeps the two in step; callers pass `!context.is_end`, so a
// name after `\end` is inserted plain.
auto environment_candidate(bool snippet) {
  return [snippet](const base::SmallString& name) {
    CompletionCandidate candidate = make_candidate(name, CandidateKind::Environment);
    if (snippet) {
      candidate.insert_text = environment_snippet(name.view());
      candidate.is_snippet = true;
    }
    return candidate;
  };
}

// Colour candidates: the matching built-in and document names, sorted and
// each once.
void append_colors(base::Vec<base::SmallString>& names, base::Vec<CompletionCandidate>& out) {
  std::stable_sort(names.begin(), names.end(), view_less);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  out.reserve(names.size());
  for (base::SmallString& name : names) {
    out.push_back(make_candidate(std::move(name), CandidateKind::Color));
  }
}

// The contexts whose candidates come from built-in lists and the context
// alone; false for the others.
bool append_list_candidates(const CompletionContext& context,
                            base::Vec<CompletionCandidate>& out) {
  std::string_view prefix = context.prefix;
  switch (context.kind) {
    case ContextKind::PackageName:
      // Only the `Class` file kind selects class names; any other value gets package names.
      append_from_list(context.file_kind == FileRefKind::Class
                           ? signature::class_names()
                           : signature::package_names(),
                       prefix, CandidateKind::Package, out);
      return true;
    case ContextKind::ColorModel:
      append_from_list(signature::color_models(), prefix, CandidateKind::ColorModel, out);
      return true;
    case ContextKind::TikzLibrary:
      append_from_list(context.family == LibraryFamily::Pgf
                           ? signature::pgf_library_names()
                           : signature::tikz_library_names(),
                       prefix, CandidateKind::TikzLibrary, out);
      return true;
    case ContextKind::ArgumentValue:
      append_from_list(context.values, prefix, CandidateKind::ArgumentValue, out);
      return true;
    // These kinds get no candidates here, yet they count as handled: `true` makes the caller
    // return its empty list at once.
    case ContextKind::CitationKey:
    case ContextKind::GlossaryKey:
    case ContextKind::FilePath:
    case ContextKind::NoContext:
      return true;
    // Spelled out instead of using a `default`, so that a compiler with switch warnings on can
    // point at a newly added kind.
    case ContextKind::Command:
    case ContextKind::Environment:
    case ContextKind::Label:
    case ContextKind::ColorName:
      break;
  }
  return false;
}

}  // namespace

base::String environment_snippet(std::string_view name) {
  base::String out;
  // Exact size: the name twice, 11 characters between the two and one closing brace. For `itemize`
  // that is 2 * 7 + 12 = 26.
  out.reserve(2 * name.size() + 12);
  out.append(name);
  // Starts with the brace that closes `\begin{`, since the text is inserted after that opening
  // brace. For `itemize` the result is `itemize}`, a tabbed line with `$0`, and `\end{itemize}`.
  out.append("}\n\t$0\n\\end{");
  out.append(name);
  out.push_back('}');
  return out;
}

base::Vec<CompletionCandidate> candidates_from_list(std::span<const std::string_view> names,
                                                    std::string_view prefix, CandidateKind kind) {
  base::Vec<CompletionCandidate> out;
  append_from_list(names, prefix, kind, out);
  return out;
}

CommandNameMatches command_name_matches(const SignatureDb& document, std::string_view prefix) {
  return name_matches<CommandSignature>(signature::builtin_signatures().commands,
                                        document.commands,
                                        signature::cwl_signatures().commands, prefix);
}

EnvironmentNameMatches environment_name_matches(const SignatureDb& document,
                                                std::string_view prefix) {
  return name_matches<EnvironmentSignature>(
      signature::builtin_signatures().environments, document.environments,
      signature::cwl_signatures().environments, prefix);
}

std::optional<base::SmallString> next_command_name_match(CommandNameMatches& matches) {
  return next_name_match(matches);
}

std::optional<base::SmallString> next_environment_name_match(EnvironmentNameMatches& matches) {
  return next_name_match(matches);
}

std::optional<base::SmallString> next_color_name_match(ColorNameMatches& m) {
  if (m.source == 0) {
    const auto& builtin = signature::color_names();
    while (m.index < builtin.size()) {
      std::string_view name = builtin[m.index++];
      if (starts_with_prefix(name, m.prefix)) return base::SmallString(name);
    }
    // `index` serves both lists, so it goes back to 0 before the document's colours; otherwise the
    // walk would skip as many of them as there are built-in names.
    m.source = 1;
    m.index = 0;
  }
  if (m.source == 1) {
    const auto& colors = m.model->colors;
    while (m.index < colors.size()) {
      const base::SmallString& name = colors[m.index++].name;
      if (starts_with_prefix(name.view(), m.prefix)) return name;
    }
    m.source = 2;
  }
  return std::nullopt;
}

base::Vec<CompletionCandidate> completion_candidates(const CompletionContext& context,
                                                     const SignatureDb& document,
                                                     const SemanticModel& model) {
  base::Vec<CompletionCandidate> out;
  // Also settles which kinds reach the switch below: only the four for which this call returns
  // false.
  if (append_list_candidates(context, out)) return out;
  std::string_view prefix = context.prefix;
  switch (context.kind) {
    case ContextKind::Command:
      merge_names(builtin_names().commands, document.commands, prefix, out, command_candidate);
      break;
    case ContextKind::Environment:
      merge_names(builtin_names().environments, document.environments, prefix, out,
                  environment_candidate(!context.is_end));
      break;
    case ContextKind::Label:
      // The model's labels may come in any order and repeat, so they are filtered, sorted and
      // reduced to one each before candidates are made.
      append_sorted(sorted_matches(model.labels, prefix,
                                   [](const semantic::LabelDefinition& label)
                                       -> const base::SmallString& { return label.name; }),
                    CandidateKind::Label, out);
      break;
    case ContextKind::ColorName: {
      base::Vec<base::SmallString> names;
      ColorNameMatches matches{&model, prefix};
      // The order in which names arrive does not matter, because `append_colors` sorts them.
      while (std::optional<base::SmallString> name = next_color_name_match(matches)) {
        names.push_back(std::move(*name));
      }
      append_colors(names, out);
      break;
    }
    default:
      break;
  }
  return out;
}

base::Vec<CompletionCandidate> document_candidates(const CompletionContext& context,
                                                   base::SyntaxNode root, DocumentCache& cache) {
  base::Vec<CompletionCandidate> out;
  // Returns before `root` or `cache` is used, so the contexts answered from lists cost no reading
  // of the document.
  if (append_list_candidates(context, out)) return out;
  std::string_view prefix = context.prefix;
  switch (context.kind) {
    case ContextKind::Command:
      merge_sorted_names(builtin_names().commands, cache.command_names(root), prefix, out,
                         command_candidate);
      break;
    case ContextKind::Environment:
      merge_sorted_names(builtin_names().environments, cache.environment_names(root), prefix,
                         out, environment_candidate(!context.is_end));
      break;
    case ContextKind::Label: {
      // Uses binary search instead of a scan, so `cache.labels` must be sorted by bytes. Nothing
      // here drops repeats either, so each label must be in it once.
      std::span<const std::string_view> labels = prefixed_range(cache.labels(root), prefix);
      out.reserve(labels.size());
      for (std::string_view label : labels) {
        out.push_back(make_candidate(base::SmallString(label), CandidateKind::Label));
      }
      break;
    }
    case ContextKind::ColorName: {
      base::Vec<base::SmallString> names;
      for (std::string_view name : signature::color_names()) {
        if (starts_with_prefix(name, prefix)) names.push_back(base::SmallString(name));
      }
      // Unlike the labels, the cached colours need no order: each is tested against the prefix,
      // and `append_colors` sorts them and drops repeats.
      for (const base::SmallString& name : cache.colors(root)) {
        if (starts_with_prefix(name.view(), prefix)) names.push_back(name);
      }
      append_colors(names, out);
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace quorlix::completion
