// Shared pieces of the grammar: the peek guard, event helpers, the look-ahead
// rules every part of the grammar uses, and the entry points the command,
// environment and math parsers offer one another.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "parser/grammar.h"
#include "parser/parser_state.h"
#include "signature/signature.h"
#include "syntax/kind.h"

namespace quorlix::parser {

// Looks at one position without progress before the parse is declared stuck.
inline constexpr std::uint32_t PEEK_LIMIT = 15'000'000;

// Constructs (groups, environments, math) nested deeper than this are parsed
// flat: the node is made, but its contents become plain tokens. TeX itself
// gives up at 255 grouping levels, so real documents never get here.
inline constexpr std::uint32_t NESTING_LIMIT = 256;

inline constexpr std::uint32_t kNoIndex = UINT32_MAX;

enum class ArgumentMode : std::uint8_t { Normal = 0, Adjacent = 1, NoOptional = 2 };

// ---------------------------------------------------------------- basics

[[noreturn]] void peek_limit_exceeded(std::uint32_t pos) noexcept;

// Every look at the current token goes through here: a loop that stops
// advancing trips the guard instead of spinning forever.
inline void peek(ParserState& s) {
  if (s.pos != s.peek_pos) {
    s.peek_pos = s.pos;
    s.peek_count = 1;
    return;
  }
  if (s.peek_count >= PEEK_LIMIT) [[unlikely]]
    peek_limit_exceeded(s.pos);
  ++s.peek_count;
}

inline bool at_eof(const ParserState& s) { return s.pos >= s.token_count(); }
inline SyntaxKind kind_at(const ParserState& s, std::uint32_t i) { return s.tokens[i].kind; }
inline std::string_view text_at(const ParserState& s, std::uint32_t i) { return s.tokens[i].text(); }
// `syntax::is_trivia` as one test of a mask: the grammar asks it of nearly
// every token, and a single branch is easier to predict than a switch's.
inline bool is_trivia_at(const ParserState& s, std::uint32_t i) {
  constexpr std::uint32_t kTrivia =
      1u << syntax::raw(SyntaxKind::Comment) | 1u << syntax::raw(SyntaxKind::Whitespace) |
      1u << syntax::raw(SyntaxKind::Newline) | 1u << syntax::raw(SyntaxKind::DtxPercent) |
      1u << syntax::raw(SyntaxKind::DtxGuard);
  static_assert(syntax::raw(SyntaxKind::DtxGuard) < 32);
  const std::uint32_t k = syntax::raw(s.tokens[i].kind);
  return k < 32 && ((kTrivia >> k) & 1u) != 0;
}
// A text equal to a literal: with the length known at compile time the
// comparison is a few loads, not a call.
template <std::size_t N>
inline bool text_is(std::string_view text, const char (&literal)[N]) noexcept {
  return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

template <std::size_t N>
inline bool is_word_at(const ParserState& s, std::uint32_t i, SyntaxKind kind,
                       const char (&text)[N]) {
  return i < s.token_count() && s.tokens[i].kind == kind && text_is(s.tokens[i].text(), text);
}
inline bool is_word_at(const ParserState& s, std::uint32_t i, SyntaxKind kind,
                       std::string_view text) {
  return i < s.token_count() && s.tokens[i].kind == kind && s.tokens[i].text() == text;
}
inline bool is_unbalanced(const ParserState& s, std::uint32_t i) {
  // The set is empty outside the code blocks of documented sources.
  return !s.unbalanced_braces.empty() && base::contains(s.unbalanced_braces, i);
}
inline std::uint32_t region_limit(const ParserState& s) {
  return s.region_end && *s.region_end < s.token_count() ? *s.region_end : s.token_count();
}

// ---------------------------------------------------------------- events

// The grammar's output goes either to the tree builder, as it parses, or to
// the event list that `build_tree` replays (the tests compare the two and
// check the list itself). The steps are the same either way: a retroactive
// start is a checkpoint of the builder or a reserved slot of the list.

[[noreturn]] void output_fault(const char* what) noexcept;

// Appends a step when the cursor is not in use (a test driving a parser
// directly) or its room is full: it grows the room then. The step comes as
// its fields, so that no copy of it is made on the fast path.
void append_step_slow(ParserState& s, EventTag tag, SyntaxKind kind, std::uint32_t token,
                      std::uint32_t start, std::uint32_t end);

// One step through the cursor; the builder's steps come here too, where
// the cursor is null.
inline bool write_step(ParserState& s, EventTag tag, SyntaxKind kind, std::uint32_t token = 0,
                       std::uint32_t start = 0, std::uint32_t end = 0) {
  ParseEvent* e = s.step_end;
  if (e == s.step_limit) [[unlikely]]
    return false;
  *e = ParseEvent{tag, kind, token, start, end};
  s.step_end = e + 1;
  return true;
}

inline void emit_start(ParserState& s, SyntaxKind kind) {
  if (write_step(s, EventTag::Start, kind)) [[likely]]
    return;
  if (s.builder != nullptr) {
    s.builder->start_node(syntax::raw(kind));
    return;
  }
  append_step_slow(s, EventTag::Start, kind, 0, 0, 0);
}
inline void emit_finish(ParserState& s) {
  if (write_step(s, EventTag::Finish, SyntaxKind::Root)) [[likely]] {
    ++s.finish_steps;
    return;
  }
  if (s.builder != nullptr) {
    // The Root node is the builder's bottom frame.
    if (s.builder->open_nodes() <= 1) [[unlikely]]
      output_fault("finish event without an open node");
    s.builder->finish_node();
    return;
  }
  append_step_slow(s, EventTag::Finish, SyntaxKind::Root, 0, 0, 0);
  ++s.finish_steps;
}
inline void emit_token(ParserState& s, std::uint32_t index) {
  if (write_step(s, EventTag::Token, SyntaxKind::Root, index)) [[likely]]
    return;
  if (s.builder != nullptr) {
    if (index >= s.token_count()) [[unlikely]]
      output_fault("token event past the last token");
    const Token& t = s.tokens[index];
    s.builder->token(syntax::raw(t.kind), t.text());
    return;
  }
  append_step_slow(s, EventTag::Token, SyntaxKind::Root, index, 0, 0);
}
// A `Word` made of bytes start..end of the token's text.
void emit_token_part(ParserState& s, std::uint32_t index, std::uint32_t start, std::uint32_t end);
inline void consume_token(ParserState& s) {
  emit_token(s, s.pos);
  ++s.pos;
}

// Token kinds at which no construct opens: as an item of text, such a token
// is the token itself. (A 64-bit mask: every kind is below 64.)
inline constexpr std::uint64_t kConstructLeadKinds =
    std::uint64_t{1} << syntax::raw(SyntaxKind::ControlWord) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::ControlSymbol) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::LBrace) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::RBrace) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::Dollar);
static_assert(syntax::kMaxSyntaxKind < 64);
inline bool opens_nothing(SyntaxKind k) { return ((kConstructLeadKinds >> syntax::raw(k)) & 1u) == 0; }
inline constexpr std::uint64_t kTriviaKinds =
    std::uint64_t{1} << syntax::raw(SyntaxKind::Comment) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::Whitespace) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::Newline) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::DtxPercent) |
    std::uint64_t{1} << syntax::raw(SyntaxKind::DtxGuard);
// Opens nothing and is no trivia (nor one of `extra`): one test of a mask.
inline bool is_plain_item_kind(SyntaxKind k, std::uint64_t extra = 0) {
  return (((kConstructLeadKinds | kTriviaKinds | extra) >> syntax::raw(k)) & 1u) == 0;
}

// A blank and a line end, a line end and an indentation, or two blanks:
// trivia of two tokens with one line end at most, so no blank line.
inline bool is_single_line_end_pair(SyntaxKind k, SyntaxKind next) {
  return (next == SyntaxKind::Whitespace || next == SyntaxKind::Newline) &&
         (k == SyntaxKind::Whitespace || next == SyntaxKind::Whitespace);
}

// Whether `parse_arguments` may take anything at token p: false when the
// token, or the one after a single blank or line end (or after a line end
// and an indentation, as in code), can start no argument, as after most
// commands.
inline bool may_take_argument_at(const ParserState& s, std::uint32_t p) {
  const std::uint32_t n = s.token_count();
  if (p >= n) return false;
  SyntaxKind k = s.tokens[p].kind;
  if (k == SyntaxKind::Whitespace || k == SyntaxKind::Newline) {
    if (p + 1 >= n) return true;
    const SyntaxKind next = s.tokens[p + 1].kind;
    if (is_trivia_at(s, p + 1)) {
      // The two-token run that `scan_trivia_run` answers at once.
      if (p + 2 >= n || !is_single_line_end_pair(k, next) || is_trivia_at(s, p + 2)) return true;
      k = s.tokens[p + 2].kind;
    } else {
      k = next;
    }
  } else if (is_trivia_at(s, p)) {
    return true;
  }
  return k == SyntaxKind::LBrace || k == SyntaxKind::LBracket || k == SyntaxKind::InlineVerbatim;
}

// A control word that `parse_construct` hands to `parse_command` whatever
// follows it: any but `\begin` and `\end`.
inline bool names_no_environment(const Token& t) {
  return !text_is(t.text(), "\\begin") && !text_is(t.text(), "\\end");
}
// A text item at control word i that `parse_construct` hands to
// `parse_command` and that ends with its name: no `\begin` or `\end`, no
// primitive definition (any name of 4 or 5 bytes ending in `f` is left to
// the full path unless a control word follows: that is no symbol defined and
// no argument) and no argument after it. It is a command of the token.
inline bool is_plain_command_at(const ParserState& s, std::uint32_t i) {
  const Token& t = s.tokens[i];
  if (t.size == 4 || t.size == 5 || t.size == 6) {
    const std::string_view name = t.text();
    if (name.back() == 'f' && t.size != 6) {
      return i + 1 < s.token_count() && s.tokens[i + 1].kind == SyntaxKind::ControlWord;
    }
    if (!names_no_environment(t)) return false;
  }
  return !may_take_argument_at(s, i + 1);
}
// A control symbol that `parse_construct` takes as the plain token it is:
// any but the math openers and closers and the line break.
inline bool is_plain_control_symbol(const Token& t) {
  if (t.size != 2) return true;
  switch (t.data[1]) {
    case '[': case ']': case '(': case ')': case '\\':
      return false;
    default:
      return true;
  }
}

// The three steps of a command that is its token i alone, at `e` (which
// has room for them); returns the end of what it wrote.
[[gnu::always_inline]] inline ParseEvent* write_command_of_token(ParseEvent* e, std::uint32_t i) {
  e[0] = ParseEvent{EventTag::Start, SyntaxKind::Command, 0, 0, 0};
  e[1] = ParseEvent{EventTag::Token, SyntaxKind::Root, i, 0, 0};
  e[2] = ParseEvent{EventTag::Finish, SyntaxKind::Root, 0, 0, 0};
  return e + 3;
}

// Takes the plain items of text from the position on, while the cursor has
// room for them, and writes their steps directly: tokens that open nothing
// (but none whose kind is in `stop`), control symbols taken as tokens and
// the commands of `is_plain_command_at`. With `blank_pairs` a blank or line
// end is taken when a plain item follows it. Stops before `limit`. Returns
// whether it took anything; without the cursor it takes nothing.
[[gnu::always_inline]] inline bool take_plain_text_items(ParserState& s, std::uint32_t limit,
                                                         std::uint64_t stop, bool blank_pairs) {
  const std::uint32_t first = s.pos;
  ParseEvent* e = s.step_end;
  // Each turn writes at most four steps (a blank and a command): the room
  // bounds the turns, so that the loop tests one bound.
  const std::size_t turns = static_cast<std::size_t>(s.step_limit - e) / 4;
  if (turns < std::size_t{limit - first}) limit = first + static_cast<std::uint32_t>(turns);
  const Token* tokens = s.tokens.data();
  const std::uint64_t lead = kConstructLeadKinds | stop;
  // 0: the full path; 1: a token step; 3: a command of the token alone.
  auto steps_at = [&s, tokens, lead](std::uint32_t i) -> unsigned {
    const Token& t = tokens[i];
    if (((lead >> syntax::raw(t.kind)) & 1u) == 0) return 1;
    if (t.kind == SyntaxKind::ControlWord) return is_plain_command_at(s, i) ? 3 : 0;
    if (t.kind == SyntaxKind::ControlSymbol) return is_plain_control_symbol(t) ? 1 : 0;
    return 0;
  };
  std::uint32_t p = first;
  std::size_t finishes = 0;
  while (p < limit) {
    unsigned steps = steps_at(p);
    if (steps == 0) {
      const SyntaxKind k = tokens[p].kind;
      if (!blank_pairs || p + 1 >= limit || (k != SyntaxKind::Whitespace && k != SyntaxKind::Newline)) {
        break;
      }
      steps = steps_at(p + 1);
      if (steps == 0) break;
      *e++ = ParseEvent{EventTag::Token, SyntaxKind::Root, p, 0, 0};
      ++p;
    }
    if (steps == 1) {
      *e++ = ParseEvent{EventTag::Token, SyntaxKind::Root, p, 0, 0};
    } else {
      e = write_command_of_token(e, p);
      ++finishes;
    }
    ++p;
  }
  s.step_end = e;
  s.finish_steps += finishes;
  s.pos = p;
  return p != first;
}

// Consumes the tokens from the position up to `end`, which the caller has
// found to need a token step each and nothing more. The position advances
// at every one of them, so the peek guard has nothing to watch there.
inline void consume_tokens_to(ParserState& s, std::uint32_t end) {
  std::uint32_t p = s.pos;
  ParseEvent* e = s.step_end;
  if (static_cast<std::size_t>(s.step_limit - e) >= end - p) {
    // Room for all of them (none when the cursor is not in use, and then
    // at most an empty range comes here).
    for (; p < end; ++p, ++e) *e = ParseEvent{EventTag::Token, SyntaxKind::Root, p, 0, 0};
    s.step_end = e;
    s.pos = end;
    return;
  }
  for (; p < end; ++p) emit_token(s, p);
  s.pos = end;
}

// Where the next output step goes, for `move_start`.
inline std::uint32_t output_mark(const ParserState& s) {
  return s.builder != nullptr ? s.builder->checkpoint() : static_cast<std::uint32_t>(s.steps_written());
}

// A node decided after some of its children were emitted. `reserve_start`
// marks where its `Start` goes; `commit_start` puts it there. Normally the
// mark is a tombstone slot that is overwritten, so nothing moves; the literal
// mode inserts into the list instead and exists to check that both give the
// same order.
inline std::uint32_t reserve_start(ParserState& s) {
  if (s.builder != nullptr) return s.builder->checkpoint();
  auto slot = static_cast<std::uint32_t>(s.steps_written());
  if (!s.literal_insertion) {
    if (!write_step(s, EventTag::Tombstone, SyntaxKind::Root)) {
      append_step_slow(s, EventTag::Tombstone, SyntaxKind::Root, 0, 0, 0);
    }
    ++s.tombstones;
  }
  return slot;
}
void commit_start_slow(ParserState& s, std::uint32_t slot, SyntaxKind kind);
// Every paragraph and scripted atom comes here: the common case, a
// tombstone slot among the steps written through the cursor, is answered
// without the call; the builder, the literal mode and any fault go on.
inline void commit_start(ParserState& s, std::uint32_t slot, SyntaxKind kind) {
  if (s.step_limit != nullptr && !s.literal_insertion) {
    ParseEvent* e = s.events.data() + slot;
    if (e < s.step_end && e->tag == EventTag::Tombstone) [[likely]] {
      *e = ParseEvent{EventTag::Start, kind, 0, 0, 0};
      --s.tombstones;
      return;
    }
  }
  commit_start_slow(s, slot, kind);
}
// Moves the first `Start` appended at or after `from` (a mark) to `slot`,
// when it is the first step there.
void move_start(ParserState& s, std::uint32_t slot, std::uint32_t from);

// ---------------------------------------------------------------- rules

// The trivia run at an index, scanned with the blank-line rule of content
// (or, with `bracket_rule`, the one of bracket groups, where a guard line
// also breaks a blank line).
struct TriviaRun {
  std::uint32_t end;          // the follower, or the token count
  std::uint32_t comment_run;  // first comment of the comment run, or kNoIndex
  bool blank;
};
TriviaRun scan_long_trivia_run(const ParserState& s, std::uint32_t i, bool bracket_rule);
// Only blanks and dtx markers stand between the previous line end (or the
// start of the text) and token i.
inline bool line_clean_before(const ParserState& s, std::uint32_t i) {
  while (i > 0) {
    switch (s.tokens[i - 1].kind) {
      case SyntaxKind::Newline:
        return true;
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
      case SyntaxKind::DtxGuard:
        --i;
        break;
      default:
        return false;
    }
  }
  return true;
}
// Most runs are one blank or one line end before a token: no blank line, no
// comment run, whatever the rule.
inline TriviaRun scan_trivia_run(const ParserState& s, std::uint32_t i, bool bracket_rule = false) {
  const std::uint32_t n = s.token_count();
  if (i + 1 < n) {
    const SyntaxKind k = s.tokens[i].kind;
    if (k == SyntaxKind::Whitespace || k == SyntaxKind::Newline) {
      const SyntaxKind next = s.tokens[i + 1].kind;
      if (!syntax::is_trivia(next)) return TriviaRun{i + 1, kNoIndex, false};
      // A line end and an indentation (or a blank and a line end) before a
      // token.
      if (i + 2 < n && is_single_line_end_pair(k, next) && !syntax::is_trivia(s.tokens[i + 2].kind)) {
        return TriviaRun{i + 2, kNoIndex, false};
      }
    } else if (k == SyntaxKind::Comment && s.tokens[i + 1].kind == SyntaxKind::Newline) {
      // A comment to the end of its line before a token, or an indented one
      // (as in code): one line end, and a comment run only when the comment
      // fills its line.
      std::uint32_t f = i + 2;
      if (f < n && s.tokens[f].kind == SyntaxKind::Whitespace) ++f;
      if (f < n && !syntax::is_trivia(s.tokens[f].kind)) {
        return TriviaRun{f, line_clean_before(s, i) ? i : kNoIndex, false};
      }
    }
  }
  return scan_long_trivia_run(s, i, bracket_rule);
}
inline bool run_has_follower(const ParserState& s, const TriviaRun& run) {
  return run.end < s.token_count();
}
// The run at `pos` holds a blank line (false when the token is no trivia).
inline bool blank_line_at(const ParserState& s, std::uint32_t i) {
  return i < s.token_count() && is_trivia_at(s, i) && scan_trivia_run(s, i).blank;
}

// The memo of the last long trivia run (grammar_index.h): runs shorter than
// kMemoRun are cheaper to scan again.
inline constexpr std::uint32_t kMemoRun = 16;
std::optional<TriviaRun> remembered_trivia_run(const ParserState& s, std::uint32_t i,
                                               bool bracket_rule);
void consider_remembering_run(const ParserState& s, std::uint32_t i, const TriviaRun& run);

bool is_whole_line_comment(const ParserState& s, std::uint32_t i);
bool on_documentation_line(const ParserState& s, std::uint32_t i);
bool expl_on_before(const ParserState& s, std::uint32_t i);
// expl3 is on and the line is not documentation.
bool is_expl_code_line_slow(const ParserState& s, std::uint32_t i);
inline bool is_expl_code_line(const ParserState& s, std::uint32_t i) {
  // Most texts never switch expl3 on.
  return !s.expl_switches.empty() && is_expl_code_line_slow(s, i);
}
bool is_code_position(const ParserState& s, std::uint32_t i);

bool has_literal_name_group(const ParserState& s, std::uint32_t i);
// A `\begin`/`\end` control word with a literal name group.
inline bool is_real_begin(const ParserState& s, std::uint32_t i) {
  return is_word_at(s, i, SyntaxKind::ControlWord, "\\begin") && has_literal_name_group(s, i);
}
inline bool is_real_end(const ParserState& s, std::uint32_t i) {
  return is_word_at(s, i, SyntaxKind::ControlWord, "\\end") && has_literal_name_group(s, i);
}
// The name of the `{...}` group after token i, trimmed; a view into the text.
std::optional<std::string_view> environment_name_view(std::span<const Token> tokens,
                                                      std::uint32_t i);
std::optional<base::String> environment_name_at(std::span<const Token> tokens, std::uint32_t i);
bool is_split_environment_end(const ParserState& s, std::uint32_t i);
bool at_content_end(ParserState& s, ContentMode mode);

const signature::EnvironmentSignature* builtin_environment(std::string_view name);

// ---------------------------------------------------------------- look-ahead tables

// Whether a look-ahead kind answers from its tables now (grammar_index.h),
// and the cost of a plain scan that counts towards switching it to them.
bool use_tables(const ParserState& s, Lookahead kind);
void note_plain_steps(const ParserState& s, Lookahead kind, std::uint32_t steps);

enum class MathCloser : std::uint8_t { Paren = 0, Bracket = 1, Dollar = 2, DoubleDollar = 3 };

// The answers of the plain look-aheads, from the tables. The bracket and
// split-environment ones hold only without unbalanced braces (and the latter
// outside code); the math closer one leaves a few cases to the plain scan.
bool indexed_text_bracket_closes(const ParserState& s, std::uint32_t from);
bool indexed_math_bracket_closes(const ParserState& s, std::uint32_t from);
bool indexed_environment_escapes_group(const ParserState& s, std::uint32_t from);
std::optional<bool> indexed_math_closer(const ParserState& s, std::uint32_t from, MathCloser closer);
bool indexed_left_finds_right(const ParserState& s, std::uint32_t left);
// Inside a code block (`region_end` set), with its unbalanced braces.
std::optional<bool> indexed_region_bracket_closes(const ParserState& s, std::uint32_t from);

// ---------------------------------------------------------------- parsers

// The item at the position, once peeked: a control sequence, a brace or a
// dollar, which may open a construct.
void parse_construct(ParserState& s);
void parse_command(ParserState& s);
// The same with a control word that names no environment sent straight to
// `parse_command`, where `parse_construct` would send it.
inline void parse_construct_item(ParserState& s) {
  const Token& t = s.tokens[s.pos];
  if (t.kind == SyntaxKind::ControlWord && names_no_environment(t)) {
    parse_command(s);
  } else {
    parse_construct(s);
  }
}
// Most items are one token that opens nothing: those are consumed here
// without the call.
inline void parse_item(ParserState& s) {
  peek(s);
  if (at_eof(s)) return;
  switch (s.tokens[s.pos].kind) {
    case SyntaxKind::ControlWord:
    case SyntaxKind::ControlSymbol:
    case SyntaxKind::LBrace:
    case SyntaxKind::RBrace:
    case SyntaxKind::Dollar:
      parse_construct_item(s);
      return;
    default:
      consume_token(s);
      return;
  }
}
void parse_arguments(ParserState& s, ArgumentMode mode);
void parse_brace_group(ParserState& s);
void parse_bracket_group(ParserState& s);
void parse_line_break(ParserState& s);

void parse_environment(ParserState& s);
std::optional<std::string_view> parse_environment_name(ParserState& s);
void parse_stray_end(ParserState& s);
bool environment_escapes_group(const ParserState& s, std::uint32_t b);
bool is_doc_line_end_in_code_group(const ParserState& s, std::uint32_t e);

bool has_math_closer(const ParserState& s, std::uint32_t o, std::string_view closer);
void parse_delimited_math(ParserState& s, SyntaxKind kind, std::string_view opener,
                          std::string_view closer);
void parse_dollar_math(ParserState& s);
void parse_math_item(ParserState& s);
// The same once the position, before the end, is peeked.
void parse_math_item_at(ParserState& s);
// A blank or the next math item.
inline void parse_math_element(ParserState& s) {
  peek(s);
  if (at_eof(s)) return;
  if (is_trivia_at(s, s.pos)) {
    consume_token(s);
  } else {
    parse_math_item(s);
  }
}
// Tokens that `parse_scripts` steps over or stops at as a script: any other
// token right after an atom means it has none.
constexpr bool may_lead_to_script(SyntaxKind k) noexcept {
  switch (k) {
    case SyntaxKind::Whitespace:
    case SyntaxKind::Newline:
    case SyntaxKind::DtxPercent:
    case SyntaxKind::DtxGuard:
    case SyntaxKind::Caret:
    case SyntaxKind::Underscore:
      return true;
    default:
      return false;
  }
}
// No script follows an atom that ends before token i: what follows leads to
// none, or is one blank before a token that leads to none (the common
// `x + y`). False when `parse_scripts` has to look further.
inline bool no_script_follows(const ParserState& s, std::uint32_t i) {
  const std::uint32_t n = s.token_count();
  if (i >= n) return true;
  const SyntaxKind k = s.tokens[i].kind;
  if (!may_lead_to_script(k)) return true;
  return k == SyntaxKind::Whitespace && (i + 1 >= n || !may_lead_to_script(s.tokens[i + 1].kind));
}
inline bool script_may_follow(const ParserState& s) { return !no_script_follows(s, s.pos); }
void parse_math_atom(ParserState& s);

// Token kinds that make an atom of one token in every math body: they open
// nothing, end nothing and are no blank. A `Word` is one only when it cannot
// be cut into pieces, as a word of one byte cannot.
inline constexpr std::uint32_t kPlainAtomKinds = [] {
  std::uint32_t mask = 0;
  for (std::uint16_t k = 0; k <= 19; ++k) mask |= 1u << k;
  for (SyntaxKind k : {SyntaxKind::ControlWord, SyntaxKind::ControlSymbol, SyntaxKind::LBrace,
                       SyntaxKind::RBrace, SyntaxKind::Dollar, SyntaxKind::Word,
                       SyntaxKind::Comment, SyntaxKind::Whitespace, SyntaxKind::Newline,
                       SyntaxKind::DtxPercent, SyntaxKind::DtxGuard}) {
    mask &= ~(1u << syntax::raw(k));
  }
  return mask;
}();
inline bool is_plain_atom_kind(SyntaxKind k) {
  const std::uint16_t raw = syntax::raw(k);
  return raw < 32 && ((kPlainAtomKinds >> raw) & 1u) != 0;
}

void parse_scripts(ParserState& s, std::uint32_t atom_start);
// The same when the `^` or `_` of the first script is known to be at `op`.
void parse_scripts_from(ParserState& s, std::uint32_t atom_start, std::uint32_t op);
// The scripts from the operator at `op` and the finish of `Scripted`, once
// it is started.
void parse_script_list(ParserState& s, std::uint32_t op);
void parse_left_right_delimiter(ParserState& s, std::string_view command);

// Past the nesting limit: one item without descending. A brace opens a group
// whose contents, nested braces included, are plain tokens; anything else is
// a plain token. In math every brace counts, as math groups ignore the
// unbalanced set.
void parse_flat_item(ParserState& s, bool math);
void parse_flat_brace_group(ParserState& s, bool math);

// Nesting bookkeeping for the constructs that descend.
struct NestingScope {
  ParserState& s;
  bool flat;
  explicit NestingScope(ParserState& state) : s(state), flat(state.nesting >= NESTING_LIMIT) {
    ++s.nesting;
  }
  ~NestingScope() { --s.nesting; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
};

}  // namespace quorlix::parser
