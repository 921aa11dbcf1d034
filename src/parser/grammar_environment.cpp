// Environments: the `\begin` and `\end` nodes, the choice of body, the code
// blocks of documented sources and the split-environment rule.
#include <utility>

#include "base/text.h"
#include "parser/grammar_internal.h"

namespace quorlix::parser {

using syntax::SyntaxKind;

namespace {

bool is_macrocode(std::string_view name) {
  return text_is(name, "macrocode") || text_is(name, "macrocode*");
}

// The `%` of a documented source's marker line stands before token i, with
// only blanks between.
bool dtx_percent_before(const ParserState& s, std::uint32_t i) {
  // A line end is not Whitespace here, so the walk stops there and a `%` on an earlier line does
  // not count.
  while (i > 0) {
    SyntaxKind k = kind_at(s, i - 1);
    if (k == SyntaxKind::DtxPercent) return true;
    if (k != SyntaxKind::Whitespace) return false;
    --i;
  }
  return false;
}

bool name_is(const ParserState& s, std::uint32_t i, std::string_view name) {
  auto found = environment_name_view(s.tokens, i);
  return found && *found == name;
}

// Leaves the closing `\end` unread, so that parse_environment can write the End node or report a
// missing one. An `\end` with another name, or with no name to read, is a token of the body.
void parse_verbatim_body(ParserState& s, std::string_view name) {
  for (;;) {
    peek(s);
    if (at_eof(s)) return;
    if (kind_at(s, s.pos) == SyntaxKind::ControlWord && text_is(text_at(s, s.pos), "\\end") &&
        name_is(s, s.pos, name)) {
      return;
    }
    consume_token(s);
  }
}

// Past the nesting limit the body is plain tokens up to the `\end` that
// matches by count of the real `\begin` and `\end` inside it.
void parse_flat_body(ParserState& s, bool math) {
  // Names are not compared. In `\begin{a} \end{a} \end{b}` the depth goes to 1, back to 0, and the
  // body stops at `\end{b}`.
  std::uint32_t depth = 0;
  for (;;) {
    peek(s);
    if (at_eof(s)) return;
    const std::uint32_t p = s.pos;
    if (kind_at(s, p) == SyntaxKind::ControlWord && !s.in_code && !is_expl_code_line(s, p)) {
      // The `\end` of a split environment does not lower the count and does not stop the body; it
      // is taken below as an ordinary token.
      if (is_real_end(s, p) && !is_split_environment_end(s, p)) {
        if (depth == 0) return;
        --depth;
      } else if (is_real_begin(s, p)) {
        ++depth;
      }
    }
    parse_flat_item(s, math);
  }
}

void parse_math_environment_body(ParserState& s, bool flat) {
  emit_start(s, SyntaxKind::MathBody);
  // While this is not zero, parse_arguments takes a `[` only directly after what precedes it, and
  // looks for its `]` by the math rule.
  ++s.math_depth;
  if (flat) {
    parse_flat_body(s, /*math=*/true);
  } else {
    // `at_content_end` and `parse_math_element` in turn, with one peek for
    // both: the body ends at the end of the text or at a real `\end` that
    // ends no split environment; blanks and line ends are consumed.
    const std::uint32_t n = s.token_count();
    for (;;) {
      peek(s);
      const std::uint32_t p = s.pos;
      if (p >= n) break;
      const SyntaxKind k = s.tokens[p].kind;
      if (k == SyntaxKind::ControlWord) {
        if (is_real_end(s, p) && !is_split_environment_end(s, p)) break;
      } else if (is_trivia_at(s, p) ||
                 (k == SyntaxKind::Word && s.tokens[p].size == 1 && no_script_follows(s, p + 1))) {
        // A word of one byte that no script follows is its token, as the
        // item would take it.
        consume_token(s);
        continue;
      }
      parse_math_item_at(s);
    }
  }
  --s.math_depth;
  emit_finish(s);
}

void parse_code_block_body(ParserState& s, std::string_view name, bool flat) {
  const std::uint32_t n = s.token_count();
  // The closing marker line: `\end` of the same name after a dtx `%`.
  std::uint32_t end = n;
  // If no such line is found, `end` stays n and the block runs to the end of the text.
  for (std::uint32_t j = s.pos; j < n; ++j) {
    if (kind_at(s, j) == SyntaxKind::ControlWord && text_is(text_at(s, j), "\\end") &&
        dtx_percent_before(s, j) && name_is(s, j, name)) {
      end = j;
      break;
    }
  }

  // A block may open a group that a later block closes, or close one that an
  // earlier block opened; such braces are plain tokens here.
  base::HashSet<std::uint32_t> unbalanced;
  base::Vec<std::uint32_t> open;
  for (std::uint32_t j = s.pos; j < end; ++j) {
    SyntaxKind k = kind_at(s, j);
    if (k == SyntaxKind::LBrace) {
      open.push_back(j);
    } else if (k == SyntaxKind::RBrace) {
      // For `} { { }` the first `}` meets an empty stack and is unbalanced, the last `}` pairs
      // with the second `{`, and the first `{` stays in `open` to be added after the loop.
      if (open.empty()) {
        unbalanced.insert(j);
      } else {
        open.pop_back();
      }
    }
  }
  for (std::uint32_t j : open) unbalanced.insert(j);

  // The block's set goes into the state and the outer set waits in the local variable until the
  // second swap. The set, both region bounds and `in_code` must be in place before the body is
  // parsed, because the bracket look-aheads read them, and all must be restored afterwards.
  std::swap(s.unbalanced_braces, unbalanced);
  const std::optional<std::uint32_t> saved_region_end = s.region_end;
  const std::uint32_t saved_region_begin = s.index.region_begin;
  const bool saved_in_code = s.in_code;
  s.region_end = end;
  // Together with `region_end` this identifies the look-ahead tables of the block, which are
  // rebuilt when either bound differs.
  s.index.region_begin = s.pos;
  s.in_code = true;
  if (flat) {
    while (!at_content_end(s, ContentMode::CodeRegion)) parse_flat_item(s, false);
  } else {
    parse_content(s, ContentMode::CodeRegion);
  }
  std::swap(s.unbalanced_braces, unbalanced);
  s.region_end = saved_region_end;
  s.index.region_begin = saved_region_begin;
  s.in_code = saved_in_code;
}

// `start` and `end` are positions from `s.starts`, not token indexes.
void push_unclosed(ParserState& s, std::uint32_t start, std::uint32_t end,
                   std::string_view name) {
  base::String message = "unclosed environment `";
  message += name;
  message += '`';
  push_error_at(s, start, end, message);
}

}  // namespace

// True when the `}` of the enclosing group comes before the `\end` that matches the `\begin` at b.
// In `{\begin{a} x}` the name group balances itself and the last `}` is met at depth 0, so the
// answer is true; in `{\begin{a} x \end{a}}` the `\end` comes first and it is false.
bool environment_escapes_group(const ParserState& s, std::uint32_t b) {
  if (s.brace_depth == 0) return false;
  if (on_documentation_line(s, b) &&
      (s.brace_starts.empty() || !on_documentation_line(s, s.brace_starts.back()))) {
    return false;
  }
  const std::uint32_t end = region_limit(s);
  // The table pairs braces over the whole text and counts environments as outside code, so it can
  // answer only when no region, code state or unbalanced brace changes the scan.
  if (use_tables(s, Lookahead::Escape) && !s.in_code && end == s.token_count() && s.unbalanced_braces.empty()) {
    return indexed_environment_escapes_group(s, b + 1);
  }
  std::uint32_t braces = 0;
  std::uint32_t environments = 0;
  std::uint32_t j = b + 1;
  auto done = [&](bool escapes) {
    // Once these steps total more than twice the token count plus 4096, the table may take over:
    // for 10000 tokens, past 24096 steps.
    note_plain_steps(s, Lookahead::Escape, j - (b + 1));
    return escapes;
  };
  for (; j < end; ++j) {
    switch (kind_at(s, j)) {
      case SyntaxKind::LBrace:
        if (!is_unbalanced(s, j)) ++braces;
        break;
      case SyntaxKind::RBrace:
        if (is_unbalanced(s, j)) break;
        if (braces == 0) return done(true);
        --braces;
        break;
      case SyntaxKind::ControlWord:
        // Environments inside a nested group are not counted, whether or not they close there.
        if (braces != 0 || s.in_code || is_expl_code_line(s, j)) break;
        if (is_real_begin(s, j)) {
          ++environments;
        } else if (is_real_end(s, j)) {
          if (environments == 0) return done(false);
          --environments;
        }
        break;
      default:
        break;
    }
  }
  return done(false);
}

bool is_doc_line_end_in_code_group(const ParserState& s, std::uint32_t e) {
  return on_documentation_line(s, e) &&
         (s.brace_starts.empty() || !on_documentation_line(s, s.brace_starts.back()));
}

// Returns nullopt only when no `{` follows, with the trivia before that point already consumed;
// `{}` gives an empty name instead.
std::optional<std::string_view> parse_environment_name(ParserState& s) {
  for (;;) {
    peek(s);
    if (at_eof(s) || !is_trivia_at(s, s.pos)) break;
    consume_token(s);
  }
  if (at_eof(s) || kind_at(s, s.pos) != SyntaxKind::LBrace) {
    push_error(s, "expected `{` for environment name");
    return std::nullopt;
  }
  emit_start(s, SyntaxKind::EnvironmentName);
  consume_token(s);
  const std::uint32_t first = s.pos;
  for (;;) {
    peek(s);
    if (at_eof(s)) {
      push_error(s, "unclosed environment name");
      break;
    }
    // The first `}` ends the name, whatever was opened inside: `{a{b}c}` gives `a{b`.
    if (kind_at(s, s.pos) == SyntaxKind::RBrace) break;
    consume_token(s);
  }
  std::string_view name;
  if (s.pos > first) {
    // One view spans from the first token to the last, which relies on the tokens lying next to
    // each other in one buffer.
    const char* begin = s.tokens[first].text().data();
    const Token& last = s.tokens[s.pos - 1];
    name = std::string_view(begin, static_cast<std::size_t>(last.text().data() + last.text().size() - begin));
  }
  if (!at_eof(s)) consume_token(s);
  emit_finish(s);
  return base::trim_name(name);
}

void parse_environment(ParserState& s) {
  NestingScope scope(s);
  const std::uint32_t begin_index = s.pos;
  const std::uint32_t begin_start = s.starts[begin_index];
  emit_start(s, SyntaxKind::Environment);
  emit_start(s, SyntaxKind::Begin);
  consume_token(s);
  const std::optional<std::string_view> name = parse_environment_name(s);
  // Read before the arguments, so an error marks only `\begin` and its name. At the end of the
  // text this needs the entry of `starts` after the last token.
  const std::uint32_t begin_end = s.starts[s.pos];
  const bool code_block = name && is_macrocode(*name) && dtx_percent_before(s, begin_index);
  const signature::EnvironmentSignature* builtin =
      name ? builtin_environment(*name) : nullptr;
  // The code of a block may itself start with `{` or `[`, which must not be taken as an argument.
  if (!code_block) {
    parse_arguments(s, builtin && builtin->math ? ArgumentMode::Adjacent : ArgumentMode::Normal);
  }
  emit_finish(s);  // Begin

  if (name) s.open_environments.push_back(base::to_string(*name));
  // The order matters: a name in `verbatim_definitions` is read verbatim even if its builtin
  // signature says math.
  if (name && base::contains(s.verbatim_definitions.environments, *name)) {
    parse_verbatim_body(s, *name);
  } else if (builtin && builtin->verbatim_body) {
    parse_verbatim_body(s, *name);
  } else if (builtin && builtin->math) {
    parse_math_environment_body(s, scope.flat);
  } else if (code_block) {
    parse_code_block_body(s, *name, scope.flat);
  } else if (scope.flat) {
    parse_flat_body(s, /*math=*/false);
  } else {
    parse_content(s, ContentMode::EnvironmentBody);
  }
  if (name) s.open_environments.pop_back();

  const std::string_view expected = name ? *name : std::string_view{};
  peek(s);
  if (at_eof(s)) {
    push_unclosed(s, begin_start, begin_end, expected);
  } else {
    auto found = environment_name_view(s.tokens, s.pos);
    // Without a name, whichever `\end` comes here closes the environment. Otherwise a wrong one is
    // left unread for an outer environment: in `\begin{a}\begin{b}\end{a}`, b is reported as
    // unclosed and `\end{a}` can still close a.
    if (!name || (found && *found == *name)) {
      emit_start(s, SyntaxKind::End);
      consume_token(s);
      parse_environment_name(s);
      emit_finish(s);
    } else {
      base::String message = "unclosed environment `";
      message += expected;
      message += "` (found `\\end{";
      if (found) message += *found;
      message += "}`)";
      push_error_at(s, begin_start, begin_end, message);
    }
  }
  emit_finish(s);  // Environment
}

void parse_stray_end(ParserState& s) {
  push_error(s, "`\\end` without matching `\\begin`");
  emit_start(s, SyntaxKind::End);
  // Taking the token moves the position forward even if no name follows, in which case
  // parse_environment_name adds a second error.
  consume_token(s);
  parse_environment_name(s);
  emit_finish(s);
}

}  // namespace quorlix::parser
