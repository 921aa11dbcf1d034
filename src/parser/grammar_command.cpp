// Commands and the groups that follow them: arguments are attached by shape
// alone, never by the signature tables.
#include <algorithm>
#include <array>

#include "parser/grammar_internal.h"

namespace quorlix::parser {

using syntax::SyntaxKind;

namespace {

// Before these, `[` is a delimiter, never an optional argument.
bool is_size_command(std::string_view name) {
  // Every one is `\big...` or `\Big...` of 4 to 6 bytes.
  if (name.size() < 4 || name.size() > 6 || (name[1] != 'b' && name[1] != 'B')) return false;
  static constexpr std::array<std::string_view, 4> kBases{"\\big", "\\Big", "\\bigg", "\\Bigg"};
  if (name[2] != 'i') return false;
  for (std::string_view base : kBases) {
    if (name == base) return true;
    if (name.size() == base.size() + 1 && name.starts_with(base)) {
      char c = name.back();
      if (c == 'l' || c == 'm' || c == 'r') return true;
    }
  }
  return false;
}

// The arguments of these are raw code: definitions and hook bodies.
bool is_code_command(std::string_view name) {
  // The names have 10 to 27 bytes and begin with one of these letters.
  if (name.size() < 10 || name.size() > 27) return false;
  switch (name[1]) {
    case 'n': case 'r': case 'p': case 'D': case 'N': case 'R': case 'P': case 'A':
      break;
    default:
      return false;
  }
  static constexpr std::array<std::string_view, 20> kNames{
      "\\newcommand",          "\\renewcommand",          "\\providecommand",
      "\\DeclareRobustCommand", "\\newenvironment",        "\\renewenvironment",
      "\\provideenvironment",  "\\NewDocumentCommand",    "\\RenewDocumentCommand",
      "\\ProvideDocumentCommand", "\\DeclareDocumentCommand", "\\NewDocumentEnvironment",
      "\\RenewDocumentEnvironment", "\\ProvideDocumentEnvironment",
      "\\DeclareDocumentEnvironment", "\\AddToHook", "\\AtBeginDocument", "\\AtEndDocument",
      "\\AtEndOfClass", "\\AtEndOfPackage"};
  for (std::string_view n : kNames) {
    // Length and letter first: most names share neither with any entry.
    if (n.size() == name.size() && n[1] == name[1] && n == name) return true;
  }
  return false;
}

bool is_primitive_definition(std::string_view name) {
  if (name.size() < 4 || name.size() > 5 || name.back() != 'f') return false;
  return text_is(name, "\\def") || text_is(name, "\\edef") || text_is(name, "\\gdef") ||
         text_is(name, "\\xdef");
}

bool is_control_sequence(SyntaxKind k) {
  return k == SyntaxKind::ControlWord || k == SyntaxKind::ControlSymbol;
}

// The blank-line count of a look-ahead over arbitrary tokens (content rule):
// true when token j completes a blank line.
struct BlankLineCounter {
  std::uint32_t line_ends = 0;
  bool step(SyntaxKind k) {
    switch (k) {
      case SyntaxKind::Newline:
        return line_ends++ >= 1;
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
      case SyntaxKind::DtxGuard:
        return false;
      default:
        line_ends = 0;
        return false;
    }
  }
};

// The `]` of an optional argument in text, from the token after the `[`.
bool plain_bracket_closes(const ParserState& s, std::uint32_t from) {
  if (use_tables(s, Lookahead::TextBracket) && s.unbalanced_braces.empty()) return indexed_text_bracket_closes(s, from);
  const std::uint32_t n = s.token_count();
  std::uint32_t braces = 0;
  std::uint32_t nested = 0;
  BlankLineCounter blank;
  std::uint32_t j = from;
  auto done = [&](bool found) {
    note_plain_steps(s, Lookahead::TextBracket, j - from);
    return found;
  };
  for (; j < n; ++j) {
    SyntaxKind k = kind_at(s, j);
    if (blank.step(k)) return done(false);
    switch (k) {
      case SyntaxKind::ControlWord:
        if ((is_real_begin(s, j) || is_real_end(s, j)) && !s.in_code && !is_expl_code_line(s, j)) {
          return done(false);
        }
        break;
      case SyntaxKind::LBrace:
        if (!is_unbalanced(s, j)) ++braces;
        break;
      case SyntaxKind::RBrace:
        if (is_unbalanced(s, j)) break;
        if (braces == 0) return done(false);
        --braces;
        break;
      case SyntaxKind::LBracket:
        if (braces == 0 && is_control_sequence(kind_at(s, j - 1))) ++nested;
        break;
      case SyntaxKind::RBracket:
        if (braces != 0) break;
        if (nested == 0) return done(true);
        --nested;
        break;
      default:
        break;
    }
  }
  return done(false);
}

// The same inside math, where math delimiters also give up and every brace
// counts.
bool math_bracket_closes(const ParserState& s, std::uint32_t from) {
  if (use_tables(s, Lookahead::MathBracket)) return indexed_math_bracket_closes(s, from);
  const std::uint32_t n = s.token_count();
  std::uint32_t braces = 0;
  std::uint32_t nested = 0;
  BlankLineCounter blank;
  std::uint32_t j = from;
  auto done = [&](bool found) {
    note_plain_steps(s, Lookahead::MathBracket, j - from);
    return found;
  };
  for (; j < n; ++j) {
    SyntaxKind k = kind_at(s, j);
    if (blank.step(k)) return done(false);
    switch (k) {
      case SyntaxKind::Dollar:
        return done(false);
      case SyntaxKind::ControlSymbol:
        if (text_is(text_at(s, j), "\\]") || text_is(text_at(s, j), "\\)")) return done(false);
        break;
      case SyntaxKind::ControlWord:
        if (is_real_begin(s, j) || is_real_end(s, j)) return done(false);
        break;
      case SyntaxKind::LBrace:
        ++braces;
        break;
      case SyntaxKind::RBrace:
        if (braces == 0) return done(false);
        --braces;
        break;
      case SyntaxKind::LBracket:
        if (braces == 0 && is_control_sequence(kind_at(s, j - 1))) ++nested;
        break;
      case SyntaxKind::RBracket:
        if (braces != 0) break;
        if (nested == 0) return done(true);
        --nested;
        break;
      default:
        break;
    }
  }
  return done(false);
}

// Inside a code block: bounded by the block, no nesting, and a blank line is
// two line ends with only blanks between them.
bool region_bracket_closes(const ParserState& s, std::uint32_t from) {
  if (use_tables(s, Lookahead::RegionBracket)) {
    if (std::optional<bool> answer = indexed_region_bracket_closes(s, from)) return *answer;
  }
  const std::uint32_t end = region_limit(s);
  std::uint32_t braces = 0;
  bool after_line_end = false;
  std::uint32_t j = from;
  auto done = [&](bool found) {
    note_plain_steps(s, Lookahead::RegionBracket, j - from);
    return found;
  };
  for (; j < end; ++j) {
    SyntaxKind k = kind_at(s, j);
    if (k == SyntaxKind::Newline) {
      if (after_line_end) return done(false);
      after_line_end = true;
      continue;
    }
    if (k != SyntaxKind::Whitespace) after_line_end = false;
    if (k == SyntaxKind::LBrace) {
      if (!is_unbalanced(s, j)) ++braces;
    } else if (k == SyntaxKind::RBrace) {
      if (is_unbalanced(s, j)) continue;
      if (braces == 0) return done(false);
      --braces;
    } else if (k == SyntaxKind::RBracket && braces == 0) {
      return done(true);
    }
  }
  return done(false);
}

}  // namespace

void parse_command(ParserState& s) {
  const std::string_view name = text_at(s, s.pos);
  emit_start(s, SyntaxKind::Command);
  consume_token(s);

  bool defines_symbol = false;
  if (is_primitive_definition(name) && !at_eof(s)) {
    peek(s);
    TriviaRun run = is_trivia_at(s, s.pos) ? scan_trivia_run(s, s.pos)
                                           : TriviaRun{s.pos, kNoIndex, false};
    if (run_has_follower(s, run) && !run.blank &&
        kind_at(s, run.end) == SyntaxKind::ControlSymbol) {
      while (s.pos <= run.end) {
        peek(s);
        consume_token(s);
      }
      defines_symbol = true;
    }
  }

  // Only the arguments read whether they are code, and which shape they
  // take: most commands have none, and their names are not looked at again.
  if (may_take_argument_at(s, s.pos)) {
    const bool saved_in_code = s.in_code;
    s.in_code = saved_in_code || defines_symbol || is_code_command(name);
    parse_arguments(s, is_size_command(name) ? ArgumentMode::NoOptional : ArgumentMode::Normal);
    s.in_code = saved_in_code;
  }
  emit_finish(s);
}

void parse_arguments(ParserState& s, ArgumentMode mode) {
  const std::uint32_t n = s.token_count();
  while (s.pos < n) {
    peek(s);
    const std::uint32_t p = s.pos;
    if (kind_at(s, p) == SyntaxKind::LBrace) {
      // The commonest argument, with no trivia before it.
      if (is_unbalanced(s, p)) return;
      parse_brace_group(s);
      continue;
    }
    TriviaRun run = is_trivia_at(s, p) ? scan_trivia_run(s, p) : TriviaRun{p, kNoIndex, false};
    if (!run_has_follower(s, run) || run.blank) return;
    const std::uint32_t t = run.end;
    auto emit_run = [&] {
      while (s.pos < t) {
        peek(s);
        consume_token(s);
      }
    };
    switch (kind_at(s, t)) {
      case SyntaxKind::LBrace:
        if (is_unbalanced(s, t)) return;
        emit_run();
        parse_brace_group(s);
        break;
      case SyntaxKind::LBracket: {
        if (mode == ArgumentMode::NoOptional) return;
        if ((mode == ArgumentMode::Adjacent || s.math_depth != 0) && t != p) return;
        if (s.math_depth != 0 && !math_bracket_closes(s, t + 1)) return;
        if (s.region_end) {
          if (!region_bracket_closes(s, t + 1)) return;
        } else if (s.math_depth == 0 && !plain_bracket_closes(s, t + 1)) {
          return;
        }
        emit_run();
        parse_bracket_group(s);
        break;
      }
      case SyntaxKind::InlineVerbatim:
        if (t != p || text_at(s, t).starts_with('\\')) return;
        consume_token(s);
        break;
      default:
        return;
    }
  }
}

namespace {

// The rest of a brace group whose start and `{` are written, and whose
// plain items at the position, if any, are taken.
void parse_brace_group_rest(ParserState& s, std::uint32_t open) {
  NestingScope scope(s);
  ++s.brace_depth;
  s.brace_starts.push_back(open);
  // The plain items at the position are taken: the item there is none, or
  // the cursor's room ran out, and either way `parse_item`'s path takes it.
  bool taken = true;
  for (;;) {
    peek(s);
    if (at_eof(s)) {
      push_error_at(s, s.starts[open], s.starts[open + 1], "unclosed `{`");
      break;
    }
    if (kind_at(s, s.pos) == SyntaxKind::RBrace) {
      consume_token(s);
      break;
    }
    if (scope.flat) {
      parse_flat_item(s, false);
      continue;
    }
    if (!taken && take_plain_text_items(s, s.token_count(), 0, false) &&
        (at_eof(s) || kind_at(s, s.pos) == SyntaxKind::RBrace)) {
      continue;
    }
    taken = false;
    if (!opens_nothing(kind_at(s, s.pos))) {
      // `parse_item` with the test of the kind already made.
      peek(s);
      parse_construct_item(s);
    } else {
      // A run of tokens that open nothing is taken at once; the item after
      // it comes round again.
      const std::uint32_t n = s.token_count();
      std::uint32_t e = s.pos + 1;
      while (e < n && opens_nothing(kind_at(s, e))) ++e;
      consume_tokens_to(s, e);
    }
  }
  --s.brace_depth;
  s.brace_starts.pop_back();
  emit_finish(s);
}

}  // namespace

// A brace group of text items; math groups have a loop of their own.
void parse_brace_group(ParserState& s) {
  const std::uint32_t open = s.pos;
  emit_start(s, SyntaxKind::BraceGroup);
  consume_token(s);
  // Most groups, arguments above all, hold plain items alone: those are
  // taken here, as the group's first turn would take them, and the group is
  // closed without its bookkeeping. Plain items read none of it, but past
  // the nesting limit they are tokens, so a flat group goes the full way.
  if (s.nesting < NESTING_LIMIT) {
    take_plain_text_items(s, s.token_count(), 0, false);
    if (s.pos < s.token_count() && kind_at(s, s.pos) == SyntaxKind::RBrace) {
      consume_token(s);
      emit_finish(s);
      return;
    }
  }
  parse_brace_group_rest(s, open);
}

void parse_bracket_group(ParserState& s) {
  constexpr std::uint64_t kCloser = std::uint64_t{1} << syntax::raw(SyntaxKind::RBracket);
  {
    // One plain item and the `]`, as in `\sqrt[3]`: the loop below would
    // take the item as its token, flat or not, and then close the group.
    const std::uint32_t p = s.pos;
    if (!s.region_end && p + 2 < s.token_count() && kind_at(s, p + 2) == SyntaxKind::RBracket &&
        is_plain_item_kind(kind_at(s, p + 1), kCloser)) {
      emit_start(s, SyntaxKind::BracketGroup);
      consume_tokens_to(s, p + 3);
      emit_finish(s);
      return;
    }
  }
  NestingScope scope(s);
  const std::uint32_t open = s.pos;
  emit_start(s, SyntaxKind::BracketGroup);
  consume_token(s);
  bool closed = false;
  for (;;) {
    peek(s);
    if (at_eof(s)) break;
    const std::uint32_t p = s.pos;
    SyntaxKind k = kind_at(s, p);
    if (k == SyntaxKind::RBrace) break;
    if (k == SyntaxKind::RBracket) {
      consume_token(s);
      closed = true;
      break;
    }
    if (k == SyntaxKind::ControlWord && (is_real_begin(s, p) || is_real_end(s, p)) &&
        !s.in_code && !is_expl_code_line(s, p)) {
      break;
    }
    if (syntax::is_trivia(k) && scan_trivia_run(s, p, /*bracket_rule=*/true).blank) break;
    if (s.region_end && p >= *s.region_end) break;
    {
      // Tokens that open and close nothing, no trivia among them, are taken
      // at once (flat or not, such an item is the token).
      const std::uint32_t limit = s.region_end ? std::min(s.token_count(), *s.region_end) : s.token_count();
      if (!scope.flat && take_plain_text_items(s, limit, kTriviaKinds | kCloser, false)) continue;
      std::uint32_t e = p;
      while (e < limit && is_plain_item_kind(kind_at(s, e), kCloser)) ++e;
      if (e != p) {
        consume_tokens_to(s, e);
        continue;
      }
    }
    if (scope.flat) {
      parse_flat_item(s, false);
    } else {
      parse_item(s);
    }
  }
  if (!closed) push_error_at(s, s.starts[open], s.starts[open + 1], "unclosed `[`");
  emit_finish(s);
}

void parse_line_break(ParserState& s) {
  emit_start(s, SyntaxKind::LineBreak);
  consume_token(s);
  if (is_word_at(s, s.pos, SyntaxKind::Word, "*")) {
    peek(s);
    consume_token(s);
  }
  if (s.pos < s.token_count() && kind_at(s, s.pos) == SyntaxKind::LBracket) {
    peek(s);
    parse_bracket_group(s);
  }
  emit_finish(s);
}

}  // namespace quorlix::parser
