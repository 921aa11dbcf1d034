// What hosts see of a document's own verbatim definitions: the token records
// of the second pass, with UTF-16 ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorlix.h"
#include "support/node_records.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

// A token record: its kind and its text (UTF-16, as the host holds it).
struct TokenRecord {
  std::uint16_t kind;
  std::u16string text;
  // Compares kind and text together, so EXPECT_EQ can check a whole vector of records at once.
  friend bool operator==(const TokenRecord&, const TokenRecord&) = default;
};

// Copies unit by unit through iterators, because std::uint16_t and char16_t are distinct types and
// the vector's buffer cannot serve as a std::u16string.
std::u16string u16(std::string_view utf8) {
  std::vector<std::uint16_t> units = test::to_utf16(utf8);
  return {units.begin(), units.end()};
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It prints the kind
// and the length only, so the text \begin shows as 6 units.
void PrintTo(const TokenRecord& r, std::ostream* os) {
  *os << r.kind << ":" << r.text.size() << " units";
}

// Parses one text through the C interface and owns the resulting tree until the end of the test.
// The constructor also runs the record check on each parse, so every test here covers it.
struct Parsed {
  explicit Parsed(std::string_view utf8) : units(test::to_utf16(utf8)) {
    EXPECT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);
    std::uint32_t count = 0;
    const QuorlixNode* first = quorlix_tree_nodes(tree, &count);
    // The span only points at the records, so nodes must not be read once the destructor has freed
    // the tree.
    nodes = {first, count};
    EXPECT_EQ(test::check_node_records(nodes, units), "");
  }
  ~Parsed() { quorlix_tree_free(tree); }
  // A copy would hold the same tree pointer, and the two destructors would free it twice.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  // The tokens under the first node of `kind` whose text starts with
  // `prefix`, in text order.
  std::vector<TokenRecord> tokens_under(std::uint16_t kind, std::string_view prefix) const {
    std::u16string p = u16(prefix);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // rfind with position 0 can match only at the start, which makes this a prefix test that
      // does not search the rest of the text.
      if (nodes[i].kind != kind || text_of(nodes[i]).rfind(p, 0) != 0) continue;
      std::vector<TokenRecord> out;
      // In preorder the node's descendants follow it directly.
      for (std::size_t j = i + 1; j < nodes.size() && is_inside(j, i); ++j) {
        // Inner nodes are passed over but their descendants still get visited, so the result is a
        // flat list of leaves at every depth.
        if (nodes[j].element_class != QUORLIX_ELEMENT_NODE) {
          out.push_back({nodes[j].kind, text_of(nodes[j])});
        }
      }
      return out;
    }
    // Marks the test as failed without leaving it; the empty list then fails the caller's
    // comparison as well.
    ADD_FAILURE() << "no node of kind " << kind;
    return {};
  }

  // Offsets count UTF-16 units and end is exclusive, so ä takes one unit here although it is two
  // bytes in the UTF-8 source.
  std::u16string text_of(const QuorlixNode& n) const {
    return {units.begin() + n.start, units.begin() + n.end};
  }
  bool is_inside(std::size_t j, std::size_t ancestor) const {
    // Starts at the parent, so a node is not inside itself, and stops at the root, whose parent is
    // QUORLIX_NO_INDEX.
    for (std::uint32_t p = nodes[j].parent; p != QUORLIX_NO_INDEX; p = nodes[p].parent) {
      if (p == ancestor) return true;
    }
    return false;
  }
  std::uint32_t diagnostic_count() const {
    std::uint32_t count = 0;
    quorlix_tree_diagnostics(tree, &count);
    return count;
  }

  std::vector<std::uint16_t> units;
  QuorlixTree* tree = nullptr;
  std::span<const QuorlixNode> nodes;
};

TEST(CInterface, ADocumentEnvironmentWithChangedCharacterCodesHasOneBody) {
  Parsed p("\\newenvironment{code}{\\begingroup\\catcode`\\}=12 }{\\endgroup}\n"
           "\\begin{code}\nä } {\n\\end{code}\n");
  // The unbalanced braces and the line ends stay in one body token that runs up to \end. The kind
  // matters in this search, since \begingroup in the definition also starts with \begin.
  EXPECT_EQ(p.tokens_under(QUORLIX_KIND_ENVIRONMENT, "\\begin"),
            (std::vector<TokenRecord>{{QUORLIX_KIND_CONTROL_WORD, u"\\begin"},
                                      {QUORLIX_KIND_L_BRACE, u"{"},
                                      {QUORLIX_KIND_WORD, u"code"},
                                      {QUORLIX_KIND_R_BRACE, u"}"},
                                      {QUORLIX_KIND_VERBATIM_BODY, u"\nä } {\n"},
                                      {QUORLIX_KIND_CONTROL_WORD, u"\\end"},
                                      {QUORLIX_KIND_L_BRACE, u"{"},
                                      {QUORLIX_KIND_WORD, u"code"},
                                      {QUORLIX_KIND_R_BRACE, u"}"}}));
  EXPECT_EQ(p.diagnostic_count(), 0u);
}

TEST(CInterface, ADocumentCommandReadsItsDeclaredArgumentThenAVerbatimOne) {
  Parsed p("\\newcommand{\\name}[1]{\\begingroup\\@makeother\\%\\relax}\n\\name{x}{ü%}\n");
  // The prefix includes {x} to pass over \name in its own definition. The declared [1] takes {x}
  // as ordinary tokens, and the next group becomes one token with its braces, in which % starts no
  // comment.
  EXPECT_EQ(p.tokens_under(QUORLIX_KIND_COMMAND, "\\name{x}"),
            (std::vector<TokenRecord>{{QUORLIX_KIND_CONTROL_WORD, u"\\name"},
                                      {QUORLIX_KIND_L_BRACE, u"{"},
                                      {QUORLIX_KIND_WORD, u"x"},
                                      {QUORLIX_KIND_R_BRACE, u"}"},
                                      {QUORLIX_KIND_INLINE_VERBATIM, u"{ü%}"}}));
  EXPECT_EQ(p.diagnostic_count(), 0u);
}

TEST(CInterface, ARedefinedPathIsAnOrdinaryCommand) {
  Parsed p("\\newcommand{\\path}[1]{#1}\n\\path{a%b}");
  // With the document's own \path the argument is read as ordinary text, so % opens a comment that
  // swallows the closing brace.
  EXPECT_EQ(p.tokens_under(QUORLIX_KIND_COMMAND, "\\path{"),
            (std::vector<TokenRecord>{{QUORLIX_KIND_CONTROL_WORD, u"\\path"},
                                      {QUORLIX_KIND_L_BRACE, u"{"},
                                      {QUORLIX_KIND_WORD, u"a"},
                                      {QUORLIX_KIND_COMMENT, u"%b}"}}));
  EXPECT_EQ(p.diagnostic_count(), 1u);  // the group is not closed
}

}  // namespace
}  // namespace quorlix
