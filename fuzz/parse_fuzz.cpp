// quorlix_parse_utf16 on any sequence of UTF-16 code units: unpaired
// surrogates are refused as invalid input, everything else parses into node
// records that describe a lossless tree in preorder, with diagnostics inside
// the text. A second parse must give the same records and diagnostics (hash
// maps are keyed afresh for every map, so a result that hung on their order
// would differ). The package-source and documented-source conventions, which
// the project model uses, are checked on the same text through the same
// records.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "ffi/tree_handle.h"
#include "semantic/parse_latex.h"
#include "tree_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlix;
  std::vector<std::uint16_t> units = fuzz::units_of(data, size);
  QuorlixTree* tree = fuzz::parse_and_check(units);
  if (tree == nullptr) return 0;
  std::string text = fuzz::utf8_of(units);
  fuzz::require(std::string_view(tree->text) == text, "the handle's text is not the input");
  fuzz::require(quorlix::ffi::tree_root(*tree).text() == text, "the tree's text is not the input");
  QuorlixTree* again = nullptr;
  fuzz::require(quorlix_parse_utf16(units.data(), units.size(), &again) == QUORLIX_OK, "a second parse fails");
  fuzz::require(again->nodes.size() == tree->nodes.size() &&
                    std::memcmp(again->nodes.data(), tree->nodes.data(), tree->nodes.size() * sizeof(QuorlixNode)) == 0,
                "a second parse gives other records");
  fuzz::require(again->diagnostic_messages.size() == tree->diagnostic_messages.size(),
                "a second parse gives another number of diagnostics");
  for (std::size_t i = 0; i < tree->diagnostic_messages.size(); ++i) {
    const QuorlixTree::Message& a = tree->diagnostic_messages[i];
    const QuorlixTree::Message& b = again->diagnostic_messages[i];
    fuzz::require(a.start == b.start && a.end == b.end && std::string_view(a.text) == std::string_view(b.text),
                  "a second parse gives other diagnostics");
  }
  quorlix_tree_free(again);
  quorlix_tree_free(tree);

  for (int options = 1; options < 4; ++options) {
    ParsedDocument doc = semantic::parse_latex_with_options(text, (options & 1) != 0, (options & 2) != 0);
    fuzz::require(doc.root.text() == text, "the tree's text is not the input");
    for (const ParseError& e : doc.errors) {
      fuzz::require(e.start <= e.end && e.end <= text.size(), "an error range outside the text");
    }
    QuorlixTree* handle = ffi::build_tree_handle(base::String(text), std::move(doc));
    fuzz::require(handle != nullptr, "no handle for a valid text");
    std::string fault = test::check_node_records(
        std::span<const QuorlixNode>(handle->nodes.data(), handle->nodes.size()), units);
    if (!fault.empty()) fuzz::fail(fault);
    quorlix_tree_free(handle);
  }
  return 0;
}
