// The BibTeX side on any bytes, broken UTF-8 included (a host may hand them
// over), and on the same bytes repaired to UTF-8: the tokens tile the input
// and have the form of their kind; the tree is lossless and well nested,
// every error lies inside the text and carries one of the grammar's
// messages; the model agrees with the text and with a slow recomputation of
// duplicates, definitions and the cite-name list; a second parse gives an
// equal model (nothing hangs on hash order).
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bib/bib_support.h"
#include "bib/grammar.h"
#include "bib/lexer.h"
#include "bib/semantic.h"
#include "fuzz_support.h"

namespace {

using quorlix::bib::BibSyntaxKind;
using quorlix::bib::BibToken;
using quorlix::fuzz::require;

// Each input goes through check_text as raw bytes and, if repair changed it, again as repaired
// text. check_text takes the stages in order: tokens straight from the lexer, then the parsed tree
// and its errors, then the model built from that tree, and last the model of a fresh parse. The
// first rule that fails prints its message and aborts, so a later stage sees only text whose
// earlier stages held. Nothing but constant tables outlives an input.
bool only(std::string_view s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string_view::npos;
}

// The bytes that end a word. The count must grow with the literal: if it is too small, the last
// stops are silently left out.
constexpr std::string_view kStops = std::string_view("\t\n\r \"#(),=@{}", 13);

void check_tokens(std::string_view text) {
  auto tokens = quorlix::bib::lex_bib(text);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const BibToken& t = tokens[i];
    std::string_view s = t.text();
    require(!s.empty(), "an empty token");
    // Addresses are compared, not contents, so a token that points at an equal piece of text
    // elsewhere fails. In `@a=` the tokens must start at offsets 0, 1 and 2.
    require(t.data == text.data() + pos, "a token that does not start where the last ended");
    switch (t.kind) {
      case BibSyntaxKind::At: require(s == "@", "At is @"); break;
      case BibSyntaxKind::LBrace: require(s == "{", "LBrace is {"); break;
      case BibSyntaxKind::RBrace: require(s == "}", "RBrace is }"); break;
      case BibSyntaxKind::LParen: require(s == "(", "LParen is ("); break;
      case BibSyntaxKind::RParen: require(s == ")", "RParen is )"); break;
      case BibSyntaxKind::Comma: require(s == ",", "Comma is ,"); break;
      case BibSyntaxKind::Equals: require(s == "=", "Equals is ="); break;
      case BibSyntaxKind::Hash: require(s == "#", "Hash is #"); break;
      case BibSyntaxKind::Quote: require(s == "\"", "Quote is \""); break;
      case BibSyntaxKind::Whitespace:
        require(only(s, " \t"), "white space is spaces and TABs");
        require(i + 1 == tokens.size() || tokens[i + 1].kind != BibSyntaxKind::Whitespace,
                "two white space tokens in a row");
        break;
      case BibSyntaxKind::Newline:
        require(s == "\n" || s == "\r" || s == "\r\n", "a line end is LF, CR or CR LF");
        // In CR LF a token holding only the CR fails, as the next byte is LF. The bound test lets
        // a CR at the very end of the text pass.
        require(!(s == "\r" && pos + 1 < text.size() && text[pos + 1] == '\n'), "a CR LF split in two");
        break;
      case BibSyntaxKind::Word:
      case BibSyntaxKind::Integer:
        require(s.find_first_of(kStops) == std::string_view::npos, "a word holding a stop byte");
        // Comparing the two booleans checks both directions: `12` must be an Integer and `12a`
        // must be a Word.
        require(only(s, "0123456789") == (t.kind == BibSyntaxKind::Integer),
                "an integer that is not all digits, or a word that is");
        // A word must run as far as it can. In `ab=` the word `a` fails, because `b` is not a stop
        // byte.
        require(pos + s.size() == text.size() || kStops.find(text[pos + s.size()]) != std::string_view::npos,
                "a word that stops before a stop byte");
        break;
      default:
        quorlix::fuzz::fail("a token of a node kind or a reserved kind");
    }
    pos += s.size();
  }
  // The loop proves there are no gaps; this proves the end is reached. Empty text passes with no
  // tokens.
  require(pos == text.size(), "the tokens stop before the end of the text");
}

// Messages are matched in full, so one added or reworded in the grammar has to be changed here
// too, or inputs that trigger it abort.
bool known_message(std::string_view m) {
  static const std::set<std::string_view> kMessages = {
      "expected an entry type after `@`", "expected `{` or `(` after the entry type",
      "expected `name = value` in @string", "unterminated @comment", "unterminated entry",
      "expected `,` between fields", "expected a field name", "expected `=` after the field name",
      "expected a value", "unterminated `\"`", "unterminated `{`", "expected the closing delimiter"};
  return kMessages.count(m) != 0;
}

quorlix::bib::semantic::Model model_of(const quorlix::bib::ParsedBibDocument& doc) {
  quorlix::base::TreeView view(doc.root);
  return quorlix::bib::semantic::bib_semantic_model(view.root());
}

void check_model(const quorlix::bib::semantic::Model& m) {
  using quorlix::bib::semantic::lowercase_name;
  // Duplicates: an earlier key equal after lowercasing.
  for (std::size_t i = 0; i < m.entries.size(); ++i) {
    bool earlier = false;
    // Only keys before entry i count, so a first occurrence is not flagged: keys `A`, `b`, `a`
    // must give false, false, true.
    for (std::size_t j = 0; j < i && !earlier; ++j) {
      earlier = lowercase_name(m.entries[j].key) == lowercase_name(m.entries[i].key);
    }
    require(m.entries[i].duplicate == earlier, "a duplicate flag that disagrees with the keys before it");
  }
  std::set<std::string> defined{"jan", "feb", "mar", "apr", "may", "jun",
                                "jul", "aug", "sep", "oct", "nov", "dec"};
  // Definitions are all gathered before any reference is judged, so a reference may precede its
  // @string and still count as defined. The month names count without one.
  for (const auto& d : m.strings) {
    require(d.name == lowercase_name(d.name), "a definition name that is not lowercased");
    defined.insert(std::string(d.name.view()));
  }
  for (const auto& r : m.string_refs) {
    require(r.name == lowercase_name(r.name), "a reference name that is not lowercased");
    require(r.defined == (defined.count(std::string(r.name.view())) != 0), "a wrong defined flag");
  }
  // This set compares exact bytes, unlike the duplicate check: `Key` and `key` remain two names,
  // while an exact repeat collapses into one.
  std::set<std::string> keys;
  for (const auto& e : m.entries) keys.insert(std::string(e.key.view()));
  auto names = quorlix::bib::semantic::cite_names(m);
  require(names.size() == keys.size(), "the cite-name list is not the set of keys");
  std::size_t k = 0;
  // The size check above must come first, since it keeps names[k++] in range. The set iterates in
  // ascending order, so this loop checks membership and order together.
  for (const std::string& key : keys) require(names[k++].view() == key, "the cite-name list is not sorted");
}

void check_text(std::string_view text) {
  check_tokens(text);
  quorlix::bib::ParsedBibDocument doc = quorlix::bib::parse_bib(text);
  std::string fault = quorlix::test::check_bib_document(text, doc);
  if (!fault.empty()) quorlix::fuzz::fail(fault);
  for (const quorlix::ParseError& e : doc.errors) require(known_message(e.message), "an unknown message");
  quorlix::bib::semantic::Model model = model_of(doc);
  fault = quorlix::test::check_bib_model(text, model);
  if (!fault.empty()) quorlix::fuzz::fail(fault);
  check_model(model);
  // The second document is a temporary that lives until this whole statement ends, so it is still
  // there during the comparison.
  require(quorlix::bib::semantic::bib_model_equal(model, model_of(quorlix::bib::parse_bib(text))),
          "a second parse gives another model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_text(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string repaired = quorlix::fuzz::repaired_utf8(data, size);
  // Repair turns each ill-formed byte into two bytes (a lone 0xFF becomes 0xC3 0xBF), so equal
  // sizes mean nothing changed and a second run would repeat the first.
  if (repaired.size() != size) check_text(repaired);
  return 0;
}
