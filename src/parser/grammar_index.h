// Answers to the grammar's long look-aheads without rescanning.
//
// Every look-ahead of the grammar is a forward scan from a position. Most end
// after a few tokens, but hostile texts make them run far from position after
// position: a thousand unclosed `\foo[`, `\(` or `\left` in one paragraph, a
// thousand `\begin` inside one brace group, a long run of comment lines. So
// the plain scans of each look-ahead kind run only while their cost stays
// below about twice the token count; past that, that kind answers from a
// table built once, in one backward pass over the tokens. The budgets are
// kept apart so that a text where one kind runs long does not pay for the
// tables of the others. The tables depend on the tokens alone (the state a
// look-ahead also reads, `in_code`, `region_end` and the unbalanced braces,
// is applied when a table is consulted), so they give the answers of the
// plain scans exactly; the plain form stays selectable for the tests that
// compare the two on random texts.
#pragma once

#include <cstdint>
#include <optional>

#include "base/alloc.h"

namespace quorlix::parser {

enum class LookaheadMode : std::uint8_t {
  Adaptive = 0,  // plain scans until they have cost enough, then the tables
  Plain = 1,     // always the plain scans (the reference)
  Tables = 2,    // the tables from the first look-ahead on
};

// The blank lines and comments of the trivia run scanned last, for every
// start inside it: a paragraph looks at the run again at each of its tokens.
struct TriviaRunMemo {
  std::uint32_t begin = 0;  // the memo answers for starts in [begin, end)
  std::uint32_t end = 0;    // the follower of the run, or the token count
  // For each blank-line rule (0 content, 1 bracket): the last line end that
  // completes a blank line, and the line end before it that it pairs with;
  // kNone when no blank line completes from `begin`.
  std::uint32_t last_blank[2] = {};
  std::uint32_t last_blank_first[2] = {};
  base::Vec<std::uint32_t> whole_line_comments;  // in order
  std::size_t hint = 0;  // where the last answer was found in that list
};

// The tables of one code block of a documented source: there the braces
// that the block leaves unbalanced are plain tokens, so braces match within
// the block alone. Indices are relative to `begin`.
struct RegionTables {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;  // 0: not built
  base::Vec<std::uint32_t> match;
  base::Vec<std::uint32_t> bracket;     // the `]` look-ahead of code blocks
  base::Vec<std::uint32_t> next_blank;  // line ends with only blanks since the last one
  base::Vec<std::uint32_t> level_blank;
  base::Vec<std::uint32_t> closer[4];
};

// The look-ahead kinds with a budget of their own.
enum class Lookahead : std::uint8_t {
  TextBracket = 0,
  MathBracket = 1,
  RegionBracket = 2,
  Escape = 3,
  MathCloser = 4,
  Left = 5,
};
inline constexpr std::size_t kLookaheadKinds = 6;

struct LookaheadIndex {
  static constexpr std::uint32_t kNone = UINT32_MAX;

  LookaheadMode mode = LookaheadMode::Adaptive;
  // Per kind: tokens its plain scans have looked at, and whether they have
  // cost enough to answer from the tables.
  std::uint64_t plain_steps[kLookaheadKinds] = {};
  bool tables[kLookaheadKinds] = {};

  // 0 unknown, 1 the text has no documentation line, 2 `doc_lines` is built.
  static constexpr std::uint8_t kNoDocLines = 1;
  std::uint8_t doc_state = 0;
  base::Vec<std::uint8_t> facts;  // per token: the Fact bits below (empty until needed)
  base::Vec<std::uint32_t> match;  // `{` to its `}` (every brace counts), else kNone

  // Tables, each with one entry per token and one for the end, built on first
  // use. Positions carry the answer in their top bit where a table has one.
  base::Vec<std::uint32_t> next_blank;     // next line end that completes a blank line
  base::Vec<std::uint32_t> next_env_text;  // next real `\begin`/`\end` off expl3 code lines
  base::Vec<std::uint32_t> next_env_any;   // next real `\begin`/`\end`
  base::Vec<std::uint32_t> bracket_text;   // the `]` look-ahead in text, braces and brackets only
  base::Vec<std::uint32_t> bracket_math;   // the same in math
  base::Vec<std::uint32_t> escape;         // the split-environment look-ahead
  base::Vec<std::uint32_t> env_drop;       // first real `\end` that closes more than it opened
  base::Vec<std::uint32_t> level_blank;    // next blank line at the same brace level
  base::Vec<std::uint32_t> closer[4];      // next math closer at the same brace level
  // For blank lines inside counted environments: the brace depth and the
  // environment count before each token, and a minimum tree over the blank
  // lines keyed by (depth, count).
  base::Vec<std::int32_t> brace_depth;
  base::Vec<std::int32_t> env_count;
  base::Vec<std::uint64_t> blank_tree;
  std::size_t blank_leaves = 0;
  base::Vec<std::uint32_t> left_outer;     // the `\left` look-ahead with an empty stack
  base::Vec<std::uint32_t> left_inner;     // ... inside a nested `\left` or environment

  // The first token of the code block being parsed, set by the grammar
  // beside `region_end`, and the tables of the last block that needed them.
  std::uint32_t region_begin = 0;
  RegionTables region;

  TriviaRunMemo run;

  // The control words that may be `\begin` or `\end`, as a search of the
  // text found them: none in [env_word_from, env_word_to).
  std::uint32_t env_word_from = 0;
  std::uint32_t env_word_to = 0;
  // 0 unknown, 1 the tokens lie in one text in order, as the lexer leaves
  // them, 2 they do not and the search is not used.
  std::uint8_t env_word_text = 0;
  const char* env_word_readable = nullptr;  // the end of that text

  // The last answer of `has_literal_name_group`.
  std::uint32_t literal_at = kNone;
  bool literal_answer = false;
};

}  // namespace quorlix::parser
