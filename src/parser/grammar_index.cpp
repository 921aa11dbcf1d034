// The look-ahead tables of grammar_index.h. Each table is one backward pass:
// a scan from position p either decides at p or continues as the scan from a
// later position would, p + 1 or the token after a group, bracket, `\left` or
// environment that the scan skips as a whole.
#include <algorithm>

#include "base/fatal.h"
#include "parser/grammar_internal.h"

namespace quorlix::parser {

using syntax::SyntaxKind;

namespace {

constexpr std::uint32_t kNone = LookaheadIndex::kNone;
constexpr std::uint32_t kYes = 0x8000'0000u;  // answer bit of a position

// Per-token facts.
constexpr std::uint8_t kDocLine = 1;    // a dtx `%` stands earlier on the token's line
constexpr std::uint8_t kExplCode = 2;   // on an expl3 code line
constexpr std::uint8_t kRealBegin = 4;  // `\begin` with a literal name group
constexpr std::uint8_t kRealEnd = 8;    // `\end` with a literal name group
// A line end that completes a blank line for the look-aheads: only blanks and
// dtx markers stand between it and the line end before it. (Look-aheads start
// after a token that is none of these, so this holds whatever their start.)
constexpr std::uint8_t kBlank = 16;

bool is_control_sequence(SyntaxKind k) {
  return k == SyntaxKind::ControlWord || k == SyntaxKind::ControlSymbol;
}

bool is_math_symbol_closer(const ParserState& s, std::uint32_t i) {
  return kind_at(s, i) == SyntaxKind::ControlSymbol &&
         (text_is(text_at(s, i), "\\]") || text_is(text_at(s, i), "\\)"));
}

// Line facts: documentation lines and expl3 code lines.
bool has_dtx_percent(const ParserState& s);

void build_line_facts(const ParserState& s) {
  LookaheadIndex& x = s.index;
  const std::uint32_t n = s.token_count();
  x.facts.assign(n, 0);
  if (x.doc_state == 1 || !has_dtx_percent(s)) {
    // Without documentation lines the facts are the expl3 stretches: the
    // last switch before a token decides.
    std::uint32_t from = 0;
    bool on = false;
    for (const ExplSwitch& sw : s.expl_switches) {
      const std::uint32_t to = std::min(sw.token + 1, n);
      if (on && from < to) std::fill(x.facts.begin() + from, x.facts.begin() + to, kExplCode);
      from = std::max(from, to);
      on = sw.on;
    }
    if (on && from < n) std::fill(x.facts.begin() + from, x.facts.end(), kExplCode);
    x.doc_state = 2;
    return;
  }
  bool doc = false;
  bool expl = false;
  std::size_t next_switch = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    // The last switch before j decides.
    while (next_switch < s.expl_switches.size() && s.expl_switches[next_switch].token < j) {
      expl = s.expl_switches[next_switch++].on;
    }
    std::uint8_t f = 0;
    if (doc) f |= kDocLine;
    if (expl && !doc) f |= kExplCode;
    x.facts[j] = f;
    const SyntaxKind k = kind_at(s, j);
    if (k == SyntaxKind::Newline) {
      doc = false;
    } else if (k == SyntaxKind::DtxPercent) {
      doc = true;
    }
  }
  x.doc_state = 2;
}

bool has_dtx_percent(const ParserState& s) {
  for (const Token& t : s.tokens) {
    if (t.kind == SyntaxKind::DtxPercent) return true;
  }
  return false;
}

}  // namespace

bool on_documentation_line(const ParserState& s, std::uint32_t i) {
  LookaheadIndex& x = s.index;
  if (x.mode == LookaheadMode::Plain) {
    while (i > 0) {
      SyntaxKind k = kind_at(s, i - 1);
      if (k == SyntaxKind::Newline) return false;
      if (k == SyntaxKind::DtxPercent) return true;
      --i;
    }
    return false;
  }
  if (x.doc_state == 0) {
    if (has_dtx_percent(s)) {
      build_line_facts(s);
    } else {
      x.doc_state = 1;
    }
  }
  if (x.doc_state == 1) return false;
  return i < x.facts.size() && (x.facts[i] & kDocLine) != 0;
}

bool is_expl_code_line_slow(const ParserState& s, std::uint32_t i) {
  return expl_on_before(s, i) && !on_documentation_line(s, i);
}

// ---------------------------------------------------------------- budget

bool use_tables(const ParserState& s, Lookahead kind) {
  const LookaheadIndex& x = s.index;
  if (x.mode == LookaheadMode::Plain) return false;
  // Positions carry flags in their top bits.
  if (s.token_count() >= (1u << 29)) return false;
  return x.mode == LookaheadMode::Tables || x.tables[static_cast<std::size_t>(kind)];
}

void note_plain_steps(const ParserState& s, Lookahead kind, std::uint32_t steps) {
  LookaheadIndex& x = s.index;
  const auto k = static_cast<std::size_t>(kind);
  x.plain_steps[k] += steps;
  if (x.plain_steps[k] > 2 * std::uint64_t{s.token_count()} + 4096) x.tables[k] = true;
}

// ---------------------------------------------------------------- shared tables

namespace {

void ensure_facts(const ParserState& s) {
  LookaheadIndex& x = s.index;
  if (!x.match.empty()) return;
  const std::uint32_t n = s.token_count();
  if (x.doc_state != 2) build_line_facts(s);
  x.match.assign(n, kNone);
  base::Vec<std::uint32_t> open;
  bool after_line_end = false;  // the last token other than blanks and dtx markers
  for (std::uint32_t j = 0; j < n; ++j) {
    const SyntaxKind k = kind_at(s, j);
    switch (k) {
      case SyntaxKind::LBrace:
        open.push_back(j);
        break;
      case SyntaxKind::RBrace:
        if (!open.empty()) {
          x.match[open.back()] = j;
          open.pop_back();
        }
        break;
      case SyntaxKind::ControlWord:
        if (text_is(text_at(s, j), "\\begin")) {
          if (has_literal_name_group(s, j)) x.facts[j] |= kRealBegin;
        } else if (text_is(text_at(s, j), "\\end")) {
          if (has_literal_name_group(s, j)) x.facts[j] |= kRealEnd;
        }
        break;
      case SyntaxKind::Newline:
        if (after_line_end) x.facts[j] |= kBlank;
        break;
      default:
        break;
    }
    if (k == SyntaxKind::Newline) {
      after_line_end = true;
    } else if (k != SyntaxKind::Whitespace && k != SyntaxKind::DtxPercent &&
               k != SyntaxKind::DtxGuard) {
      after_line_end = false;
    }
  }
}

bool fact(const ParserState& s, std::uint32_t j, std::uint8_t bit) {
  return (s.index.facts[j] & bit) != 0;
}

// The next position at or after each index whose token satisfies `hit`, or
// the token count.
template <class Hit>
void build_next(const ParserState& s, base::Vec<std::uint32_t>& table, Hit hit) {
  const std::uint32_t n = s.token_count();
  table.resize(std::size_t{n} + 1);
  table[n] = n;
  for (std::uint32_t p = n; p-- > 0;) table[p] = hit(p) ? p : table[p + 1];
}

const base::Vec<std::uint32_t>& next_blank(const ParserState& s) {
  LookaheadIndex& x = s.index;
  if (x.next_blank.empty()) {
    ensure_facts(s);
    build_next(s, x.next_blank, [&](std::uint32_t p) { return fact(s, p, kBlank); });
  }
  return x.next_blank;
}

// The token after the group that a `{` at p opens, or kNone when it never
// closes.
std::uint32_t after_group(const ParserState& s, std::uint32_t p) {
  const std::uint32_t m = s.index.match[p];
  return m == kNone ? kNone : m + 1;
}

}  // namespace

// ---------------------------------------------------------------- brackets

namespace {

// The scan for the `]` of an optional argument, seen through braces and
// nested brackets only: the `]` that closes (with the answer bit), or the
// `}` or end where it gives up. The stops that apply at any depth (blank
// lines, `\begin`/`\end`, math delimiters) are tested separately.
const base::Vec<std::uint32_t>& bracket_table(const ParserState& s) {
  LookaheadIndex& x = s.index;
  if (!x.bracket_text.empty()) return x.bracket_text;
  ensure_facts(s);
  const std::uint32_t n = s.token_count();
  base::Vec<std::uint32_t>& t = x.bracket_text;
  t.resize(std::size_t{n} + 1);
  t[n] = n;
  for (std::uint32_t p = n; p-- > 0;) {
    switch (kind_at(s, p)) {
      case SyntaxKind::LBrace: {
        const std::uint32_t after = after_group(s, p);
        t[p] = after == kNone ? n : t[after];
        break;
      }
      case SyntaxKind::RBrace:
        t[p] = p;
        break;
      case SyntaxKind::RBracket:
        t[p] = p | kYes;
        break;
      case SyntaxKind::LBracket:
        if (p > 0 && is_control_sequence(kind_at(s, p - 1))) {
          // A nested bracket: its own `]` closes it, and the scan goes on.
          const std::uint32_t inner = t[p + 1];
          t[p] = (inner & kYes) != 0 ? t[(inner & ~kYes) + 1] : inner;
        } else {
          t[p] = t[p + 1];
        }
        break;
      default:
        t[p] = t[p + 1];
        break;
    }
  }
  return t;
}

}  // namespace

bool indexed_text_bracket_closes(const ParserState& s, std::uint32_t from) {
  const std::uint32_t d = bracket_table(s)[from];
  if ((d & kYes) == 0) return false;
  const std::uint32_t at = d & ~kYes;
  if (next_blank(s)[from] < at) return false;
  if (s.in_code) return true;
  LookaheadIndex& x = s.index;
  if (x.next_env_text.empty()) {
    build_next(s, x.next_env_text, [&](std::uint32_t p) {
      return fact(s, p, kRealBegin | kRealEnd) && !fact(s, p, kExplCode);
    });
  }
  return x.next_env_text[from] >= at;
}

bool indexed_math_bracket_closes(const ParserState& s, std::uint32_t from) {
  const std::uint32_t d = bracket_table(s)[from];
  if ((d & kYes) == 0) return false;
  LookaheadIndex& x = s.index;
  if (x.next_env_any.empty()) {
    // In math, blank lines, real `\begin`/`\end`, every `$` and `\]`, `\)`
    // give up at any depth.
    build_next(s, x.next_env_any, [&](std::uint32_t p) {
      return fact(s, p, kRealBegin | kRealEnd | kBlank) || kind_at(s, p) == SyntaxKind::Dollar ||
             is_math_symbol_closer(s, p);
    });
  }
  return x.next_env_any[from] >= (d & ~kYes);
}

// ---------------------------------------------------------------- split environments

bool indexed_environment_escapes_group(const ParserState& s, std::uint32_t from) {
  LookaheadIndex& x = s.index;
  base::Vec<std::uint32_t>& t = x.escape;
  if (t.empty()) {
    ensure_facts(s);
    const std::uint32_t n = s.token_count();
    t.resize(std::size_t{n} + 1);
    t[n] = n;
    for (std::uint32_t p = n; p-- > 0;) {
      const SyntaxKind k = kind_at(s, p);
      if (k == SyntaxKind::LBrace) {
        const std::uint32_t after = after_group(s, p);
        t[p] = after == kNone ? n : t[after];
      } else if (k == SyntaxKind::RBrace) {
        t[p] = p | kYes;
      } else if (k == SyntaxKind::ControlWord && !fact(s, p, kExplCode) &&
                 fact(s, p, kRealBegin | kRealEnd)) {
        if (fact(s, p, kRealEnd)) {
          t[p] = p;
        } else {
          // The `\end` that closes this `\begin` lets the scan go on after it.
          const std::uint32_t inner = t[p + 1];
          t[p] = (inner & kYes) == 0 && inner < n ? t[inner + 1] : inner;
        }
      } else {
        t[p] = t[p + 1];
      }
    }
  }
  return (t[from] & kYes) != 0;
}

// ---------------------------------------------------------------- math closers

namespace {

bool is_math_closer(const ParserState& s, std::uint32_t p, MathCloser closer) {
  switch (closer) {
    case MathCloser::Paren:
      return kind_at(s, p) == SyntaxKind::ControlSymbol && text_is(text_at(s, p), "\\)");
    case MathCloser::Bracket:
      return kind_at(s, p) == SyntaxKind::ControlSymbol && text_is(text_at(s, p), "\\]");
    case MathCloser::Dollar:
      return kind_at(s, p) == SyntaxKind::Dollar;
    case MathCloser::DoubleDollar:
      return kind_at(s, p) == SyntaxKind::Dollar && p + 1 < s.token_count() &&
             kind_at(s, p + 1) == SyntaxKind::Dollar;
  }
  return false;
}

// ---------------------------------------------------------------- code blocks

// The tables of the code block being parsed, built when first asked. Its
// unbalanced braces are exactly the ones the block's own stack does not
// pair, so pairing the braces of the block alone gives the balanced ones.
RegionTables* region_tables(const ParserState& s) {
  LookaheadIndex& x = s.index;
  const std::uint32_t b = x.region_begin;
  const std::uint32_t e = region_limit(s);
  if (!s.region_end || b > e) return nullptr;
  RegionTables& r = x.region;
  if (r.end != 0 && r.begin == b && r.end == e) return &r;
  ensure_facts(s);
  r.begin = b;
  r.end = e;
  const std::uint32_t m = e - b;
  r.match.assign(m, kNone);
  base::Vec<std::uint32_t> open;
  for (std::uint32_t j = b; j < e; ++j) {
    if (kind_at(s, j) == SyntaxKind::LBrace) {
      open.push_back(j);
    } else if (kind_at(s, j) == SyntaxKind::RBrace && !open.empty()) {
      r.match[open.back() - b] = j;
      r.match[j - b] = open.back();
      open.pop_back();
    }
  }
  auto paired = [&](std::uint32_t p) { return r.match[p - b] != kNone; };
  auto after = [&](std::uint32_t p) { return r.match[p - b] + 1 - b; };  // relative
  // Backward passes; entry m stands for the end of the block.
  auto level_table = [&](base::Vec<std::uint32_t>& t, auto hit) {
    t.resize(std::size_t{m} + 1);
    t[m] = e;
    for (std::uint32_t i = m; i-- > 0;) {
      const std::uint32_t p = b + i;
      const SyntaxKind k = kind_at(s, p);
      if (k == SyntaxKind::LBrace && paired(p)) {
        t[i] = t[after(p)];
      } else if (k == SyntaxKind::RBrace && paired(p)) {
        t[i] = e;  // the level ends
      } else {
        t[i] = hit(p) ? p : t[i + 1];
      }
    }
  };
  level_table(r.level_blank, [&](std::uint32_t p) { return fact(s, p, kBlank); });
  for (int c = 0; c < 4; ++c) r.closer[c].clear();
  // The `]` of a code block: at its own brace level, no nesting.
  r.bracket.resize(std::size_t{m} + 1);
  r.bracket[m] = e;
  for (std::uint32_t i = m; i-- > 0;) {
    const std::uint32_t p = b + i;
    const SyntaxKind k = kind_at(s, p);
    if (k == SyntaxKind::LBrace && paired(p)) {
      r.bracket[i] = r.bracket[after(p)];
    } else if (k == SyntaxKind::RBrace && paired(p)) {
      r.bracket[i] = p;
    } else if (k == SyntaxKind::RBracket) {
      r.bracket[i] = p | kYes;
    } else {
      r.bracket[i] = r.bracket[i + 1];
    }
  }
  // A blank line of code blocks: a line end with only blanks since the last.
  r.next_blank.resize(std::size_t{m} + 1);
  r.next_blank[m] = e;
  {
    base::Vec<std::uint8_t> blank(m, 0);
    bool after_line_end = false;
    for (std::uint32_t j = b; j < e; ++j) {
      const SyntaxKind k = kind_at(s, j);
      if (k == SyntaxKind::Newline) {
        blank[j - b] = after_line_end ? 1 : 0;
        after_line_end = true;
      } else if (k != SyntaxKind::Whitespace) {
        after_line_end = false;
      }
    }
    for (std::uint32_t i = m; i-- > 0;) r.next_blank[i] = blank[i] != 0 ? b + i : r.next_blank[i + 1];
  }
  return &r;
}

std::optional<bool> region_math_closer(const ParserState& s, std::uint32_t from, MathCloser closer) {
  // Code blocks parse with `in_code`: no environments are counted.
  if (!s.in_code) return std::nullopt;
  RegionTables* r = region_tables(s);
  if (r == nullptr || from < r->begin) return std::nullopt;
  if (from >= r->end) return false;
  base::Vec<std::uint32_t>& c = r->closer[static_cast<int>(closer)];
  if (c.empty()) {
    const std::uint32_t b = r->begin;
    const std::uint32_t m = r->end - b;
    c.resize(std::size_t{m} + 1);
    c[m] = r->end;
    for (std::uint32_t i = m; i-- > 0;) {
      const std::uint32_t p = b + i;
      const SyntaxKind k = kind_at(s, p);
      const bool paired = r->match[i] != kNone;
      if (k == SyntaxKind::LBrace && paired) {
        c[i] = c[r->match[i] + 1 - b];
      } else if (k == SyntaxKind::RBrace && paired) {
        c[i] = r->end;
      } else {
        c[i] = is_math_closer(s, p, closer) ? p : c[i + 1];
      }
    }
  }
  const std::uint32_t at = c[from - r->begin];
  if (at >= r->end) return false;
  return r->level_blank[from - r->begin] >= at;
}

}  // namespace

namespace {

// Whether a blank line in [from, to) stands at the brace depth of `from`
// with as many environments open as at `from` (the scan has closed none of
// its own by then). The blank lines are leaves of a minimum tree keyed by
// depth, then environment count: the minimum over the range has the least
// depth, and among those the least count.
bool blank_without_environment(const ParserState& s, std::uint32_t from, std::uint32_t to) {
  LookaheadIndex& x = s.index;
  const std::uint32_t n = s.token_count();
  constexpr std::int64_t kBias = std::int64_t{1} << 31;
  auto key = [&](std::uint32_t j) {
    return (static_cast<std::uint64_t>(x.brace_depth[j] + kBias) << 32) |
           static_cast<std::uint64_t>(x.env_count[j] + kBias);
  };
  if (x.blank_tree.empty()) {
    x.brace_depth.resize(std::size_t{n} + 1);
    x.env_count.resize(std::size_t{n} + 1);
    std::int32_t depth = 0;
    std::int32_t environments = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      x.brace_depth[j] = depth;
      x.env_count[j] = environments;
      const SyntaxKind k = kind_at(s, j);
      if (k == SyntaxKind::LBrace) {
        ++depth;
      } else if (k == SyntaxKind::RBrace) {
        --depth;
      } else if (k == SyntaxKind::ControlWord && !fact(s, j, kExplCode)) {
        if (fact(s, j, kRealBegin)) ++environments;
        if (fact(s, j, kRealEnd)) --environments;
      }
    }
    x.brace_depth[n] = depth;
    x.env_count[n] = environments;
    std::size_t leaves = 1;
    while (leaves < n) leaves *= 2;
    x.blank_leaves = leaves;
    x.blank_tree.assign(2 * leaves, UINT64_MAX);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (fact(s, j, kBlank)) x.blank_tree[leaves + j] = key(j);
    }
    for (std::size_t i = leaves; i-- > 1;) {
      x.blank_tree[i] = std::min(x.blank_tree[2 * i], x.blank_tree[2 * i + 1]);
    }
  }
  std::uint64_t least = UINT64_MAX;
  for (std::size_t lo = x.blank_leaves + from, hi = x.blank_leaves + to; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) least = std::min(least, x.blank_tree[lo++]);
    if (hi & 1) least = std::min(least, x.blank_tree[--hi]);
  }
  return least == key(from);
}

}  // namespace

std::optional<bool> indexed_region_bracket_closes(const ParserState& s, std::uint32_t from) {
  RegionTables* r = region_tables(s);
  if (r == nullptr || from < r->begin) return std::nullopt;
  if (from >= r->end) return false;
  const std::uint32_t d = r->bracket[from - r->begin];
  if ((d & kYes) == 0) return false;
  return r->next_blank[from - r->begin] >= (d & ~kYes);
}

std::optional<bool> indexed_math_closer(const ParserState& s, std::uint32_t from, MathCloser closer) {
  if (!s.unbalanced_braces.empty()) return region_math_closer(s, from, closer);
  LookaheadIndex& x = s.index;
  ensure_facts(s);
  const std::uint32_t n = s.token_count();
  base::Vec<std::uint32_t>& c = x.closer[static_cast<int>(closer)];
  if (c.empty()) {
    auto is_closer = [&](std::uint32_t p) { return is_math_closer(s, p, closer); };
    // The first closer at the brace level of each position.
    c.resize(std::size_t{n} + 1);
    c[n] = n;
    for (std::uint32_t p = n; p-- > 0;) {
      const SyntaxKind k = kind_at(s, p);
      if (k == SyntaxKind::LBrace) {
        const std::uint32_t after = after_group(s, p);
        c[p] = after == kNone ? n : c[after];
      } else if (k == SyntaxKind::RBrace) {
        c[p] = n;  // the level ends before any closer
      } else {
        c[p] = is_closer(p) ? p : c[p + 1];
      }
    }
  }
  const std::uint32_t at = c[from];
  if (at >= region_limit(s)) return false;
  if (!s.in_code) {
    // A real `\end` that closes more environments than the scan has opened,
    // at any brace depth, gives up.
    base::Vec<std::uint32_t>& drop = x.env_drop;
    if (drop.empty()) {
      drop.resize(std::size_t{n} + 1);
      drop[n] = n;
      for (std::uint32_t p = n; p-- > 0;) {
        const bool counted = kind_at(s, p) == SyntaxKind::ControlWord && !fact(s, p, kExplCode);
        if (counted && fact(s, p, kRealEnd)) {
          drop[p] = p;
        } else if (counted && fact(s, p, kRealBegin)) {
          const std::uint32_t closing = drop[p + 1];
          drop[p] = closing == n ? n : drop[closing + 1];
        } else {
          drop[p] = drop[p + 1];
        }
      }
    }
    if (drop[from] < at) return false;
  }
  base::Vec<std::uint32_t>& blank = x.level_blank;
  if (blank.empty()) {
    blank.resize(std::size_t{n} + 1);
    blank[n] = n;
    for (std::uint32_t p = n; p-- > 0;) {
      const SyntaxKind k = kind_at(s, p);
      if (k == SyntaxKind::LBrace) {
        const std::uint32_t after = after_group(s, p);
        blank[p] = after == kNone ? n : blank[after];
      } else if (k == SyntaxKind::RBrace) {
        blank[p] = n;
      } else {
        blank[p] = fact(s, p, kBlank) ? p : blank[p + 1];
      }
    }
  }
  if (blank[from] < at) {
    // A blank line at the closer's level ends the search when no environment
    // is open there.
    if (s.in_code) return false;
    return !blank_without_environment(s, from, at);
  }
  return true;
}

// ---------------------------------------------------------------- `\left`

namespace {

constexpr std::uint32_t kFail = 0;
constexpr std::uint32_t kMatch = 1u << 30;  // `\right`: the match, or the close of a nested `\left`
constexpr std::uint32_t kEnd = 2u << 30;    // a real `\end`: closes a nested environment
constexpr std::uint32_t kPosition = (1u << 30) - 1;

void build_left_tables(const ParserState& s) {
  LookaheadIndex& x = s.index;
  ensure_facts(s);
  const std::uint32_t n = s.token_count();
  base::Vec<std::uint32_t>& outer = x.left_outer;
  base::Vec<std::uint32_t>& inner = x.left_inner;
  outer.resize(std::size_t{n} + 1);
  inner.resize(std::size_t{n} + 1);
  outer[n] = inner[n] = n | kFail;
  auto at = [&](std::uint32_t p, std::uint32_t verdict) {
    outer[p] = inner[p] = p | verdict;
  };
  auto same_as = [&](std::uint32_t p, std::uint32_t next) {
    outer[p] = outer[next];
    inner[p] = inner[next];
  };
  // A nested construct from p + 1 that the verdict `closes` ends lets the
  // scan go on after its closer; any other verdict fails there.
  auto nested = [&](std::uint32_t p, std::uint32_t closes) {
    const std::uint32_t v = inner[p + 1];
    if ((v & ~kPosition) == closes) {
      same_as(p, (v & kPosition) + 1);
    } else {
      outer[p] = inner[p] = (v & kPosition) | kFail;
    }
  };
  for (std::uint32_t p = n; p-- > 0;) {
    switch (kind_at(s, p)) {
      case SyntaxKind::ControlWord: {
        if (fact(s, p, kExplCode)) {
          same_as(p, p + 1);
          break;
        }
        const std::string_view text = text_at(s, p);
        if (text_is(text, "\\right")) {
          at(p, kMatch);
        } else if (text_is(text, "\\left")) {
          nested(p, kMatch);
        } else if (fact(s, p, kRealEnd)) {
          outer[p] = p | kFail;
          inner[p] = p | kEnd;
        } else if (fact(s, p, kRealBegin)) {
          nested(p, kEnd);
        } else {
          same_as(p, p + 1);
        }
        break;
      }
      case SyntaxKind::ControlSymbol:
        if (is_math_symbol_closer(s, p)) {
          at(p, kFail);
        } else {
          same_as(p, p + 1);
        }
        break;
      case SyntaxKind::LBrace: {
        const std::uint32_t after = after_group(s, p);
        if (after == kNone) {
          outer[p] = inner[p] = n | kFail;  // the group never closes
        } else {
          same_as(p, after);
        }
        break;
      }
      case SyntaxKind::RBrace:
      case SyntaxKind::Dollar:
        at(p, kFail);
        break;
      case SyntaxKind::Newline:
        // A blank line ends the search only while nothing is open.
        outer[p] = fact(s, p, kBlank) ? (p | kFail) : outer[p + 1];
        inner[p] = inner[p + 1];
        break;
      default:
        same_as(p, p + 1);
        break;
    }
  }
}

}  // namespace

bool indexed_left_finds_right(const ParserState& s, std::uint32_t left) {
  // Inside code every control word is skipped, `\right` included.
  if (s.in_code) return false;
  if (s.index.left_outer.empty()) build_left_tables(s);
  const std::uint32_t v = s.index.left_outer[left + 1];
  return (v & ~kPosition) == kMatch && (v & kPosition) < region_limit(s);
}

// ---------------------------------------------------------------- trivia runs

namespace {

void remember_run(const ParserState& s, std::uint32_t i, std::uint32_t end) {
  TriviaRunMemo& m = s.index.run;
  m.begin = i;
  m.end = end;
  m.whole_line_comments.clear();
  m.hint = 0;
  std::uint32_t line_end[2] = {kNone, kNone};
  for (int r = 0; r < 2; ++r) m.last_blank[r] = m.last_blank_first[r] = kNone;
  for (std::uint32_t j = i; j < end; ++j) {
    switch (kind_at(s, j)) {
      case SyntaxKind::Newline:
        for (int r = 0; r < 2; ++r) {
          if (line_end[r] != kNone) {
            m.last_blank[r] = j;
            m.last_blank_first[r] = line_end[r];
          }
          line_end[r] = j;
        }
        break;
      case SyntaxKind::Comment:
        line_end[0] = line_end[1] = kNone;
        if (is_whole_line_comment(s, j)) m.whole_line_comments.push_back(j);
        break;
      case SyntaxKind::DtxGuard:
        line_end[1] = kNone;
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::optional<TriviaRun> remembered_trivia_run(const ParserState& s, std::uint32_t i,
                                               bool bracket_rule) {
  TriviaRunMemo& m = s.index.run;
  if (i < m.begin || i >= m.end) return std::nullopt;
  const int r = bracket_rule ? 1 : 0;
  TriviaRun run{m.end, kNoIndex, false};
  // The last blank line of the run completes from i exactly when the line
  // end it pairs with is at or after i; every earlier one then does too.
  run.blank = m.last_blank[r] != kNone && i <= m.last_blank_first[r];
  const std::uint32_t first = run.blank ? m.last_blank[r] + 1 : i;
  // Starts come in increasing order as a paragraph walks the run: the answer
  // is usually where the last one was.
  const base::Vec<std::uint32_t>& comments = m.whole_line_comments;
  std::size_t k = m.hint;
  if (k > comments.size() || (k > 0 && comments[k - 1] >= first)) {
    k = static_cast<std::size_t>(std::lower_bound(comments.begin(), comments.end(), first) -
                                 comments.begin());
  } else {
    while (k < comments.size() && comments[k] < first) ++k;
  }
  m.hint = k;
  if (k < comments.size()) run.comment_run = comments[k];
  return run;
}

void consider_remembering_run(const ParserState& s, std::uint32_t i, const TriviaRun& run) {
  if (s.index.mode == LookaheadMode::Plain || run.end - i < kMemoRun) return;
  remember_run(s, i, run.end);
}

}  // namespace quorlix::parser
