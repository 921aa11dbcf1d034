// Runs the grammar on a text for tests: the lexer, then the grammar on a state
// of its own (so that tests can choose how retroactive starts are inserted),
// then the tree builder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/alloc.h"
#include "base/text.h"
#include "parser/grammar.h"
#include "parser/lexer.h"
#include "parser/parse_pass.h"
#include "parser/parser_state.h"
#include "support/tree_notation.h"

namespace quorlix::test {

using parser::ParseEvent;
using parser::Token;
using syntax::SyntaxKind;

// Parses a text once and keeps the events, errors and tree, so that tests can compare two parses
// of it under different settings. run_grammar lexes the text and passes the tokens to
// run_grammar_on, which a test calls directly when it needs the tokens to check events against.
// The settings go onto the parser state before it is prepared and run.
struct LexOptions {
  // Tests fill this struct by position, as in `{false, dtx}`, so swapping the two flags would
  // silently change what they lex.
  bool at_letter = false;
  bool dtx = false;
};

inline std::vector<Token> test_lex(std::string_view text, LexOptions options = {},
                                   const parser::VerbatimDefinitions& definitions = {}) {
  base::Vec<Token> tokens = parser::lex(text, definitions, options.at_letter, options.dtx);
  return std::vector<Token>(tokens.begin(), tokens.end());
}

// Equal step lists, field by field.
inline bool same_events(const std::vector<ParseEvent>& a, const std::vector<ParseEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A field added to ParseEvent must be added here too, or differences in it go unnoticed.
    if (a[i].tag != b[i].tag || a[i].kind != b[i].kind || a[i].token != b[i].token ||
        a[i].start != b[i].start || a[i].end != b[i].end) {
      return false;
    }
  }
  return true;
}

struct ErrorView {
  // An owned copy, so the message does not depend on the parser state, which is gone before the
  // run is returned.
  std::string message;
  std::uint32_t start;
  std::uint32_t end;
  friend bool operator==(const ErrorView&, const ErrorView&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ErrorView& e) {
  return os << '"' << e.message << "\" " << e.start << ".." << e.end;
}

struct GrammarRun {
  std::vector<ParseEvent> events;  // tombstones dropped
  std::vector<ErrorView> errors;
  base::GreenRoot root;
  std::string tree;
};

inline GrammarRun run_grammar_on(std::string_view text, std::span<const Token> tokens,
                                 const parser::VerbatimDefinitions& definitions,
                                 bool literal_insertion = false, bool render_tree = true,
                                 parser::LookaheadMode lookahead = parser::LookaheadMode::Adaptive) {
  GrammarRun run;
  // Declared outside the block because the state is destroyed at its end.
  base::Vec<ParseEvent> events;
  {
    parser::ParserState state(tokens, definitions);
    state.literal_insertion = literal_insertion;
    state.index.mode = lookahead;
    parser::prepare_parser_state(state);
    parser::parse_content(state, parser::ContentMode::Document);
    for (const auto& e : state.errors) {
      run.errors.push_back(ErrorView{std::string(e.message), e.start, e.end});
    }
    events = std::move(state.events);
  }
  // Only the copy for comparison is filtered; build_tree gets the full list.
  for (const ParseEvent& e : events) {
    if (e.tag != parser::EventTag::Tombstone) run.events.push_back(e);
  }
  run.root = parser::build_tree(text, tokens, events);
  // The deep-nesting test turns this off and reads the text from `root`; `tree` then stays empty.
  if (render_tree) run.tree = render(run.root);
  return run;
}

inline GrammarRun run_grammar(std::string_view text, LexOptions options = {},
                              bool literal_insertion = false, bool render_tree = true,
                              parser::LookaheadMode lookahead = parser::LookaheadMode::Adaptive) {
  std::vector<Token> tokens = test_lex(text, options);
  parser::VerbatimDefinitions definitions;
  return run_grammar_on(text, tokens, definitions, literal_insertion, render_tree, lookahead);
}

}  // namespace quorlix::test
