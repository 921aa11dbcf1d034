/*
 * Gathers the facts of a document in one walk over its commands and links references to labels
 * afterwards. semantic_model hands each named command to the builder, which chooses a branch by
 * name, reads the argument and appends to the lists of the model it owns. Keys and their source
 * ranges come from split_key_list, also where a command takes a single name. Linking waits until
 * the walk is over, because a reference may stand before its label. Commands with an unknown name
 * or without a usable argument add nothing.
 */
#include "semantic/model.h"

#include <array>
#include <limits>

#include "base/fatal.h"
#include "base/hash.h"
#include "base/text.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::semantic {

namespace {

using base::SyntaxNode;
using syntax::SyntaxKind;

// Only names that the `cite` and `Cite` prefix test of is_citation_command does not catch; a name
// with such a prefix needs no entry here.
constexpr std::array<std::string_view, 18> kCitationNames = {
    "nocite",    "footcite",  "textcite",  "Textcite",  "autocite",     "Autocite",
    "fullcite",  "notecite",  "Notecite",  "parencite", "Parencite",    "smartcite",
    "Smartcite", "supercite", "pnotecite", "fnotecite", "footcitetext", "footfullcite"};

// clang-format off
constexpr std::array<std::string_view, 29> kGlossaryReferenceNames = {
    "gls", "Gls", "GLS", "glspl", "Glspl", "GLSpl", "glstext", "Glstext", "glsfirst", "Glsfirst",
    "glsplural", "Glsplural", "glsfirstplural", "Glsfirstplural", "glsdesc", "Glsdesc", "glsname",
    "Glsname", "glssymbol", "Glssymbol", "glslink", "glsdisp", "glsadd", "glsxtrshort",
    "Glsxtrshort", "glsxtrlong", "Glsxtrlong", "glsxtrfull", "Glsxtrfull"};
// clang-format on

constexpr std::array<std::string_view, 6> kAcronymSuffixes = {"long",   "full",   "short",
                                                              "longpl", "fullpl", "shortpl"};

// Compares exactly, one name after another. Keep the declared array sizes in step with their
// lists: surplus elements would be empty views and match an empty name.
template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) noexcept {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

std::optional<ColorDefinitionKind> color_definition_kind(std::string_view name) noexcept {
  if (name == "definecolor") return ColorDefinitionKind::DefineColor;
  if (name == "providecolor") return ColorDefinitionKind::ProvideColor;
  if (name == "colorlet") return ColorDefinitionKind::ColorLet;
  return std::nullopt;
}

// Checks before narrowing, as a silently cut length would give ranges that point at the wrong
// source bytes.
std::uint32_t length32(std::string_view text) {
  QUORLIX_CHECK(text.size() <= std::numeric_limits<std::uint32_t>::max(),
                "text length does not fit 32 bits");
  return static_cast<std::uint32_t>(text.size());
}

// The one trimmed name of a command's first brace argument, with the range of
// the command through that argument and the range of the name itself.
struct FirstArgumentName {
  base::SmallString name;
  base::TextRange range;
  base::TextRange name_range;
};

std::optional<FirstArgumentName> first_argument_name(SyntaxNode command) {
  std::optional<syntax::TextWithRange> argument = syntax::argument_text_with_range(command, 0);
  if (!argument) return std::nullopt;
  // Without splitting, at most one piece comes back and commas stay in the name: `\label{a,b}`
  // defines the single label `a,b`. A blank argument gives no piece, which keeps empty names out
  // of the model.
  base::Vec<KeyPiece> pieces = split_key_list(argument->text, argument->range.start, false);
  if (pieces.empty()) return std::nullopt;
  return FirstArgumentName{std::move(pieces.front().key),
                           syntax::range_through_first_argument(command), pieces.front().range};
}

class ModelBuilder {
 public:
  // The first branch that fits the name ends the visit, even when the argument yields nothing, so
  // no command is tried as a second kind.
  void visit(SyntaxNode command, std::string_view name) {
    if (name == "label") {
      if (auto label = first_argument_name(command)) {
        // The last field starts as false and is settled by resolve, once all references are known.
        model_.labels.push_back(
            LabelDefinition{std::move(label->name), label->range, label->name_range, false});
      }
      return;
    }
    if (std::optional<ReferenceKind> kind = reference_kind(name)) {
      add_references(command, *kind);
      return;
    }
    if (std::optional<GlossaryEntryKind> kind = glossary_entry_kind(name)) {
      if (auto entry = first_argument_name(command)) {
        model_.glossary_entries.push_back(
            GlossaryEntry{std::move(entry->name), entry->range, entry->name_range, *kind});
      }
      return;
    }
    if (std::optional<ColorDefinitionKind> kind = color_definition_kind(name)) {
      if (auto color = first_argument_name(command)) {
        model_.colors.push_back(
            ColorDefinition{std::move(color->name), color->range, color->name_range, *kind});
      }
      return;
    }
    if (is_citation_command(name)) {
      add_citations(command, name);
      return;
    }
    if (provides_kind(name)) {
      // Assigned only while the field is empty; once it is filled, later commands of this kind are
      // not read.
      if (!model_.package_metadata) model_.package_metadata = read_package_metadata(command);
      return;
    }
    if (name == "DeclareOption") {
      if (auto option = read_declared_option(command)) {
        model_.declared_options.push_back(std::move(*option));
      }
      return;
    }
    if (name == "NeedsTeXFormat") {
      if (!model_.format_requirement) model_.format_requirement = read_format_requirement(command);
      return;
    }
  }

  // Call it once, after the last visit: it moves the model out of the builder, and commands
  // visited later would miss the linking.
  SemanticModel finish() {
    resolve();
    return std::move(model_);
  }

 private:
  void add_references(SyntaxNode command, ReferenceKind kind) {
    std::optional<syntax::TextWithRange> argument = syntax::argument_text_with_range(command, 0);
    if (!argument) return;
    // Depends on the order of the enumerators: kinds from CRef (5) upwards split at commas.
    // `\cref{a,b}` gives two references, `\ref{a,b}` one to `a,b`. A new kind that takes a single
    // key must be numbered below CRef.
    bool split = static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ReferenceKind::CRef);
    base::TextRange range = command.range();
    for (KeyPiece& piece : split_key_list(argument->text, argument->range.start, split)) {
      model_.references.push_back(
          LabelReference{range, piece.range, std::move(piece.key), kind, false});
    }
  }

  void add_citations(SyntaxNode command, std::string_view name) {
    std::optional<syntax::TextWithRange> argument = syntax::argument_text_with_range(command, 0);
    if (!argument) return;
    // The star counts only as the whole trimmed argument of `\nocite`. In `\nocite{a,*}` or
    // `\cite{*}` it is stored as an ordinary key.
    if (name == "nocite" && base::trim(argument->text) == "*") {
      model_.cites_all = true;
      return;
    }
    base::TextRange range = command.range();
    // Copied into each citation rather than moved, since one command may cite several keys.
    base::SmallString command_name(name);
    for (KeyPiece& piece : split_key_list(argument->text, argument->range.start, true)) {
      model_.citations.push_back(Citation{std::move(piece.key), command_name, range, piece.range});
    }
  }

  // Within the file: a reference is resolved when some label has its name,
  // and every such label is referenced. Labels are indexed by name so that
  // thousands of references against thousands of labels stay linear; labels
  // of one name are chained in document order.
  void resolve() {
    // With either list empty there is nothing to link, and the flags keep the false they were
    // created with.
    if (model_.references.empty() || model_.labels.empty()) return;
    struct Chain {
      std::uint32_t first;
      bool marked;  // every label of the chain is already referenced
    };
    // Marks the end of a chain, so it must not be a label index as well; the check below
    // guarantees this by keeping the label count under it.
    constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
    base::Vec<LabelDefinition>& labels = model_.labels;
    QUORLIX_CHECK(labels.size() < kEnd, "label count does not fit 32 bits");
    // The keys are views of the names held in `labels`, so that list must not grow or be reordered
    // while the map is in use.
    base::HashMap<std::string_view, Chain> by_name;
    by_name.reserve(labels.size());
    base::Vec<std::uint32_t> next(labels.size(), kEnd);
    // Built back to front so that each chain starts at its first label.
    for (std::size_t i = labels.size(); i-- > 0;) {
      // try_emplace leaves an existing entry alone, so `first` is still the next later label of
      // that name, or kEnd. For labels a, b, a: index 2 starts chain a, index 1 starts chain b,
      // then index 0 gets next[0] = 2 and becomes first, so chain a runs 0, 2.
      auto it = by_name.try_emplace(labels[i].name.view(), Chain{kEnd, false}).first;
      next[i] = it->second.first;
      it->second.first = static_cast<std::uint32_t>(i);
    }
    for (LabelReference& reference : model_.references) {
      Chain* chain = base::find_ptr(by_name, reference.name.view());
      if (chain == nullptr) continue;
      // Set before the test of the mark, because every reference has its own flag even when its
      // labels are already done.
      reference.resolved = true;
      // Walks each chain once at most; otherwise a thousand references to a name with a thousand
      // labels would take a million steps.
      if (chain->marked) continue;
      for (std::uint32_t i = chain->first; i != kEnd; i = next[i]) labels[i].referenced = true;
      chain->marked = true;
    }
  }

  SemanticModel model_;
};

}  // namespace

std::optional<ReferenceKind> reference_kind(std::string_view name) noexcept {
  if (name == "ref") return ReferenceKind::Ref;
  if (name == "pageref") return ReferenceKind::PageRef;
  if (name == "eqref") return ReferenceKind::EqRef;
  if (name == "autoref") return ReferenceKind::AutoRef;
  if (name == "nameref") return ReferenceKind::NameRef;
  if (name == "cref") return ReferenceKind::CRef;
  if (name == "Cref") return ReferenceKind::CapitalCRef;
  if (name == "vref") return ReferenceKind::VRef;
  if (name == "Vref") return ReferenceKind::CapitalVRef;
  if (name == "cpageref") return ReferenceKind::CPageRef;
  return std::nullopt;
}

// The long and the provide forms count as plain entries; only acronyms and abbreviations have
// kinds of their own.
std::optional<GlossaryEntryKind> glossary_entry_kind(std::string_view name) noexcept {
  if (name == "newglossaryentry" || name == "longnewglossaryentry" ||
      name == "provideglossaryentry" || name == "longprovideglossaryentry") {
    return GlossaryEntryKind::Entry;
  }
  if (name == "newacronym") return GlossaryEntryKind::Acronym;
  if (name == "newabbreviation") return GlossaryEntryKind::Abbreviation;
  return std::nullopt;
}

// The prefix test accepts any ending, so `citep` and `Citeauthor` count, and so does a command a
// document defines as `\citefoo`.
bool is_citation_command(std::string_view name) noexcept {
  if (name.size() >= 4 && (name.substr(0, 4) == "cite" || name.substr(0, 4) == "Cite")) {
    return true;
  }
  return is_one_of(name, kCitationNames);
}

bool is_glossary_reference_command(std::string_view name) noexcept {
  if (is_one_of(name, kGlossaryReferenceNames)) return true;
  if (name.size() < 3) return false;
  std::string_view prefix = name.substr(0, 3);
  if (prefix != "acr" && prefix != "Acr" && prefix != "ACR") return false;
  // Three spellings of the prefix with six suffixes cover 18 names, such as `acr` + `short` or
  // `ACR` + `longpl`. The prefix alone leaves an empty suffix, which is not in the list.
  return is_one_of(name.substr(3), kAcronymSuffixes);
}

base::Vec<KeyPiece> split_key_list(std::string_view text, std::uint32_t start, bool split) {
  // Written as a subtraction because `start` plus the length could wrap around. Once it holds, the
  // 32-bit sums in `emit` cannot overflow, as they stay within the text.
  QUORLIX_CHECK(length32(text) <= std::numeric_limits<std::uint32_t>::max() - start,
                "key list runs past the 32-bit offsets");
  base::Vec<KeyPiece> pieces;
  auto emit = [&](std::string_view piece, std::uint32_t offset) {
    std::string_view trimmed = base::trim(piece);
    // Blank pieces are dropped, so `a,,b,` gives just the keys `a` and `b`.
    if (trimmed.empty()) return;
    std::uint32_t leading = length32(piece) - length32(base::trim_start(piece));
    // Moves past the white space that trimming removed in front. For ` foo, bar` with start 100,
    // the second piece has offset 5 and one leading blank, so its key runs from 106 to 109.
    std::uint32_t key_start = start + offset + leading;
    pieces.push_back(KeyPiece{base::SmallString(trimmed),
                              syntax::checked_range(key_start, key_start + length32(trimmed))});
  };
  if (!split) {
    emit(text, 0);
    return pieces;
  }
  std::uint32_t offset = 0;
  for (;;) {
    std::size_t comma = text.find(',', offset);
    std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    emit(text.substr(offset, end - offset), offset);
    if (comma == std::string_view::npos) break;
    // After a trailing comma the offset equals the text size; the next search finds nothing,
    // `emit` drops the empty piece and the loop ends.
    offset = static_cast<std::uint32_t>(comma + 1);
  }
  return pieces;
}

// The visitor cannot cut the walk short, so commands inside the arguments of others are visited
// too, such as a `\ref` within a heading. Visiting in preorder is what puts the lists in document
// order.
SemanticModel semantic_model(SyntaxNode root) {
  ModelBuilder builder;
  base::for_each_node_preorder(root, [&](SyntaxNode node) {
    if (syntax::syntax_kind_from_raw(node.raw_kind()) != SyntaxKind::Command) return;
    std::optional<base::SyntaxToken> token = syntax::command_name_token(node);
    if (!token) return;
    builder.visit(node, syntax::command_name_view(*token));
  });
  return builder.finish();
}

// SemanticModel has no comparison operator of its own, so a field added to it must be added here
// too, or models that differ only there would compare equal.
bool semantic_model_equal(const SemanticModel& a, const SemanticModel& b) {
  return a.cites_all == b.cites_all && a.labels == b.labels && a.references == b.references &&
         a.citations == b.citations && a.glossary_entries == b.glossary_entries &&
         a.colors == b.colors && a.declared_options == b.declared_options &&
         a.package_metadata == b.package_metadata && a.format_requirement == b.format_requirement;
}

}  // namespace quorlix::semantic
