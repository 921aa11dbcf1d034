// What completion reads of a document besides the cursor's own context: its
// label names, its colour names and the names its definitions give to
// commands and environments. Each part is found the first time a cursor
// needs it and then kept with the tree it came from, so that a cursor in a
// package name costs nothing of the document and a second cursor in a label
// costs no walk. The parts are built once even when several threads complete
// on one tree at the same moment, and only read afterwards.
#pragma once

#include <mutex>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"

namespace quorlix::completion {

// The names of one document that candidates are made from. Label, command
// and environment names are sorted by bytes and each once; colour names
// come in no particular order, as their candidates are sorted with the
// built-in ones. Label names are views of the tree's text where they stand
// in it whole (else of the cache's own copy), so the cache must not outlive
// its tree.
class DocumentCache {
 public:
  DocumentCache() = default;
  DocumentCache(const DocumentCache&) = delete;
  DocumentCache& operator=(const DocumentCache&) = delete;

  // `root` is the root of a view of the one tree this cache belongs to.
  const base::Vec<std::string_view>& labels(base::SyntaxNode root);
  const base::Vec<base::SmallString>& colors(base::SyntaxNode root);
  const base::Vec<base::SmallString>& command_names(base::SyntaxNode root);
  const base::Vec<base::SmallString>& environment_names(base::SyntaxNode root);

 private:
  void find_definitions(base::SyntaxNode root);

  std::once_flag labels_once_;
  std::once_flag colors_once_;
  std::once_flag definitions_once_;
  base::Vec<std::string_view> labels_;
  base::String label_text_;  // the label names that are not one piece of the text
  base::Vec<base::SmallString> colors_;
  base::Vec<base::SmallString> command_names_;
  base::Vec<base::SmallString> environment_names_;
};

// The same names read without a cache, for one call: label names as the
// semantic model has them, colour names of `\definecolor`, `\providecolor`
// and `\colorlet`, and the names that the document's definitions give.
base::Vec<base::SmallString> document_label_names(base::SyntaxNode root);
base::Vec<base::SmallString> document_color_names(base::SyntaxNode root);
void document_definition_names(base::SyntaxNode root, base::Vec<base::SmallString>& commands,
                               base::Vec<base::SmallString>& environments);

}  // namespace quorlix::completion
