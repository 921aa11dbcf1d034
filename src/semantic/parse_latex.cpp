#include "semantic/parse_latex.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "semantic/define/backslashes.h"
#include "semantic/define/document_signatures.h"
#include "semantic/define/text_marks.h"
#include "semantic/define/verbatim_definitions.h"
#include "semantic/define/verbatim_filter.h"
#include "semantic/define/verbatim_use.h"
#include "signature/signature.h"

namespace quorlix::semantic {
namespace {

// What a definition needs somewhere in the text before the first tree can
// yield verbatim definitions: a body that changes character codes holds one
// of the markers of verbatim-like bodies, and a redefined built-in verbatim
// command is written with its name after a backslash. The defined names and
// bodies are slices of the text, so a text in which no backslash is followed
// by one of these yields none, and its tree need not be walked.
struct VerbatimClues {
  base::Vec<base::String> names;
  // The names by their first byte: a backslash is followed by a letter that
  // begins a few names at most.
  std::array<base::Vec<std::uint16_t>, 256> by_first;
  // Their first two bytes (the first alone for a name of one byte).
  define::BytePairs pairs;
};

constexpr std::string_view kCatcode = "catcode";

const VerbatimClues& verbatim_clues() {
  static const VerbatimClues clues = [] {
    VerbatimClues c;
    auto add = [&c](std::string_view name) {
      if (name.empty()) return;
      c.by_first[static_cast<unsigned char>(name[0])].push_back(
          static_cast<std::uint16_t>(c.names.size()));
      c.names.push_back(base::to_string(name));
      c.pairs.add(name);
    };
    for (const auto& [name, signature] : signature::builtin_signatures().commands) {
      if (signature.verbatim) add(name);
    }
    for (std::string_view marker : {"@makeother", "@sanitize", "dospecials"}) add(marker);
    add(kCatcode);  // a marker only together with "12"
    return c;
  }();
  return clues;
}

bool has_verbatim_clue(std::string_view text) {
  const VerbatimClues& clues = verbatim_clues();
  const char* const end = text.data() + text.size();
  int has_twelve = -1;  // looked up once, when "\catcode" is found
  return !define::for_each_backslash_while(text, [&](std::uint32_t at) {
    const char* p = text.data() + at + 1;
    if (p == end) return true;
    // The pairs turn away what the names below would; a name ending the
    // text is left to them.
    if (p + 1 < end && !clues.pairs.has(p)) return true;
    const base::Vec<std::uint16_t>& candidates = clues.by_first[static_cast<unsigned char>(*p)];
    if (candidates.empty()) return true;
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    for (std::uint16_t k : candidates) {
      const base::String& name = clues.names[k];
      if (name.size() > 1 && (rest.size() < 2 || rest[1] != name[1])) continue;
      if (!rest.starts_with(name)) continue;
      if (name != kCatcode) return false;
      if (has_twelve < 0) has_twelve = text.find("12") != std::string_view::npos ? 1 : 0;
      if (has_twelve == 1) return false;
    }
    return true;
  });
}

// From this many nodes and token steps on, the C interface gives a handle
// its tree with the parse.
constexpr std::size_t kLargeTreeSteps = std::size_t{1} << 16;
// The runs around a text's definers are written on their own while they
// hold at most this share of its steps (one in so many); past it the whole
// tree costs less to write, and a large text's handle keeps it.
constexpr std::size_t kLargeSpanShare = 8;
constexpr std::size_t kSmallSpanShare = 3;

}  // namespace

bool text_may_hold_verbatim_definitions(std::string_view text) {
  return define::may_hold_definitions(text) && has_verbatim_clue(text);
}

ParsedDocument parse_latex(std::string_view text) {
  return parse_latex_with_options(text, false, false);
}

ParsedDocument parse_latex_with_options(std::string_view text, bool at_letter, bool dtx) {
  return parse_latex_traced(text, at_letter, dtx).document;
}

TracedParse parse_latex_traced(std::string_view text, bool at_letter, bool dtx) {
  TracedParse traced;
  const parser::VerbatimDefinitions none;
  // Most texts define nothing; they are spared the walk of their tree, and
  // the first pass's tokens turn away most of the others.
  if (!text_may_hold_verbatim_definitions(text)) {
    traced.document = parser::parse_pass(text, none, at_letter, dtx);
    return traced;
  }
  base::Vec<parser::Token> tokens;
  traced.document = parser::parse_pass(text, none, at_letter, dtx, tokens);
  // One look at the text's backslashes serves the token test and the search.
  const define::TextMarks marks = define::text_marks(text);
  if (!define::tokens_may_hold_verbatim_definitions(tokens, marks)) return traced;
  parser::VerbatimDefinitions definitions;
  {
    base::TreeView view(traced.document.root);
    definitions = define::verbatim_definitions(view.root(), marks);
  }
  if (definitions.empty()) return traced;
  // The result is the second pass's from here on; it is run only when the
  // definitions act somewhere in the text, as otherwise it would repeat the
  // first. Never a third pass, even when the second tree would give other
  // definitions; the first pass's errors go with its tree.
  traced.passes = 2;
  if (define::verbatim_definitions_used(text, tokens, definitions, &marks)) {
    tokens = base::Vec<parser::Token>();
    traced.document = parser::parse_pass(text, definitions, at_letter, dtx);
    traced.passes_run = 2;
  }
  return traced;
}

ParsedSteps parse_latex_steps(std::string_view text) {
  ParsedSteps parsed;
  const parser::VerbatimDefinitions none;
  parsed.steps = parser::parse_pass_steps(text, none, false, false);
  // As in parse_latex_traced: the text, then the first pass's tokens.
  if (!text_may_hold_verbatim_definitions(text)) return parsed;
  const define::TextMarks marks = define::text_marks(text);
  if (!define::tokens_may_hold_verbatim_definitions(parsed.steps.tokens, marks)) return parsed;
  // The definitions are read off the steps, with a tree written only around
  // the definers, where those runs are a small part of the text; else the
  // whole first tree is written and searched. A large text's handle gets
  // its tree with the parse, and most texts with definers keep their first
  // pass, so a large text keeps that tree. Both give the same definitions.
  const bool large = parsed.steps.nodes + parsed.steps.token_steps >= kLargeTreeSteps;
  const std::size_t span_limit = parsed.steps.events.size() / (large ? kLargeSpanShare : kSmallSpanShare);
  base::GreenRoot first_tree;
  const parser::VerbatimDefinitions definitions =
      define::verbatim_definitions(text, parsed.steps, marks, span_limit, first_tree);
  if (!large) first_tree = base::GreenRoot();
  // As in parse_latex_traced: the second pass only where the definitions
  // act, never a third.
  if (!definitions.empty()) {
    parsed.passes = 2;
    if (define::verbatim_definitions_used(text, parsed.steps.tokens, definitions, &marks)) {
      first_tree = base::GreenRoot();
      parsed.steps = parser::PassSteps();
      parsed.steps = parser::parse_pass_steps(text, definitions, false, false);
      parsed.passes_run = 2;
      return parsed;
    }
  }
  parsed.first_tree = std::move(first_tree);
  return parsed;
}

parser::VerbatimDefinitions collect_verbatim_definitions(base::SyntaxNode root) {
  return define::verbatim_definitions(root);
}

}  // namespace quorlix::semantic
