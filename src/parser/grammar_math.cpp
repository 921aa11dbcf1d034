// Math: inline and display math, math bodies and their items, words cut into
// operator and relation pieces, `\left`...`\right`, and scripts.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parser/grammar_internal.h"

namespace quorlix::parser {

using syntax::SyntaxKind;

namespace {

bool is_math_symbol_closer(std::string_view text) {
  return text_is(text, "\\]") || text_is(text, "\\)");
}

inline bool is_script_operator(SyntaxKind k) {
  return k == SyntaxKind::Caret || k == SyntaxKind::Underscore;
}

// The plain tokens of the math body loops, which the loops only consume:
// an atom of one token that is not the last token and that no script
// follows (`alone_at`), and a blank before a token that is no trivia.
inline bool alone_at(const ParserState& s, std::uint32_t p) {
  return p + 1 < s.token_count() && no_script_follows(s, p + 1);
}
inline bool blank_before_token(const ParserState& s, std::uint32_t p) {
  return p + 1 < s.token_count() && !syntax::is_trivia(s.tokens[p + 1].kind);
}

// Tokens at which a math body, a `\left` body or an operand gives up.
inline bool stops_math_operand(const ParserState& s, std::uint32_t i) {
  switch (kind_at(s, i)) {
    case SyntaxKind::RBrace:
    case SyntaxKind::Dollar:
      return true;
    case SyntaxKind::ControlSymbol:
      return is_math_symbol_closer(text_at(s, i));
    case SyntaxKind::ControlWord:
      return is_real_end(s, i);
    default:
      return false;
  }
}

void push_with_opener(ParserState& s, std::uint32_t start, std::uint32_t end,
                      std::string_view opener, bool blank_line) {
  base::String message = "unclosed `";
  message += opener;
  message += blank_line ? "` (a blank line ends math)" : "`";
  push_error_at(s, start, end, message);
}

// Room for `count` more steps through the cursor (never with the tree
// builder): a short run of steps is then written with one test.
inline bool has_room(const ParserState& s, std::size_t count) {
  return static_cast<std::size_t>(s.step_limit - s.step_end) >= count;
}

// A command without arguments: its node around its token.
[[gnu::always_inline]] inline void take_plain_command(ParserState& s) {
  if (has_room(s, 3)) {
    s.step_end = write_command_of_token(s.step_end, s.pos);
    ++s.finish_steps;
    ++s.pos;
    return;
  }
  emit_start(s, SyntaxKind::Command);
  consume_token(s);
  emit_finish(s);
}

enum class DollarCloser : std::uint8_t { Single, Double };

// Whether the line end at j completes a blank line for a scan that started
// at `from`: an earlier line end at or after `from` with only blanks and dtx
// markers between the two.
bool completes_blank_line(const ParserState& s, std::uint32_t from, std::uint32_t j) {
  while (j > from) {
    switch (kind_at(s, --j)) {
      case SyntaxKind::Newline:
        return true;
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
      case SyntaxKind::DtxGuard:
        break;
      default:
        return false;
    }
  }
  return false;
}

// What the closer scans add to the brace depth at each token kind, and the
// kinds at which they stop (beside a control word that may be `\begin` or
// `\end`, and a `}` that closes the level of the scan's start), when every
// brace counts. Indexed by the low byte of the kind, which is the whole kind:
// the loads need no mask then.
constexpr std::array<std::int8_t, 256> kScanDelta = [] {
  static_assert(syntax::kMaxSyntaxKind < 256);
  std::array<std::int8_t, 256> c{};
  c[syntax::raw(SyntaxKind::LBrace)] = 1;
  c[syntax::raw(SyntaxKind::RBrace)] = -1;
  return c;
}();
template <SyntaxKind closer_kind>
constexpr std::array<std::uint8_t, 256> kScanStop = [] {
  std::array<std::uint8_t, 256> c{};
  c[syntax::raw(SyntaxKind::Newline)] = 1;
  c[syntax::raw(closer_kind)] = 1;
  return c;
}();

// The first four bytes of a token's text as a number, or 0 for a shorter
// token: a control word is then sorted by one comparison with a literal's.
inline std::uint32_t first_four(const Token& t) {
  static constexpr char kZeros[4] = {};
  const char* q = t.size >= 4 ? t.data : kZeros;
  std::uint32_t w;
  std::memcpy(&w, q, 4);
  return w;
}
template <std::size_t N>
constexpr std::uint32_t first_four_of(const char (&literal)[N]) {
  static_assert(N > 4);
  return static_cast<std::uint32_t>(static_cast<unsigned char>(literal[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(literal[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(literal[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(literal[3])) << 24;
}
static_assert(std::endian::native == std::endian::little);
// A test's answer as a number, for conditions joined without a branch.
constexpr unsigned bit(bool b) { return static_cast<unsigned>(b); }

// A control word that may be `\begin` or `\end`: of six or four bytes, the
// first four of them `\beg` or `\end`. Tested without a branch on the kind,
// so that the closer scan's loop tests one condition per token.
inline unsigned may_name_environment(const Token& t) {
  const std::uint32_t w = first_four(t);
  const unsigned named = (bit(w == first_four_of("\\end")) & bit(t.size == 4)) |
                         (bit(w == first_four_of("\\begin")) & bit(t.size == 6));
  return bit(t.kind == SyntaxKind::ControlWord) & named;
}

// The first place in [lo, hi) where `\end` or `\beg` starts, or hi.
// Bytes up to `readable` may be read past `hi`, so that a short range is
// searched by whole blocks.
const char* find_environment_word(const char* lo, const char* hi, const char* readable) {
  auto at = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w == first_four_of("\\end") || w == first_four_of("\\begin");
  };
#if defined(__SSE2__)
  // A backslash before `b` or `e`, sixteen places at a time.
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i b = _mm_set1_epi8('b');
  const __m128i e = _mm_set1_epi8('e');
  auto leads = [&](const char* p) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(next, b), _mm_cmpeq_epi8(next, e));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, backslash), lead)));
  };
  for (; lo < hi && readable - lo >= 36; lo += 32) {
    for (std::uint32_t bits = leads(lo) | leads(lo + 16) << 16; bits != 0; bits &= bits - 1) {
      const char* p = lo + std::countr_zero(bits);
      if (hi - p < 4) return hi;
      if (at(p)) return p;
    }
  }
  if (lo >= hi) return hi;
#endif
  for (; hi - lo >= 4; ++lo) {
    if (at(lo)) return lo;
  }
  return hi;
}

// The token among [from, to) that holds byte `offset` of their text: from a
// guess by the tokens' mean size, widened until it holds the byte, so that
// the search reads few tokens ahead of the scan.
std::uint32_t token_at(const Token* tokens, std::uint32_t from, std::uint32_t to, std::size_t offset) {
  const char* const base = tokens[from].data;
  const Token& last = tokens[to - 1];
  const std::size_t bytes = static_cast<std::size_t>(last.data + last.size - base);
  auto place = [&](std::uint32_t i) { return static_cast<std::size_t>(tokens[i].data - base); };
  std::uint32_t lo = from + static_cast<std::uint32_t>(offset * (to - from) / bytes);
  std::uint32_t hi = lo + 1;
  // place(lo) <= offset < place(hi), with `to` past every byte.
  for (std::uint32_t step = 1; place(lo) > offset; step *= 2) {
    hi = lo;
    lo = lo - from > step ? lo - step : from;
  }
  for (std::uint32_t step = 1; hi < to && place(hi) <= offset; step *= 2) {
    lo = hi;
    hi = to - hi > step ? hi + step : to;
  }
  while (hi - lo > 1) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    (place(mid) <= offset ? lo : hi) = mid;
  }
  return lo;
}

// A position at or after `from` before which, from `from` on, no token may
// be `\begin` or `\end` (`may_name_environment`): the next such token, or
// the end of the stretch searched. The text is searched a stretch of tokens
// at a time and the answer kept, so that the closer scans, which cover most
// of a formula's tokens, need not look at each token's text. Tokens that do
// not lie in one text, as the lexer leaves them, get `from` itself.
std::uint32_t environment_word_bound(const ParserState& s, std::uint32_t from) {
  LookaheadIndex& x = s.index;
  if (x.env_word_from <= from && from < x.env_word_to) return x.env_word_to;
  constexpr std::uint32_t stretch = 1024;
  const std::uint32_t n = s.token_count();
  const std::uint32_t to = n - from > stretch ? from + stretch : n;
  if (to == from) return from;
  const Token* const tokens = s.tokens.data();
  if (x.env_word_text == 0) {
    const Token& last = tokens[n - 1];
    x.env_word_text = tokens[0].data + s.starts[n] == last.data + last.size ? 1 : 2;
    x.env_word_readable = last.data + last.size;
  }
  if (x.env_word_text != 1) return from;
  const char* const lo = tokens[from].data;
  const char* const hi = tokens[to - 1].data + tokens[to - 1].size;
  std::uint32_t found = to;
  for (const char* p = lo; (p = find_environment_word(p, hi, x.env_word_readable)) != hi; ++p) {
    const std::uint32_t i = token_at(tokens, from, to, static_cast<std::size_t>(p - lo));
    if (tokens[i].data == p && may_name_environment(tokens[i])) {
      found = i;
      break;
    }
  }
  x.env_word_from = from;
  x.env_word_to = found;
  return found;
}

// Environment depth and blank lines as `has_math_closer` counts them; the
// answer for the closer itself is left to the callers' `closer` test, which
// is asked only at tokens of `closer_kind`.
template <SyntaxKind closer_kind, class Closer>
bool math_closer_ahead(const ParserState& s, std::uint32_t from, MathCloser kind, Closer closer) {
  if (use_tables(s, Lookahead::MathCloser)) {
    if (std::optional<bool> answer = indexed_math_closer(s, from, kind)) return *answer;
  }
  const std::uint32_t end = region_limit(s);
  std::uint32_t environments = 0;
  std::uint32_t j = from;
  auto done = [&](bool found) {
    note_plain_steps(s, Lookahead::MathCloser, j - from);
    return found;
  };
  auto control_word_ends = [&] {
    if (s.in_code || is_expl_code_line(s, j)) return false;
    if (is_real_begin(s, j)) {
      ++environments;
    } else if (is_real_end(s, j)) {
      if (environments == 0) return true;
      --environments;
    }
    return false;
  };
  if (s.unbalanced_braces.empty()) {
    // Every brace counts, so the loop stops only at braces, line ends,
    // control words and the closer's kind, one table look each: a formula's
    // letters, digits and scripts go by with one test. Only a control word
    // of four or six bytes can be `\end` or `\begin`.
    // Where no token may be `\begin` or `\end`, the loop leaves their test
    // out and asks it only at the bound.
    std::int32_t depth = 0;
    const Token* const tokens = s.tokens.data();
    const Token* const last = tokens + end;
    // 0 or 1 for the answer, 2 to go on.
    auto stop_at = [&](const Token* t) -> int {
      j = static_cast<std::uint32_t>(t - tokens);
      const SyntaxKind k = t->kind;
      if (depth < 0) return 0;  // a `}` that closes the start's level
      if (k == SyntaxKind::Newline) {
        if (depth == 0 && environments == 0 && completes_blank_line(s, from, j)) return 0;
      } else if (k == SyntaxKind::ControlWord) {
        if (control_word_ends()) return 0;
      } else if (depth == 0 && closer(j)) {
        return 1;
      }
      return 2;
    };
    // Steps the scan over [t, to), testing the tokens that may be `\begin`
    // or `\end` where `environment_words`; 0 or 1 for an answer, 2 at `to`.
    auto scan = [&](const Token*& t, const Token* to, bool environment_words)
                    __attribute__((always_inline)) -> int {
      for (; t < to; ++t) {
        const auto b = static_cast<std::uint8_t>(syntax::raw(t->kind));
        depth += kScanDelta[b];
        const unsigned stop = kScanStop<closer_kind>[b] | bit(depth < 0) |
                              (environment_words ? may_name_environment(*t) : 0u);
        if (stop == 0) [[likely]]
          continue;
        if (const int answer = stop_at(t); answer != 2) return answer;
      }
      return 2;
    };
    const Token* t = tokens + j;
    const LookaheadIndex& x = s.index;
    if (j < x.env_word_from || j >= x.env_word_to) {
      // Short scans, as in text with a formula here and there, test each
      // token: the search would cost them more than it saves.
      constexpr std::uint32_t kTestedFirst = 16;
      const Token* const tested_end = tokens + (j >= end ? j : end - j > kTestedFirst ? j + kTestedFirst : end);
      if (const int answer = scan(t, tested_end, true); answer != 2) return done(answer == 1);
    }
    while (t < last) {
      const std::uint32_t at = static_cast<std::uint32_t>(t - tokens);
      const std::uint32_t known = x.env_word_from <= at && at < x.env_word_to ? x.env_word_to
                                                                              : environment_word_bound(s, at);
      if (const int answer = scan(t, tokens + std::min(known, end), false); answer != 2) {
        return done(answer == 1);
      }
      // The bound: a token that may be `\begin` or `\end`, or the end of
      // the stretch searched.
      if (t == last) break;
      if (const int answer = scan(t, t + 1, true); answer != 2) return done(answer == 1);
    }
    j = std::max(j, end);
    return done(false);
  }
  std::uint32_t braces = 0;
  std::uint32_t line_ends = 0;
  for (; j < end; ++j) {
    const SyntaxKind k = kind_at(s, j);
    switch (k) {
      case SyntaxKind::Newline:
        ++line_ends;
        if (line_ends > 1 && braces == 0 && environments == 0) return done(false);
        continue;
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
      case SyntaxKind::DtxGuard:
        continue;
      case SyntaxKind::ControlWord:
        if (control_word_ends()) return done(false);
        break;
      case SyntaxKind::LBrace:
        if (!is_unbalanced(s, j)) ++braces;
        break;
      case SyntaxKind::RBrace:
        if (is_unbalanced(s, j)) break;
        if (braces == 0) return done(false);
        --braces;
        break;
      default:
        if (braces == 0 && closer(j)) return done(true);
        break;
    }
    line_ends = 0;
  }
  return done(false);
}

bool dollar_closer_ahead(const ParserState& s, std::uint32_t from, bool display) {
  const std::uint32_t n = s.token_count();
  return math_closer_ahead<SyntaxKind::Dollar>(
      s, from, display ? MathCloser::DoubleDollar : MathCloser::Dollar, [&](std::uint32_t j) {
    if (kind_at(s, j) != SyntaxKind::Dollar) return false;
    return !display || (j + 1 < n && kind_at(s, j + 1) == SyntaxKind::Dollar);
  });
}

// The delimiter of `\left` or `\right` as most are, right after the
// command and ending nothing (`(`, `.`): taken at once, or false when
// `parse_left_right_delimiter` has to look.
inline bool take_plain_delimiter(ParserState& s) {
  if (s.pos >= s.token_count()) return false;
  switch (kind_at(s, s.pos)) {
    case SyntaxKind::ControlWord:
    case SyntaxKind::ControlSymbol:
    case SyntaxKind::RBrace:
    case SyntaxKind::Dollar:
      return false;
    default:
      if (is_trivia_at(s, s.pos)) return false;
      peek(s);
      consume_token(s);
      return true;
  }
}

// What the `\left` scan does at each kind, by the low byte of the kind:
// the line-end count is kept across blanks and line ends (which count
// themselves) and cleared by anything else; the scan looks closer at line
// ends, braces, dollars and control symbols.
constexpr std::array<std::uint32_t, 256> kLeftKeep = [] {
  std::array<std::uint32_t, 256> c{};
  for (SyntaxKind k : {SyntaxKind::Whitespace, SyntaxKind::Newline, SyntaxKind::DtxPercent,
                       SyntaxKind::DtxGuard}) {
    c[syntax::raw(k)] = UINT32_MAX;
  }
  return c;
}();
constexpr std::array<std::uint8_t, 256> kLeftLook = [] {
  std::array<std::uint8_t, 256> c{};
  for (SyntaxKind k : {SyntaxKind::Newline, SyntaxKind::LBrace, SyntaxKind::RBrace,
                       SyntaxKind::Dollar, SyntaxKind::ControlSymbol}) {
    c[syntax::raw(k)] = 1;
  }
  return c;
}();
// A control word that may be `\right`, `\left`, `\end` or `\begin`, by its
// size and first four bytes.
inline unsigned may_lead_left_scan(const Token& t) {
  const std::uint32_t w = first_four(t);
  const unsigned named = (bit(w == first_four_of("\\right")) & bit(t.size == 6)) |
                         (bit(w == first_four_of("\\left")) & bit(t.size == 5)) |
                         (bit(w == first_four_of("\\end")) & bit(t.size == 4)) |
                         (bit(w == first_four_of("\\begin")) & bit(t.size == 6));
  return bit(t.kind == SyntaxKind::ControlWord) & named;
}

// Whether a `\right` closes the `\left` at `left`; a stack of open groups
// (G), environments (E) and nested `\left` (L). Groups are only pushed on
// groups once one is open, so the stack holds the E and L entries and a
// count stands for the groups open above them.
bool left_finds_right(ParserState& s, std::uint32_t left) {
  if (use_tables(s, Lookahead::Left) && (s.in_code || s.unbalanced_braces.empty())) {
    return indexed_left_finds_right(s, left);
  }
  constexpr std::uint8_t E = 1, L = 2;
  base::Vec<std::uint8_t>& stack = s.scratch;
  stack.clear();
  std::uint32_t groups = 0;
  const bool every_brace = s.unbalanced_braces.empty();
  auto counts = [&](std::uint32_t i) { return every_brace || !is_unbalanced(s, i); };
  const std::uint32_t end = region_limit(s);
  std::uint32_t line_ends = 0;
  std::uint32_t j = left + 1;
  auto done = [&](bool found) {
    note_plain_steps(s, Lookahead::Left, j - (left + 1));
    return found;
  };
  // A control word at i: `\right`, `\left`, a real `\end` or `\begin` move
  // the stack; the answer when the scan ends there (1 found, 0 not), or -1.
  auto control_word = [&](std::uint32_t i) -> int {
    if (s.in_code || is_expl_code_line(s, i)) return -1;
    const std::string_view text = text_at(s, i);
    if (text_is(text, "\\right")) {
      if (stack.empty()) return 1;
      if (stack.back() != L) return 0;
      stack.pop_back();
    } else if (text_is(text, "\\left")) {
      stack.push_back(L);
    } else if (is_real_end(s, i)) {
      if (stack.empty() || stack.back() != E) return 0;
      stack.pop_back();
    } else if (is_real_begin(s, i)) {
      stack.push_back(E);
    }
    return -1;
  };
  if (every_brace) {
    // Most tokens are neither braces nor one of the four control words that
    // the scan looks at: they only keep or clear the line-end count, by a
    // mask, so that the loop tests one condition per token; a group is gone
    // through by its depth alone.
    const Token* const tokens = s.tokens.data();
    for (; j < end; ++j) {
      const Token& t = tokens[j];
      const auto b = static_cast<std::uint8_t>(syntax::raw(t.kind));
      line_ends &= kLeftKeep[b];
      if ((kLeftLook[b] | may_lead_left_scan(t)) == 0) [[likely]]
        continue;
      switch (t.kind) {
        case SyntaxKind::ControlWord:
          if (const int answer = control_word(j); answer >= 0) return done(answer == 1);
          break;
        case SyntaxKind::ControlSymbol:
          if (is_math_symbol_closer(t.text())) return done(false);
          break;
        case SyntaxKind::LBrace: {
          std::int32_t depth = 1;
          while (++j < end) {
            depth += kScanDelta[static_cast<std::uint8_t>(syntax::raw(tokens[j].kind))];
            if (depth == 0) break;
          }
          if (j >= end) return done(false);
          break;  // at the group's `}`
        }
        case SyntaxKind::Newline:
          ++line_ends;
          if (line_ends >= 2 && stack.empty()) return done(false);
          break;
        default:  // `}` and `$`
          return done(false);
      }
    }
    return done(false);
  }
  for (; j < end; ++j) {
    const SyntaxKind k = kind_at(s, j);
    if (groups != 0) {
      if (k == SyntaxKind::LBrace) {
        if (counts(j)) ++groups;
      } else if (k == SyntaxKind::RBrace) {
        if (counts(j)) --groups;
      }
      continue;
    }
    switch (k) {
      case SyntaxKind::ControlWord:
        line_ends = 0;
        if (const int answer = control_word(j); answer >= 0) return done(answer == 1);
        break;
      case SyntaxKind::ControlSymbol:
        if (is_math_symbol_closer(text_at(s, j))) return done(false);
        line_ends = 0;
        break;
      case SyntaxKind::LBrace:
        line_ends = 0;
        if (counts(j)) groups = 1;
        break;
      case SyntaxKind::RBrace:
        line_ends = 0;
        if (counts(j)) return done(false);
        break;
      case SyntaxKind::Dollar:
        return done(false);
      case SyntaxKind::Newline:
        ++line_ends;
        if (line_ends >= 2 && stack.empty()) return done(false);
        break;
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
      case SyntaxKind::DtxGuard:
        break;
      default:
        line_ends = 0;
        break;
    }
  }
  return done(false);
}

// What a body's own case made of the token at hand: taken, left to the
// items, or the end of the body at its closer or at a token that stops it.
enum class BodyStep : std::uint8_t { Taken, Item, Closer, Stop };
// Where a body ended.
enum class BodyEnd : std::uint8_t { Closer, Stop, Blank, Eof };

// The loop of every math body. The kind is sorted once and each plain token
// taken where it is sorted, the commonest kinds first: a word, then a blank
// before a token where a blank line ends the body (`kBlankEnds`), else its
// `}`, then control words. `Body` gives one case
// each for a control word, a control symbol, `}` and `$`, and `flat_item`
// before an item past the nesting limit.
template <class Body>
[[gnu::always_inline]] inline BodyEnd parse_math_body(ParserState& s, bool flat, Body& body) {
  const std::uint32_t n = s.token_count();
  const Token* const tokens = s.tokens.data();
  for (;;) {
    const std::uint32_t p = s.pos;
    if (p >= n) {
      peek(s);
      return BodyEnd::Eof;
    }
    const Token& t = tokens[p];
    BodyStep step = BodyStep::Item;
    // The plain tokens are only consumed: the position advances, so the
    // peek guard, asked at every other token, has nothing to watch there.
    if (t.kind == SyntaxKind::Word) {
      if (t.size == 1 && alone_at(s, p)) {
        consume_token(s);
        continue;
      }
      peek(s);
      if (t.size == 1 && !flat && p + 1 < n && is_script_operator(tokens[p + 1].kind)) {
        // `x^`, `a_`: the item's fast path, without its call.
        emit_start(s, SyntaxKind::Scripted);
        consume_token(s);
        parse_script_list(s, p + 1);
        continue;
      }
    } else if (Body::kBlankEnds && t.kind == SyntaxKind::Whitespace && blank_before_token(s, p)) {
      consume_token(s);
      continue;
    } else {
      peek(s);
      // Tests in turn, not a switch, whose jump on the kind is hard to
      // foresee; a group's `}` first.
      if (!Body::kBlankEnds && t.kind == SyntaxKind::RBrace) {
        step = Body::rbrace();
      } else if (t.kind == SyntaxKind::ControlWord) {
        step = body.control_word(s, t, p);
      } else if (t.kind == SyntaxKind::Dollar) {
        step = body.dollar(s, p);
      } else if (t.kind == SyntaxKind::RBrace) {
        step = Body::rbrace();
      } else if (t.kind == SyntaxKind::ControlSymbol) {
        step = body.control_symbol(t);
      } else if (is_trivia_at(s, p)) {
        if (Body::kBlankEnds && scan_trivia_run(s, p).blank) return BodyEnd::Blank;
        consume_token(s);  // flat or not
        continue;
      } else if (is_plain_atom_kind(t.kind) && alone_at(s, p)) {
        consume_token(s);
        continue;
      }
    }
    if (step == BodyStep::Closer) return BodyEnd::Closer;
    if (step == BodyStep::Stop) return BodyEnd::Stop;
    if (step == BodyStep::Taken) continue;
    if (flat) {
      body.flat_item(t);
      parse_flat_item(s, true);
    } else {
      parse_math_item_at(s);  // peeked above
    }
  }
}

// The cases a body leaves to the items.
struct PlainBodyCases {
  static BodyStep control_word(ParserState&, const Token&, std::uint32_t) { return BodyStep::Item; }
  static BodyStep control_symbol(const Token&) { return BodyStep::Item; }
  static BodyStep dollar(ParserState&, std::uint32_t) { return BodyStep::Item; }
  static void flat_item(const Token&) {}
};

struct LeftBody : PlainBodyCases {
  static constexpr bool kBlankEnds = true;
  std::uint32_t flat_pairs = 0;  // `\left` left open inside a flat body
  BodyStep control_word(ParserState& s, const Token& t, std::uint32_t p) {
    if (text_is(t.text(), "\\right")) {
      if (flat_pairs == 0) return BodyStep::Closer;
      --flat_pairs;
      consume_token(s);
      return BodyStep::Taken;
    }
    return is_real_end(s, p) ? BodyStep::Stop : BodyStep::Item;
  }
  static BodyStep control_symbol(const Token& t) {
    return is_math_symbol_closer(t.text()) ? BodyStep::Stop : BodyStep::Item;
  }
  static BodyStep rbrace() { return BodyStep::Stop; }
  static BodyStep dollar(ParserState&, std::uint32_t) { return BodyStep::Stop; }
  void flat_item(const Token& t) {
    if (t.kind == SyntaxKind::ControlWord && text_is(t.text(), "\\left")) ++flat_pairs;
  }
};

void parse_left_right(ParserState& s) {
  NestingScope scope(s);
  const std::uint32_t left = s.pos;
  emit_start(s, SyntaxKind::LeftRight);
  consume_token(s);
  if (!take_plain_delimiter(s)) parse_left_right_delimiter(s, "\\left");
  emit_start(s, SyntaxKind::MathBody);
  LeftBody body;
  const bool closed = parse_math_body(s, scope.flat, body) == BodyEnd::Closer;
  if (!closed) push_error_at(s, s.starts[left], s.starts[left + 1], "unclosed `\\left`");
  emit_finish(s);  // MathBody
  if (is_word_at(s, s.pos, SyntaxKind::ControlWord, "\\right")) {
    consume_token(s);
    if (!take_plain_delimiter(s)) parse_left_right_delimiter(s, "\\right");
  }
  emit_finish(s);
}


enum class PieceClass : std::uint8_t { Operator, Relation, Other };

constexpr auto kPieceClasses = [] {
  std::array<PieceClass, 256> table{};
  table.fill(PieceClass::Other);  // every byte of a non-ASCII character too
  for (unsigned char c : {'*', '+', '-', '/'}) table[c] = PieceClass::Operator;
  for (unsigned char c : {'<', '=', '>'}) table[c] = PieceClass::Relation;
  return table;
}();

PieceClass piece_class(unsigned char c) { return kPieceClasses[c]; }

// Where the piece that starts at byte `at` of a word ends.
std::size_t piece_end(std::string_view word, std::size_t at) {
  PieceClass c = piece_class(static_cast<unsigned char>(word[at]));
  if (c == PieceClass::Operator) return at + 1;
  std::size_t j = at + 1;
  while (j < word.size() && piece_class(static_cast<unsigned char>(word[j])) == c) ++j;
  return j;
}

// Whether `parse_command` would give the control word at p no arguments:
// what follows it, directly or after one blank or line end, cannot start
// one. A control symbol may follow a primitive definition's name, and any
// other trivia is left to the general path.
[[gnu::always_inline]] inline bool takes_no_arguments(const ParserState& s, std::uint32_t p) {
  const std::uint32_t n = s.token_count();
  std::uint32_t t = p + 1;
  if (t >= n) return true;
  SyntaxKind k = s.tokens[t].kind;
  if (k == SyntaxKind::Whitespace || k == SyntaxKind::Newline) {
    if (++t >= n) return false;
    k = s.tokens[t].kind;
    if (syntax::is_trivia(k)) return false;
    // After a blank only a brace is an argument in math.
    switch (k) {
      case SyntaxKind::LBrace:
      case SyntaxKind::ControlSymbol:
        return false;
      case SyntaxKind::LBracket:
        return s.math_depth != 0;
      default:
        return true;
    }
  }
  switch (k) {
    case SyntaxKind::LBrace:
    case SyntaxKind::LBracket:
    case SyntaxKind::InlineVerbatim:
    case SyntaxKind::ControlSymbol:
    case SyntaxKind::Comment:
    case SyntaxKind::DtxPercent:
    case SyntaxKind::DtxGuard:
      return false;
    default:
      return true;
  }
}

// One of the four control words that the atom looks at before the command.
bool is_atom_lead_word(std::string_view text) {
  switch (text.size()) {
    case 4:
      return text_is(text, "\\end");
    case 5:
      return text_is(text, "\\left");
    case 6:
      return text_is(text, "\\begin") || text_is(text, "\\right");
    default:
      return false;
  }
}

// The commonest math items without the atom's dispatch: a one-byte word, a
// plain token or a control word without arguments, with the scripts right
// after it, and a command with arguments with its scripts. False when it
// took nothing.
bool take_fast_math_item(ParserState& s) {
  const std::uint32_t p = s.pos;
  if (p + 1 >= s.token_count()) return false;
  const Token& t = s.tokens[p];
  const SyntaxKind next = s.tokens[p + 1].kind;
  bool command = false;
  switch (t.kind) {
    case SyntaxKind::Word:
      if (t.size != 1) return false;  // it may be cut into pieces
      break;
    case SyntaxKind::ControlWord:
      if (is_atom_lead_word(t.text())) return false;
      if (!takes_no_arguments(s, p)) {
        // What the atom's dispatch comes to for any other control word,
        // without asking for its arguments twice.
        const std::uint32_t slot = reserve_start(s);
        parse_command(s);
        if (script_may_follow(s)) parse_scripts(s, slot);
        return true;
      }
      command = true;
      break;
    default:
      if (!is_plain_atom_kind(t.kind)) return false;
      break;
  }
  const bool scripts = next == SyntaxKind::Caret || next == SyntaxKind::Underscore;
  if (!scripts && !no_script_follows(s, p + 1)) return false;
  // No mark for `Scripted`: the general path leaves an empty one before a
  // command without scripts, which the tree never sees, and where a script
  // follows, `Scripted` starts at once, as the mark would be filled with
  // that very start before any other step.
  if (scripts) emit_start(s, SyntaxKind::Scripted);
  if (command) {
    take_plain_command(s);
  } else {
    consume_token(s);
  }
  if (scripts) parse_script_list(s, p + 1);
  return true;
}

struct GroupBody : PlainBodyCases {
  static constexpr bool kBlankEnds = false;
  static BodyStep rbrace() { return BodyStep::Closer; }
};

// A math group of one token that is an atom alone, as most script operands
// are (`^{2}`, `_{ij}`): a word that no piece cuts, or a plain token. Its
// steps are written at once, as the group's body would write them (flat or
// not, such a token is the token itself). False when the group is another.
[[gnu::always_inline]] inline bool take_plain_math_group(ParserState& s) {
  const std::uint32_t p = s.pos;  // at the `{`
  if (p + 2 >= s.token_count()) return false;
  const Token* const t = s.tokens.data() + p;
  if (t[2].kind != SyntaxKind::RBrace) return false;
  const Token& w = t[1];
  if (w.kind == SyntaxKind::Word) {
    if (w.size != 1 && piece_end(w.text(), 0) < w.size) return false;
  } else if (!is_plain_atom_kind(w.kind)) {
    return false;
  }
  emit_start(s, SyntaxKind::BraceGroup);
  consume_tokens_to(s, p + 3);
  emit_finish(s);
  return true;
}

// A math group: `{`, math elements up to its `}`; blank lines and `\end` do
// not end it, and every brace counts.
void parse_math_group_rest(ParserState& s) {
  NestingScope scope(s);
  const std::uint32_t open = s.pos;
  emit_start(s, SyntaxKind::BraceGroup);
  consume_token(s);
  ++s.brace_depth;
  s.brace_starts.push_back(open);
  GroupBody body;
  if (parse_math_body(s, scope.flat, body) == BodyEnd::Closer) {
    consume_token(s);
  } else {
    push_error_at(s, s.starts[open], s.starts[open + 1], "unclosed `{`");
  }
  --s.brace_depth;
  s.brace_starts.pop_back();
  emit_finish(s);
}

void parse_math_group(ParserState& s) {
  if (!take_plain_math_group(s)) parse_math_group_rest(s);
}

// `\(...\)`, `\[...\]`, `$...$` and `$$...$$`: a blank line, `}`, a real
// `\end` or the end of the text leave them unclosed.
struct ShiftBody : PlainBodyCases {
  static constexpr bool kBlankEnds = true;
  static BodyStep rbrace() { return BodyStep::Stop; }
  static BodyStep control_word(ParserState& s, const Token& t, std::uint32_t p) {
    return t.size == 4 && is_real_end(s, p) ? BodyStep::Stop : BodyStep::Item;
  }
};

struct DelimitedBody : ShiftBody {
  std::string_view closer;
  BodyStep control_symbol(const Token& t) const {
    return t.text() == closer ? BodyStep::Closer : BodyStep::Item;
  }
};

struct DollarBody : ShiftBody {
  bool display;
  BodyStep dollar(ParserState& s, std::uint32_t p) const {
    if (!display || (p + 1 < s.token_count() && s.tokens[p + 1].kind == SyntaxKind::Dollar)) {
      return BodyStep::Closer;
    }
    consume_token(s);  // a single `$` inside display math
    return BodyStep::Taken;
  }
};

}  // namespace

bool has_math_closer(const ParserState& s, std::uint32_t o, std::string_view closer) {
  const MathCloser kind = closer == "\\)" ? MathCloser::Paren : MathCloser::Bracket;
  return math_closer_ahead<SyntaxKind::ControlSymbol>(s, o + 1, kind, [&](std::uint32_t j) {
    return kind_at(s, j) == SyntaxKind::ControlSymbol && text_at(s, j) == closer;
  });
}

void parse_delimited_math(ParserState& s, SyntaxKind kind, std::string_view opener,
                          std::string_view closer) {
  NestingScope scope(s);
  const std::uint32_t open = s.pos;
  emit_start(s, kind);
  consume_token(s);
  emit_start(s, SyntaxKind::MathBody);
  ++s.math_depth;
  DelimitedBody body{{}, closer};
  const BodyEnd end = parse_math_body(s, scope.flat, body);
  if (end != BodyEnd::Closer) {
    push_with_opener(s, s.starts[open], s.starts[open + 1], opener, end == BodyEnd::Blank);
  }
  --s.math_depth;
  emit_finish(s);  // MathBody
  if (is_word_at(s, s.pos, SyntaxKind::ControlSymbol, closer)) consume_token(s);
  emit_finish(s);
}

void parse_dollar_math(ParserState& s) {
  const std::uint32_t n = s.token_count();
  const std::uint32_t open = s.pos;
  const bool display = open + 1 < n && kind_at(s, open + 1) == SyntaxKind::Dollar;
  const std::uint32_t opener_end = open + (display ? 2 : 1);
  if (!dollar_closer_ahead(s, opener_end, display)) {
    consume_token(s);
    return;
  }
  const std::string_view opener = display ? "$$" : "$";
  NestingScope scope(s);
  emit_start(s, display ? SyntaxKind::DisplayMath : SyntaxKind::InlineMath);
  while (s.pos < opener_end) consume_token(s);
  emit_start(s, SyntaxKind::MathBody);
  ++s.math_depth;
  DollarBody body{{}, display};
  const BodyEnd end = parse_math_body(s, scope.flat, body);
  if (end != BodyEnd::Closer) {
    push_with_opener(s, s.starts[open], s.starts[opener_end], opener, end == BodyEnd::Blank);
  }
  --s.math_depth;
  emit_finish(s);  // MathBody
  if (s.pos < n && kind_at(s, s.pos) == SyntaxKind::Dollar) {
    consume_token(s);
    if (display && s.pos < n && kind_at(s, s.pos) == SyntaxKind::Dollar) consume_token(s);
  }
  emit_finish(s);
}

void parse_math_item(ParserState& s) {
  peek(s);
  if (!at_eof(s)) parse_math_item_at(s);
}

void parse_math_item_at(ParserState& s) {
  if (take_fast_math_item(s)) return;
  const std::uint32_t p = s.pos;
  const SyntaxKind k = kind_at(s, p);
  // A word of one byte is one piece.
  if (k == SyntaxKind::Word && s.tokens[p].size > 1) {
    const std::string_view word = text_at(s, p);
    if (piece_end(word, 0) < word.size()) {
      std::size_t at = 0;
      std::uint32_t slot = 0;
      while (at < word.size()) {
        const std::size_t next = piece_end(word, at);
        if (next == word.size()) slot = reserve_start(s);
        emit_token_part(s, p, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(next));
        at = next;
      }
      ++s.pos;
      if (script_may_follow(s)) parse_scripts(s, slot);
      return;
    }
  }
  // Most atoms are one token that opens nothing and carries no script: such
  // a token needs neither the atom's dispatch nor a mark for `Scripted`.
  const bool opens = k == SyntaxKind::ControlWord || k == SyntaxKind::ControlSymbol ||
                     k == SyntaxKind::LBrace;
  if (!opens && no_script_follows(s, p + 1)) {
    consume_token(s);
    return;
  }
  const std::uint32_t slot = reserve_start(s);
  parse_math_atom(s);
  if (script_may_follow(s)) parse_scripts(s, slot);
}

void parse_math_atom(ParserState& s) {
  peek(s);
  if (at_eof(s)) return;
  const std::uint32_t p = s.pos;
  const Token& t = s.tokens[p];
  switch (t.kind) {
    case SyntaxKind::ControlWord: {
      // Only `\end`, `\left`, `\begin` and `\right` are looked at before the
      // command: their lengths sort them.
      const std::string_view text = t.text();
      switch (text.size()) {
        case 4:
          if (text_is(text, "\\end") && !s.in_code && !is_expl_code_line(s, p) &&
              has_literal_name_group(s, p)) {
            parse_stray_end(s);
            return;
          }
          break;
        case 5:
          if (text_is(text, "\\left") && left_finds_right(s, p)) {
            parse_left_right(s);
            return;
          }
          break;
        case 6:
          if (text_is(text, "\\begin")) {
            if (!s.in_code && !is_expl_code_line(s, p) && has_literal_name_group(s, p)) {
              parse_environment(s);
              return;
            }
          } else if (text_is(text, "\\right")) {
            push_error(s, "`\\right` without matching `\\left`");
            consume_token(s);
            parse_left_right_delimiter(s, "\\right");
            return;
          }
          break;
        default:
          break;
      }
      if (takes_no_arguments(s, p)) {
        take_plain_command(s);
        return;
      }
      parse_command(s);
      return;
    }
    case SyntaxKind::ControlSymbol:
      if (text_is(t.text(), "\\\\")) {
        parse_line_break(s);
      } else {
        consume_token(s);
      }
      return;
    case SyntaxKind::LBrace:
      parse_math_group(s);
      return;
    default:
      consume_token(s);
      return;
  }
}

namespace {

// The `^` or `_` of the next script after `pos`, across blanks and at most
// one line end; kNoIndex when none follows.
std::uint32_t next_script(const ParserState& s) {
  const std::uint32_t n = s.token_count();
  std::uint32_t line_ends = 0;
  for (std::uint32_t j = s.pos; j < n; ++j) {
    switch (kind_at(s, j)) {
      case SyntaxKind::Whitespace:
      case SyntaxKind::DtxPercent:
      case SyntaxKind::DtxGuard:
        break;
      case SyntaxKind::Newline:
        if (++line_ends >= 2) return kNoIndex;
        break;
      case SyntaxKind::Caret:
      case SyntaxKind::Underscore:
        return j;
      default:
        return kNoIndex;
    }
  }
  return kNoIndex;
}

}  // namespace

void parse_scripts(ParserState& s, std::uint32_t atom_start) {
  const std::uint32_t op = next_script(s);
  if (op != kNoIndex) parse_scripts_from(s, atom_start, op);
}

void parse_scripts_from(ParserState& s, std::uint32_t atom_start, std::uint32_t op) {
  commit_start(s, atom_start, SyntaxKind::Scripted);
  parse_script_list(s, op);
}

void parse_script_list(ParserState& s, std::uint32_t op) {
  const std::uint32_t n = s.token_count();
  while (op != kNoIndex) {
    while (s.pos < op) {
      peek(s);
      consume_token(s);
    }
    emit_start(s, kind_at(s, op) == SyntaxKind::Underscore ? SyntaxKind::Subscript
                                                          : SyntaxKind::Superscript);
    consume_token(s);
    // Most operands are a word or a group right after the operator.
    const SyntaxKind k = s.pos < n ? kind_at(s, s.pos) : SyntaxKind::Whitespace;
    if (k == SyntaxKind::Word || is_plain_atom_kind(k)) {
      peek(s);
      consume_token(s);
    } else if (k == SyntaxKind::LBrace) {
      peek(s);
      if (!take_plain_math_group(s)) parse_math_group_rest(s);
    } else if (blank_line_at(s, s.pos)) {
      push_error(s, "missing argument after `^`/`_`");
    } else {
      for (;;) {
        peek(s);
        if (at_eof(s) || !is_trivia_at(s, s.pos)) break;
        consume_token(s);
      }
      if (at_eof(s) || stops_math_operand(s, s.pos)) {
        push_error(s, "missing argument after `^`/`_`");
      } else {
        parse_math_atom(s);
      }
    }
    emit_finish(s);
    op = s.pos < n && (kind_at(s, s.pos) == SyntaxKind::Caret || kind_at(s, s.pos) == SyntaxKind::Underscore)
             ? s.pos
             : next_script(s);
  }
  emit_finish(s);  // Scripted
}

void parse_left_right_delimiter(ParserState& s, std::string_view command) {
  for (;;) {
    peek(s);
    if (at_eof(s) || !is_trivia_at(s, s.pos)) break;
    consume_token(s);
  }
  const std::uint32_t p = s.pos;
  if (at_eof(s) || stops_math_operand(s, p) || is_word_at(s, p, SyntaxKind::ControlWord, "\\left") ||
      is_word_at(s, p, SyntaxKind::ControlWord, "\\right")) {
    base::String message = "missing delimiter after `";
    message += command;
    message += '`';
    push_formatted_error(s, std::move(message));
    return;
  }
  consume_token(s);
}

}  // namespace quorlix::parser
