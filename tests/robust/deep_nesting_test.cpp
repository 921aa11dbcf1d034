// Texts nested 100,000 levels deep in every construct that nests, through
// the whole C road: parse, flatten, completion at the innermost point and at
// the end. Each runs on a thread with an 8 MiB stack, the budget a host
// thread may be assumed to have; recursion on the depth would exhaust it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <span>
#include <string>

#include "quorlix.h"
#include "support/node_records.h"
#include "support/utf16.h"
#include "support/stack.h"

namespace {

constexpr std::size_t kDepth = 100000;

using quorlix::test::run_with_stack;

std::string nested(std::string_view head, std::string_view open, std::string_view inner,
                   std::string_view close, std::string_view tail) {
  std::string s(head);
  for (std::size_t i = 0; i < kDepth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < kDepth; ++i) s += close;
  s += tail;
  return s;
}

struct Case {
  const char* name;
  std::string text;
  std::size_t cursor;  // byte offset of the innermost point (all ASCII)
};

std::vector<Case> cases() {
  auto make = [](const char* name, std::string_view head, std::string_view open,
                 std::string_view inner, std::string_view close, std::string_view tail) {
    std::string text = nested(head, open, inner, close, tail);
    return Case{name, text, head.size() + kDepth * open.size()};
  };
  return {
      make("brace groups", "", "{", "x", "}", ""),
      make("unclosed brace groups", "", "{", "x", "", ""),
      make("optional arguments", "", "\\foo[", "x", "]", ""),
      make("required arguments", "", "\\foo{", "\\sec", "}", ""),
      make("environments", "", "\\begin{a}", "\\begin{", "\\end{a}", ""),
      make("unclosed environments", "", "\\begin{itemize}\\item ", "x", "", ""),
      make("math groups", "$", "{", "x^", "}", "$"),
      make("left and right", "$", "\\left(", "x", "\\right)", "$"),
      make("scripts", "$", "x^{", "y", "}", "$"),
      make("inline math in text in math", "", "$\\text{", "x", "}$", ""),
  };
}

TEST(DeepNesting, ParsesFlattensAndCompletesOnAnEightMiBStack) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint16_t> units = quorlix::test::to_utf16(c.text);
    run_with_stack(8u << 20, [&] {
      QuorlixTree* tree = nullptr;
      ASSERT_EQ(quorlix_parse_utf16(units.data(), units.size(), &tree), QUORLIX_OK);
      std::uint32_t count = 0;
      const QuorlixNode* nodes = quorlix_tree_nodes(tree, &count);
      EXPECT_EQ(quorlix::test::check_node_records({nodes, count}, units), "");
      for (std::size_t cursor : {c.cursor, c.text.size()}) {
        QuorlixCompletion* completion = nullptr;
        ASSERT_EQ(quorlix_tree_complete(tree, static_cast<std::uint32_t>(cursor), &completion), QUORLIX_OK);
        quorlix_completion_free(completion);
      }
      quorlix_tree_free(tree);
    });
  }
}

}  // namespace
