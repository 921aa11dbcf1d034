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
  }
}

inline LexOptions dtx() { return LexOptions{false, true}; }

}  // namespace quorlix::test
