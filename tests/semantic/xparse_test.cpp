#include "semantic/define/xparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlix::semantic::define {
namespace {

using signature::ArgSpec;

// {required, bracketed}; content is always opaque.
constexpr ArgSpec M{true, false};
constexpr ArgSpec O{false, true};
constexpr ArgSpec R{true, true};
constexpr ArgSpec D{false, false};

TEST(ParseXparseSpec, FollowsTheLetterTable) {
  struct Case {
    std::string spec;
    std::vector<ArgSpec> expected;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"\xE3\x80\x80\xC2\xA0", {}},  // ideographic and no-break space
      {"m m", {M, M}},
      {"mm", {M, M}},
      {"+m", {M}},
      {"!o", {O}},
      {"+!+ m", {M}},
      {">{\\SplitList{;}}m", {M}},
      {">{\\a}>{\\b} +m", {M}},
      {">\\x m", {}},  // a processor that is no group skips nothing: `\` ends the list
      {"O{a{b}c} m", {O, M}},
      {"O{x}", {O}},
      {"O m", {O, M}},
      {"r[]", {R}},
      {"r{}", {M}},
      {"r()", {}},
      {"d()", {}},
      {"d()m", {M}},
      {"d[]", {O}},
      {"d{}", {D}},
      {"R{}{x}", {M}},
      {"R[]{x} m", {R, M}},
      {"D[]{x} m", {O, M}},
      {"D(){x} m", {M}},
      {"r [ ] m", {R, M}},  // white space before each delimiter token
      {"r[", {}},
      {"r", {}},
      {"r\\{\\}m", {M}},                     // control symbols never form a kept pair
      {"r\xEF\xBC\xBB\xEF\xBC\xBD m", {M}},  // full-width brackets are not `[` `]`
      {"s o m", {O, M}},
      {"t+ m", {M}},
      {"t\\foo m", {M}},
      {"v m", {M}},
      {"e{^_} m", {M}},
      {"E{^_}{{a}{b}} m", {M}},
      {"m b", {M}},
      {"m g", {M}},
      {"m l m", {M}},
      {"m \xC3\xA9 m", {M}},  // a letter outside the table ends the list
      {"O{\\{} m", {O}},      // the escaped brace still counts
      {"O{", {O}},
      {"m}m", {M}},
  };
  for (const Case& c : cases) {
    base::Vec<ArgSpec> got = parse_xparse_spec(c.spec);
    EXPECT_EQ(std::vector<ArgSpec>(got.begin(), got.end()), c.expected) << '"' << c.spec << '"';
    for (const ArgSpec& a : got) EXPECT_EQ(a.content, signature::ArgContent::Opaque);
  }
}

TEST(NextArgSpecToken, ReadsCharactersAndControlSequences) {
  const std::string spec = " [\\foo1\\{\xC3\xA9\\\xC3\xA9 ]\\";
  std::vector<std::string> tokens;
  std::vector<std::size_t> positions;
  std::size_t pos = 0;
  while (auto token = next_arg_spec_token(spec, pos)) {
    tokens.emplace_back(*token);
    positions.push_back(pos);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"[", "\\foo", "1", "\\{", "\xC3\xA9", "\\\xC3\xA9",
                                              "]", "\\"}));
  EXPECT_EQ(positions, (std::vector<std::size_t>{2, 6, 7, 9, 11, 14, 16, 17}));
  EXPECT_EQ(pos, spec.size());
  std::size_t blank = 0;
  EXPECT_FALSE(next_arg_spec_token("  ", blank));
  EXPECT_EQ(blank, 2u);
}

TEST(NextArgSpecToken, TruncatedCharacterStaysInsideTheText) {
  const std::string spec = "\\\xE2\x82";  // a three-byte sequence cut short
  std::size_t pos = 0;
  auto token = next_arg_spec_token(spec, pos);
  ASSERT_TRUE(token);
  EXPECT_EQ(std::string(*token), spec);
  EXPECT_EQ(pos, spec.size());
  EXPECT_TRUE(parse_xparse_spec("m\xF0").size() == 1);
}

}  // namespace
}  // namespace quorlix::semantic::define
