// Token lists in the tests' notation: `ControlWord"\foo" Whitespace" "`, the
// kind's name and the token's text (`\n`, `\r`, `\t` and `\"` escaped as in
// the tree notation).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser/lexer.h"
#include "support/tree_notation.h"

namespace quorlix::parser::test_support {

struct Options {
  bool at_letter = false;
  bool dtx = false;
};

inline std::string render_tokens(const base::Vec<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += syntax::syntax_kind_name(t.kind);
    out += '"';
    out += test::escape_token_text(t.text);
    out += '"';
  }
  return out;
}

// Lexes and renders; the tokens must join to the text and none may be empty.
inline std::string lex_text(std::string_view text, Options options = {},
                            const VerbatimDefinitions& definitions = {}) {
  base::Vec<Token> tokens = lex(text, definitions, options.at_letter, options.dtx);
  std::string joined;
  for (const Token& t : tokens) {
    EXPECT_FALSE(t.text.empty()) << "empty token in " << test::escape_token_text(text);
    joined += t.text;
  }
  EXPECT_EQ(joined, text) << "tokens do not join to the text";
  return render_tokens(tokens);
}

struct LexCase {
  std::string_view text;
  std::string_view tokens;
};

}  // namespace quorlix::parser::test_support
