// The bibliography model of one BibTeX file: its keyed entries (with their
// type, key, ranges and whether an earlier entry used the key), its `@string`
// definitions, and the `@string` names its field values refer to, each
// marked as defined or not.
//
// Keys, `@string` names and entry types are lowercased in full Unicode (ICU,
// root locale) where they are compared; bytes that are not UTF-8 are kept as
// they are.
#pragma once

#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"

namespace quorlix::bib::semantic {

struct BibEntry {
  base::SmallString entry_type;  // the type word, lowercased; empty without one
  base::SmallString key;         // as written
  base::TextRange key_range;     // the `EntryKey` node
  base::TextRange range;         // the whole `Entry` node
  bool duplicate = false;        // an earlier entry's key is equal after lowercasing
};

struct StringDefinition {
  base::SmallString name;  // lowercased
  base::TextRange range;   // the `FieldName` node
};

struct StringReference {
  base::SmallString name;  // lowercased
  base::TextRange range;   // the `Literal` node
  bool defined = false;    // among the file's `@string` names or the months
};

struct Model {
  base::Vec<BibEntry> entries;               // entries with a key, in document order
  base::Vec<StringDefinition> strings;       // named `@string` entries, in document order
  base::Vec<StringReference> string_refs;    // bare words in field values, in document order
};

// The model of the tree under `root` (a cursor on a BibTeX tree's root).
// Walks every node once; a kind above 27 anywhere is an internal fault.
Model bib_semantic_model(base::SyntaxNode root);

// Appends the references in the field values of an `Entry` or `StringEntry`
// to `model.string_refs`, with `defined` false.
void collect_string_references(base::SyntaxNode entry, Model& model);

// Equal in every field of every element, lists of equal lengths.
bool bib_model_equal(const Model& a, const Model& b);

// The keys of the entries as written, sorted byte-wise, exact repetitions
// removed (keys that differ in case all stay).
base::Vec<base::SmallString> cite_names(const Model& model);

// Full Unicode lowercasing in the root locale; bytes that are not UTF-8 are
// kept as they are.
base::SmallString lowercase_name(std::string_view text);

}  // namespace quorlix::bib::semantic
