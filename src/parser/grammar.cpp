// The content loop, paragraphs, the item dispatch and the look-ahead rules
// that the command, environment and math parsers share.
#include "parser/grammar.h"

#include <algorithm>
#include <charconv>

#include "base/fatal.h"
#include "base/text.h"
#include "parser/grammar_internal.h"

namespace quorlix::parser {

using syntax::SyntaxKind;

void peek_limit_exceeded(std::uint32_t pos) noexcept {
  char limit[16];
  char at[16];
  auto limit_end = std::to_chars(limit, limit + sizeof limit, PEEK_LIMIT).ptr;
  auto at_end = std::to_chars(at, at + sizeof at, pos).ptr;
  QUORLIX_FATAL_PARTS("parser exceeded ",
                      std::string_view(limit, static_cast<std::size_t>(limit_end - limit)),
                      " peeks without consuming a token at position ",
                      std::string_view(at, static_cast<std::size_t>(at_end - at)),
                      " \u2014 non-advancing loop");
}

void output_fault(const char* what) noexcept { QUORLIX_FATAL(what); }

void append_step_slow(ParserState& s, EventTag tag, SyntaxKind kind, std::uint32_t token,
                      std::uint32_t start, std::uint32_t end) {
  const ParseEvent step{tag, kind, token, start, end};
  if (s.step_limit == nullptr) {
    s.events.push_back(step);
    return;
  }
  // The room is full: cut `events` to the steps written, so that only they
  // are copied, and make room again.
  const std::size_t written = s.steps_written();
  s.events.resize(written);
  s.events.resize(written * 2 + 16);
  s.step_end = s.events.data() + written;
  s.step_limit = s.events.data() + s.events.size();
  *s.step_end++ = step;
}

void emit_token_part(ParserState& s, std::uint32_t index, std::uint32_t start, std::uint32_t end) {
  if (write_step(s, EventTag::TokenPart, SyntaxKind::Root, index, start, end)) return;
  if (s.builder == nullptr) {
    append_step_slow(s, EventTag::TokenPart, SyntaxKind::Root, index, start, end);
    return;
  }
  s.builder->token(syntax::raw(SyntaxKind::Word), token_part_text(s.tokens, index, start, end));
}

void commit_start_slow(ParserState& s, std::uint32_t slot, SyntaxKind kind) {
  if (s.builder != nullptr) {
    s.builder->start_node_at(slot, syntax::raw(kind));
    return;
  }
  ParseEvent start{EventTag::Start, kind, 0, 0, 0};
  if (s.literal_insertion) {
    s.events.insert(s.events.begin() + slot, start);
  } else {
    ParseEvent* e = s.events.data() + slot;
    const ParseEvent* written = s.step_limit != nullptr ? s.step_end : s.events.data() + s.events.size();
    QUORLIX_CHECK(e < written && e->tag == EventTag::Tombstone, "a reserved start slot is a tombstone");
    *e = start;
    --s.tombstones;
  }
}

void move_start(ParserState& s, std::uint32_t slot, std::uint32_t from) {
  if (s.builder != nullptr) {
    s.builder->extend_node_back(slot, from);
    return;
  }
  const std::size_t written = s.steps_written();
  std::size_t i = from;
  if (!s.literal_insertion) {
    while (i < written && s.events[i].tag == EventTag::Tombstone) ++i;
  }
  if (i >= written || s.events[i].tag != EventTag::Start) {
    return;  // nothing to move; the reserved slot stays empty
  }
  ParseEvent start = s.events[i];
  if (s.literal_insertion) {
    s.events.erase(s.events.begin() + static_cast<std::ptrdiff_t>(i));
    s.events.insert(s.events.begin() + slot, start);
  } else {
    // The slot's tombstone moves to where the start was.
    s.events[slot] = start;
    s.events[i] = ParseEvent{EventTag::Tombstone, SyntaxKind::Root, 0, 0, 0};
  }
}

// ---------------------------------------------------------------- trivia

TriviaRun scan_long_trivia_run(const ParserState& s, std::uint32_t i, bool bracket_rule) {
  if (i >= s.index.run.begin && i < s.index.run.end) {
    if (auto remembered = remembered_trivia_run(s, i, bracket_rule)) return *remembered;
  }
  TriviaRun run{i, kNoIndex, false};
  const std::uint32_t n = s.token_count();
  std::uint32_t line_ends = 0;
  int clean = -1;  // whether the current line is clean so far; -1 until needed
  for (std::uint32_t j = i; j < n; ++j) {
    switch (kind_at(s, j)) {
      case SyntaxKind::Newline:
        if (line_ends >= 1) {
          run.blank = true;
          run.comment_run = kNoIndex;
        }
        ++line_ends;
        clean = 1;
        break;
      case SyntaxKind::Comment:
        line_ends = 0;
        if (clean < 0) clean = line_clean_before(s, j) ? 1 : 0;
        if (clean == 1 && run.comment_run == kNoIndex) run.comment_run = j;
        clean = 0;
        break;
      case SyntaxKind::DtxGuard:
        if (bracket_rule) line_ends = 0;
        break;
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
        break;
      default:
        run.end = j;
        if (j - i >= kMemoRun) consider_remembering_run(s, i, run);
        return run;
    }
  }
  run.end = n;
  if (n - i >= kMemoRun) consider_remembering_run(s, i, run);
  return run;
}

bool is_whole_line_comment(const ParserState& s, std::uint32_t i) {
  return kind_at(s, i) == SyntaxKind::Comment && line_clean_before(s, i);
}

bool expl_on_before(const ParserState& s, std::uint32_t i) {
  if (s.expl_switches.empty()) return false;
  // The last switch whose token is before i.
  auto it = std::partition_point(s.expl_switches.begin(), s.expl_switches.end(),
                                 [i](const ExplSwitch& sw) { return sw.token < i; });
  if (it == s.expl_switches.begin()) return false;
  return std::prev(it)->on;
}

bool is_code_position(const ParserState& s, std::uint32_t i) {
  return s.in_code || is_expl_code_line(s, i);
}

// ---------------------------------------------------------------- names

namespace {

bool scan_literal_name_group(const ParserState& s, std::uint32_t i) {
  const std::uint32_t n = s.token_count();
  if (i + 1 >= n) return false;
  TriviaRun run = is_trivia_at(s, i + 1) ? scan_trivia_run(s, i + 1) : TriviaRun{i + 1, kNoIndex, false};
  if (run.end >= n || run.blank || kind_at(s, run.end) != SyntaxKind::LBrace) return false;
  for (std::uint32_t j = run.end + 1; j < n; ++j) {
    switch (kind_at(s, j)) {
      case SyntaxKind::RBrace:
      case SyntaxKind::Newline:
        return true;
      case SyntaxKind::ControlWord:
      case SyntaxKind::ControlSymbol:
      case SyntaxKind::LBrace:
      case SyntaxKind::Hash:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool has_literal_name_group(const ParserState& s, std::uint32_t i) {
  // The content loop, the paragraph and the item all ask at the same `\begin`
  // or `\end` in turn.
  LookaheadIndex& x = s.index;
  if (x.literal_at != i) {
    x.literal_at = i;
    x.literal_answer = scan_literal_name_group(s, i);
  }
  return x.literal_answer;
}

std::optional<std::string_view> environment_name_view(std::span<const Token> tokens,
                                                      std::uint32_t i) {
  const auto n = static_cast<std::uint32_t>(tokens.size());
  std::uint32_t j = i + 1;
  while (j < n && syntax::is_trivia(tokens[j].kind)) ++j;
  if (j >= n || tokens[j].kind != SyntaxKind::LBrace) return std::nullopt;
  std::uint32_t first = j + 1;
  std::uint32_t last = first;
  while (last < n && tokens[last].kind != SyntaxKind::RBrace) ++last;
  if (first == last) return std::string_view{};
  // Token texts are consecutive slices of the one source text.
  const char* begin = tokens[first].text().data();
  const char* end = tokens[last - 1].text().data() + tokens[last - 1].text().size();
  return base::trim_name(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

std::optional<base::String> environment_name_at(std::span<const Token> tokens, std::uint32_t i) {
  auto name = environment_name_view(tokens, i);
  if (!name) return std::nullopt;
  return base::to_string(*name);
}

bool is_split_environment_end(const ParserState& s, std::uint32_t i) {
  if (s.split_environments.empty()) return false;
  auto name = environment_name_view(s.tokens, i);
  if (!name) return false;
  if (!base::contains(s.split_environments, *name)) return false;
  return std::find(s.open_environments.begin(), s.open_environments.end(), *name) ==
         s.open_environments.end();
}

bool at_content_end(ParserState& s, ContentMode mode) {
  peek(s);
  if (at_eof(s)) return true;
  switch (mode) {
    case ContentMode::Document:
      return false;
    case ContentMode::EnvironmentBody:
      return is_real_end(s, s.pos) && !is_split_environment_end(s, s.pos);
    case ContentMode::CodeRegion:
      return s.region_end && s.pos >= *s.region_end;
  }
  return false;
}

// ---------------------------------------------------------------- content

namespace {

// The run's follower ends a paragraph (or keeps one from starting) in this
// mode. The split-environment test is left to the callers.
bool follower_ends_content(const ParserState& s, ContentMode mode, std::uint32_t f) {
  if (mode == ContentMode::EnvironmentBody) return is_real_end(s, f);
  if (mode == ContentMode::CodeRegion) return s.region_end && f >= *s.region_end;
  return false;
}

bool is_leading_comment_follower(const ParserState& s, const TriviaRun& run) {
  return run.comment_run != kNoIndex && run_has_follower(s, run) &&
         kind_at(s, run.end) == SyntaxKind::ControlWord && !text_is(text_at(s, run.end), "\\end");
}

// A paragraph that holds nothing but this item (a `\begin` of a block
// environment) gets no node of its own.
bool begins_block_environment(const ParserState& s, std::uint32_t w) {
  if (!is_word_at(s, w, SyntaxKind::ControlWord, "\\begin")) return false;
  auto name = environment_name_view(s.tokens, w);
  if (!name) return false;
  const auto* env = builtin_environment(*name);
  return env != nullptr && env->block;
}

void parse_paragraph(ParserState& s, ContentMode mode) {
  const std::uint32_t n = s.token_count();
  const std::uint32_t slot = reserve_start(s);
  bool block = false;
  bool counted_any = false;
  // Tokens that open nothing and are no trivia, with single blanks or line
  // ends between them, are counted items that none of the tests below stops
  // at (they look for an `\end`, trivia runs and the block's end).
  const std::uint32_t plain_end =
      mode == ContentMode::CodeRegion && s.region_end ? std::min(n, *s.region_end) : n;
  auto plain_item = [&s](std::uint32_t i) { return is_plain_item_kind(kind_at(s, i)); };
  while (s.pos < n) {
    if (take_plain_text_items(s, plain_end, kTriviaKinds, /*blank_pairs=*/true)) {
      block = false;
      counted_any = true;
      // The item that stopped them is none that the run below takes, or
      // the cursor's room ran out, where the full path takes it alike.
      if (s.pos >= n) break;
    } else {
      std::uint32_t e = s.pos;
      for (;;) {
        if (e < plain_end && plain_item(e)) {
          ++e;
        } else if (e + 1 < plain_end &&
                   (kind_at(s, e) == SyntaxKind::Whitespace || kind_at(s, e) == SyntaxKind::Newline) &&
                   plain_item(e + 1)) {
          e += 2;
        } else {
          break;
        }
      }
      if (e != s.pos) {
        consume_tokens_to(s, e);
        block = false;
        counted_any = true;
        continue;
      }
    }
    if (mode != ContentMode::CodeRegion) {
      // Inline math, and a blank or line end before it, as the path below
      // takes them: the blank is trivia with a follower that ends nothing,
      // the `$` a counted item that begins no environment.
      std::uint32_t p = s.pos;
      SyntaxKind k = kind_at(s, p);
      if ((k == SyntaxKind::Whitespace || k == SyntaxKind::Newline) && p + 1 < n &&
          kind_at(s, p + 1) == SyntaxKind::Dollar) {
        peek(s);
        consume_token(s);
        k = SyntaxKind::Dollar;
      }
      if (k == SyntaxKind::Dollar) {
        peek(s);
        parse_dollar_math(s);
        block = false;
        counted_any = true;
        continue;
      }
    }
    peek(s);
    if (mode == ContentMode::EnvironmentBody && is_real_end(s, s.pos) &&
        !is_split_environment_end(s, s.pos)) {
      break;
    }
    if (mode == ContentMode::CodeRegion && s.region_end && s.pos >= *s.region_end) break;
    const bool trivia = is_trivia_at(s, s.pos);
    TriviaRun run = trivia ? scan_trivia_run(s, s.pos) : TriviaRun{s.pos, kNoIndex, false};
    if (trivia && (run.blank || !run_has_follower(s, run) || follower_ends_content(s, mode, run.end))) {
      break;
    }
    std::uint32_t w = s.pos;
    if (is_leading_comment_follower(s, run)) {
      while (s.pos < run.comment_run) {
        peek(s);
        consume_token(s);
      }
      const std::uint32_t command_slot = reserve_start(s);
      emit_start(s, SyntaxKind::LeadingComments);
      while (s.pos < run.end) {
        peek(s);
        consume_token(s);
      }
      emit_finish(s);
      const std::uint32_t first = output_mark(s);
      w = s.pos;
      parse_item(s);
      move_start(s, command_slot, first);
    } else {
      parse_item(s);
      if (trivia) continue;  // not a counted item
    }
    block = !counted_any && begins_block_environment(s, w);
    counted_any = true;
  }
  if (!block) {
    commit_start(s, slot, SyntaxKind::Paragraph);
    emit_finish(s);
  }
}

}  // namespace

namespace {

void parse_content_loop(ParserState& s, ContentMode mode);

}  // namespace

void parse_content(ParserState& s, ContentMode mode) {
  if (s.builder != nullptr || s.literal_insertion || s.step_limit != nullptr) {
    parse_content_loop(s, mode);
    return;
  }
  // The outermost content without a builder: size `events` ahead and write
  // through the cursor. One step per token plus the nodes' starts and
  // finishes: prose has a node for every four or five tokens, mathematics
  // nearly one for every two. The steps are left unset by the sizing, so
  // pages past the steps written are never touched; a text that needs more
  // grows the room in `append_step_slow`.
  const std::size_t n = s.token_count();
  const std::size_t written = s.events.size();
  s.events.resize(written + n * 2 + n / 4 + 16);
  s.step_end = s.events.data() + written;
  s.step_limit = s.events.data() + s.events.size();
  parse_content_loop(s, mode);
  s.events.resize(s.steps_written());
  s.step_end = nullptr;
  s.step_limit = nullptr;
}

namespace {

void parse_content_loop(ParserState& s, ContentMode mode) {
  const std::uint32_t n = s.token_count();
  while (!at_content_end(s, mode)) {
    const std::uint32_t p = s.pos;
    if (!is_trivia_at(s, p)) {
      parse_paragraph(s, mode);
      continue;
    }
    TriviaRun run = scan_trivia_run(s, p);
    const bool no_paragraph = run.blank || !run_has_follower(s, run) ||
                              follower_ends_content(s, mode, run.end);
    if (!no_paragraph) {
      parse_paragraph(s, mode);
      continue;
    }
    // The run stands outside paragraphs; a comment run before a command is
    // left for the paragraph that the command starts.
    std::uint32_t stop = run.end;
    if (is_leading_comment_follower(s, run)) stop = run.comment_run;
    while (s.pos < stop && s.pos < n) {
      peek(s);
      consume_token(s);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- items

void parse_construct(ParserState& s) {
  const std::uint32_t p = s.pos;
  const Token& t = s.tokens[p];
  switch (t.kind) {
    case SyntaxKind::ControlWord:
      if (s.in_code) break;
      if (text_is(t.text(), "\\begin") && !is_expl_code_line(s, p)) {
        if (has_literal_name_group(s, p)) {
          if (!environment_escapes_group(s, p)) {
            parse_environment(s);
            return;
          }
          if (auto name = environment_name_view(s.tokens, p)) {
            s.split_environments.insert(base::to_string(*name));
          }
        }
      } else if (text_is(t.text(), "\\end") && !is_expl_code_line(s, p)) {
        if (has_literal_name_group(s, p) &&
            (s.brace_depth == 0 || is_doc_line_end_in_code_group(s, p)) &&
            !is_split_environment_end(s, p)) {
          parse_stray_end(s);
          return;
        }
      }
      break;
    case SyntaxKind::ControlSymbol:
      if (text_is(t.text(), "\\[")) {
        if (has_math_closer(s, p, "\\]")) {
          parse_delimited_math(s, SyntaxKind::DisplayMath, "\\[", "\\]");
        } else {
          consume_token(s);
        }
      } else if (text_is(t.text(), "\\(")) {
        if (has_math_closer(s, p, "\\)")) {
          parse_delimited_math(s, SyntaxKind::InlineMath, "\\(", "\\)");
        } else {
          consume_token(s);
        }
      } else if (text_is(t.text(), "\\]") || text_is(t.text(), "\\)")) {
        if (!is_code_position(s, p)) {
          base::String message = "unmatched `";
          message += t.text();
          message += '`';
          push_formatted_error(s, std::move(message));
        }
        consume_token(s);
      } else if (text_is(t.text(), "\\\\")) {
        parse_line_break(s);
      } else {
        consume_token(s);
      }
      return;
    case SyntaxKind::LBrace:
      if (is_unbalanced(s, p)) {
        consume_token(s);
      } else {
        parse_brace_group(s);
      }
      return;
    case SyntaxKind::RBrace:
      if (!is_unbalanced(s, p)) push_error(s, "unmatched `}`");
      consume_token(s);
      return;
    case SyntaxKind::Dollar:
      parse_dollar_math(s);
      return;
    default:
      consume_token(s);
      return;
  }
  parse_command(s);
}

// ---------------------------------------------------------------- flat items

void parse_flat_brace_group(ParserState& s, bool math) {
  const std::uint32_t open = s.pos;
  emit_start(s, SyntaxKind::BraceGroup);
  consume_token(s);
  std::uint32_t depth = 1;
  for (;;) {
    peek(s);
    if (at_eof(s)) {
      push_error_at(s, s.starts[open], s.starts[open + 1], "unclosed `{`");
      break;
    }
    SyntaxKind k = kind_at(s, s.pos);
    if (k == SyntaxKind::LBrace && (math || !is_unbalanced(s, s.pos))) {
      ++depth;
    } else if (k == SyntaxKind::RBrace && --depth == 0) {
      consume_token(s);
      break;
    }
    consume_token(s);
  }
  emit_finish(s);
}

void parse_flat_item(ParserState& s, bool math) {
  peek(s);
  if (at_eof(s)) return;
  if (kind_at(s, s.pos) == SyntaxKind::LBrace && (math || !is_unbalanced(s, s.pos))) {
    parse_flat_brace_group(s, math);
  } else {
    consume_token(s);
  }
}

}  // namespace quorlix::parser
