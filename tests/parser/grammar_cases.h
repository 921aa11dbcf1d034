// A table row of the grammar tests: a text, its tree and its errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/grammar_test_support.h"

namespace quorlix::test {

struct GrammarCase {
  const char* input;
  const char* tree;  // without the Root( ) around it
  std::vector<ErrorView> errors = {};
  LexOptions options = {};
};

inline void check_cases(const std::vector<GrammarCase>& cases) {
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.input);
    GrammarRun run = run_grammar(c.input, c.options);
    EXPECT_EQ(run.tree, std::string("Root(") + c.tree + ")");
    EXPECT_EQ(run.errors, c.errors);
    // The parse pass runs the same grammar.
    parser::VerbatimDefinitions definitions;
    ParsedDocument document =
        parser::parse_pass(c.input, definitions, c.options.at_letter, c.options.dtx);
    EXPECT_EQ(render(document.root), run.tree);
    std::vector<ErrorView> errors;
    for (const auto& e : document.errors) errors.push_back({std::string(e.message), e.start, e.end});
    EXPECT_EQ(errors, run.errors);
  }
}

inline LexOptions dtx() { return LexOptions{false, true}; }

}  // namespace quorlix::test
