// Verbatim text: `\verb` and short verbatim, verbatim environments,
// environments and commands whose argument is verbatim, and the small
// scanners they share. The document's own definitions come first, the
// built-in signature table after them.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "parser/lexer.h"
#include "parser/lexer_internal.h"
#include "signature/signature.h"

namespace quorlix::parser {
namespace lexer_detail {

using signature::ArgSpec;
using signature::CommandSignature;
using signature::EnvironmentSignature;

// ---------------------------------------------------------------- built-ins

// The few verbatim entries of the built-in table, gathered once so that the
// check at every control sequence compares a handful of names instead of
// hashing into the whole table.
struct VerbatimCommand {
  // A view of the key held by the signature database, and the pointer beside it goes into the same
  // database, so an entry copies nothing and depends on the database staying in place.
  std::string_view name;
  const CommandSignature* signature;
};

struct VerbatimEnvironment {
  std::string_view name;
  const EnvironmentSignature* signature;
};

// Each list has a filter next to it. A filter that says no settles that the name is absent; a yes
// still has to be confirmed with `find_named`. One environment can stand in both `bodies` and
// `arguments`.
struct BuiltinVerbatim {
  base::Vec<VerbatimCommand> commands;
  base::Vec<VerbatimEnvironment> bodies;     // verbatim_body
  base::Vec<VerbatimEnvironment> arguments;  // verbatim_arg
  VerbatimNameFilter names;                  // of `commands`
  VerbatimNameFilter body_names;             // of `bodies`
  VerbatimNameFilter argument_names;         // of `arguments`
};

namespace {

// The static local runs the gathering loop once, at the first call, and later calls return the
// same object. A name has to go into the list and its filter together: one missing from the filter
// would be refused before the list is looked at.
const BuiltinVerbatim& builtin_verbatim() {
  static const BuiltinVerbatim table = [] {
    BuiltinVerbatim t;
    const signature::SignatureDb& db = signature::builtin_signatures();
    for (const auto& [name, signature] : db.commands) {
      if (!signature.verbatim) continue;
      t.commands.push_back({name.view(), &signature});
      t.names.add(name.view());
    }
    for (const auto& [name, signature] : db.environments) {
      if (signature.verbatim_body) {
        t.bodies.push_back({name.view(), &signature});
        t.body_names.add(name.view());
      }
      if (signature.verbatim_arg) {
        t.arguments.push_back({name.view(), &signature});
        t.argument_names.add(name.view());
      }
    }
    return t;
  }();
  return table;
}

// Linear search with the length compared first, so `memcmp` reads no further than either name.
// Returns null when no entry matches.
template <class Entry>
const Entry* find_named(const base::Vec<Entry>& entries, std::string_view name) noexcept {
  for (const Entry& e : entries) {
    if (e.name.size() == name.size() && std::memcmp(e.name.data(), name.data(), name.size()) == 0) {
      return &e;
    }
  }
  return nullptr;
}

// ------------------------------------------------------- balanced regions

enum class Outcome : std::uint8_t { Found, NotFound, Undecided };

// `length` counts from the opener through the closer and is 0 unless the outcome is Found.
// Undecided means that the budget ran out before the text did, so the caller has to look further.
struct LocalScan {
  Outcome outcome;
  std::size_t length;
};

// Local scans look this far before they hand over to a match table; almost
// every argument closes well within it.
constexpr std::size_t kLocalBudget = 2048;

// Every character except `[` maps to `}`, so a caller that needs a real opener has to test the
// character itself, as `balanced_at` does.
constexpr char closer_of(char opener) noexcept { return opener == '[' ? ']' : '}'; }

// Brackets and braces from `at`, whose opener is expected to close with
// `closer`; a backslash skips itself and the next byte; a closer that is not
// the one expected is ignored. At most `limit` bytes are examined.
template <class Stack>
LocalScan balanced_local(std::string_view text, std::size_t at, char closer, std::size_t limit,
                         Stack& stack) {
  // In `[a{b]c}]` from 0, the `]` at 4 is ignored because `}` is on top of the stack, the `}` at 6
  // pops, and the `]` at 7 empties the stack: length 8. The opener counts towards `limit`. A
  // window that reaches the end of the text gives NotFound, a shorter one Undecided.
  const std::size_t n = text.size();
  const std::size_t end = limit < n - at ? at + limit : n;
  stack.push_back(closer);
  std::size_t i = at + 1;
  while (i < end) {
    const char b = text[i];
    if (b == '\\') {
      i += 2;
      continue;
    }
    if (b == '[' || b == '{') {
      stack.push_back(closer_of(b));
    } else if ((b == ']' || b == '}') && b == stack.back()) {
      stack.pop_back();
      if (stack.empty()) return {Outcome::Found, i + 1 - at};
    }
    ++i;
  }
  return {end >= n ? Outcome::NotFound : Outcome::Undecided, 0};
}

// A stack of closers on the C++ stack: a budgeted scan never nests deeper
// than the bytes it examines.
struct FixedStack {
  // Left uninitialised on purpose of cost: `size` alone tells which items are valid. The opener
  // and each further byte push at most one closer, so `kLocalBudget` bytes fit.
  std::array<char, kLocalBudget + 1> items;
  std::size_t size = 0;
  void push_back(char c) noexcept { items[size++] = c; }
  // Needs a non-empty stack. `balanced_local` keeps to this by pushing the first closer before its
  // loop and returning as soon as the stack empties.
  char back() const noexcept { return items[size - 1]; }
  void pop_back() noexcept { --size; }
  bool empty() const noexcept { return size == 0; }
};

// With the whole text as limit the scan window ends at the end of the text, so Undecided cannot
// come back and anything but Found means unclosed. The growing stack replaces `FixedStack` because
// the depth has no fixed bound here.
ScanResult full_balanced(std::string_view text, std::size_t at, char closer) {
  base::Vec<char> stack;
  LocalScan scan = balanced_local(text, at, closer, text.size(), stack);
  return {scan.outcome == Outcome::Found, static_cast<std::uint32_t>(scan.length)};
}

// Binary search, which relies on entries being in ascending order of `open`. Null means that no
// opener was recorded at exactly `at`, for instance because a backslash precedes it.
const MatchEntry* find_entry(const MatchTable& table, std::size_t at) noexcept {
  auto it = std::lower_bound(
      table.entries.begin(), table.entries.end(), at,
      [](const MatchEntry& e, std::size_t pos) { return e.open < pos; });
  if (it == table.entries.end() || it->open != at) return nullptr;
  return &*it;
}

// One pass over the whole text that pairs every bracket and brace as
// `balanced_local` would from that opener. The scans start where the lexer
// stands, never right after an unescaped backslash, so they see the bytes
// in the same alignment as this pass.
void build_balanced_table(MatchTable& table, std::string_view text) {
  // Entries are appended as openers are met, which keeps them sorted for `find_entry`; `open`
  // holds indices into them rather than positions. An entry whose `end` stays 0 was never closed.
  // A mismatched closer leaves the stack alone, as in `balanced_local`.
  table.built = true;
  table.from = 0;
  table.to = text.size();
  table.entries.clear();
  base::Vec<std::uint32_t> open;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char b = text[i];
    if (b == '\\') {
      i += 2;
      continue;
    }
    if (b == '[' || b == '{') {
      open.push_back(static_cast<std::uint32_t>(table.entries.size()));
      table.entries.push_back({static_cast<std::uint32_t>(i), 0});
    } else if ((b == ']' || b == '}') && !open.empty() &&
               closer_of(text[table.entries[open.back()].open]) == b) {
      table.entries[open.back()].end = static_cast<std::uint32_t>(i + 1);
      open.pop_back();
    }
    ++i;
  }
}

// Short arguments are settled by a local scan without allocation. The first one that outruns the
// budget builds the table for the whole text, and later calls look up their opener there. Without
// it, a text full of unclosed openers would be scanned to its end again for each of them.
ScanResult balanced_at(Lexer& lx, std::size_t at, char closer) {
  const std::string_view text = lx.text;
  if (at + 1 >= text.size()) return {false, 0};
  // The table pairs each opener with its own kind of closer, so a request for another pairing has
  // to take the full scan below.
  if (closer_of(text[at]) == closer && (text[at] == '[' || text[at] == '{')) {
    if (!lx.balanced.built) {
      FixedStack stack;
      LocalScan scan = balanced_local(text, at, closer, kLocalBudget, stack);
      if (scan.outcome != Outcome::Undecided) {
        return {scan.outcome == Outcome::Found, static_cast<std::uint32_t>(scan.length)};
      }
      build_balanced_table(lx.balanced, text);
    }
    if (const MatchEntry* e = find_entry(lx.balanced, at)) {
      return {e->end != 0, e->end != 0 ? static_cast<std::uint32_t>(e->end - at) : 0};
    }
  }
  // Reached when the closer does not belong to the character at `at`, or when the table has no
  // entry there.
  return full_balanced(text, at, closer);
}

// The braced verbatim argument of an environment: braces alone count, a
// backslash skips the next character, and a line end or the end of the text
// leaves it open.
LocalScan braced_local(std::string_view text, std::size_t at, std::size_t limit) {
  // `depth` starts at 1 for the brace at `at`, which is not examined. In `{a{b}c}` it goes to 2 at
  // the inner brace, back to 1, and reaches 0 at the last byte: length 7. A line end skipped by a
  // backslash does not stop the scan.
  const std::size_t n = text.size();
  const std::size_t end = limit < n - at ? at + limit : n;
  std::size_t depth = 1;
  std::size_t i = at + 1;
  while (i < end) {
    const char b = text[i];
    if (b == '\\') {
      i += 2;
      continue;
    }
    if (is_line_end(b)) return {Outcome::NotFound, 0};
    if (b == '{') {
      ++depth;
    } else if (b == '}' && --depth == 0) {
      return {Outcome::Found, i + 1 - at};
    }
    ++i;
  }
  return {end >= n ? Outcome::NotFound : Outcome::Undecided, 0};
}

// Pairs the braces of one line from `from` on, as `braced_local` would.
void build_braced_table(MatchTable& table, std::string_view text, std::size_t from) {
  // The table covers a single stretch and is overwritten when another one is needed, so `from` and
  // `to` decide whether it may be consulted.
  table.built = true;
  table.from = from;
  table.entries.clear();
  base::Vec<std::uint32_t> open;
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i < n) {
    const char b = text[i];
    if (b == '\\') {
      i += 2;
      continue;
    }
    if (is_line_end(b)) break;
    if (b == '{') {
      open.push_back(static_cast<std::uint32_t>(table.entries.size()));
      table.entries.push_back({static_cast<std::uint32_t>(i), 0});
    } else if (b == '}' && !open.empty()) {
      table.entries[open.back()].end = static_cast<std::uint32_t>(i + 1);
      open.pop_back();
    }
    ++i;
  }
  // A backslash as the last byte moves `i` one past the text, hence the `min`. Otherwise `to` is
  // the line end that stopped the loop, or the end of the text.
  table.to = std::min(i, n);
}

// Works like `balanced_at`, with a table that holds one line instead of the whole text. A length
// of 2 is `{}` and counts as not found, while `{a}` gives 3. Callers can therefore subtract the
// two braces and still have a byte left for a token.
ScanResult braced_at(Lexer& lx, std::size_t at) {
  const std::string_view text = lx.text;
  MatchTable& table = lx.braced;
  auto result = [](std::size_t length) {
    // An empty argument `{}` names nothing.
    return ScanResult{length > 2, length > 2 ? static_cast<std::uint32_t>(length) : 0};
  };
  // The table answers for positions inside its stretch, even for a brace that would close within
  // the budget. Elsewhere a local scan comes first, and an undecided one replaces the table with
  // one starting at `at`.
  if (!(table.built && table.from <= at && at < table.to)) {
    LocalScan scan = braced_local(text, at, kLocalBudget);
    if (scan.outcome == Outcome::Found) return result(scan.length);
    if (scan.outcome == Outcome::NotFound) return {false, 0};
    build_braced_table(table, text, at);
  }
  if (const MatchEntry* e = find_entry(table, at)) {
    return e->end != 0 ? result(e->end - at) : ScanResult{false, 0};
  }
  LocalScan scan = braced_local(text, at, text.size());
  return scan.outcome == Outcome::Found ? result(scan.length) : ScanResult{false, 0};
}

// ------------------------------------------------------------ the checks

// The arguments declared before a verbatim body or argument: each in turn,
// after blanks, when its opener is there; an argument that is not there is
// skipped, one that does not close ends the walk. Returns their length.
std::size_t declared_arguments(Lexer& lx, std::span<const ArgSpec> args, std::size_t from) {
  // For a bracketed and a braced argument, `[a] {b} x` moves `p` to 3 and then to 7, so 7 is
  // returned. Blanks count only when an argument follows them: a skipped argument leaves `p` where
  // it was. Nothing is emitted, so a caller can still decline afterwards.
  const std::string_view text = lx.text;
  std::size_t p = from;
  for (const ArgSpec& arg : args) {
    const std::size_t q = skip_blanks(text, p);
    const char opener = arg.bracketed ? '[' : '{';
    if (q >= text.size() || text[q] != opener) continue;
    ScanResult region = balanced_at(lx, q, closer_of(opener));
    if (!region.found) break;
    p = q + region.length;
  }
  return p - from;
}

// Expects `lx.pos` at the backslash of `\begin{name}`; the 6 bytes are `\begin`. Afterwards
// `lx.pos` stands just past the closing brace, where the arguments are looked for.
void emit_begin_and_name(Lexer& lx, std::size_t name_length) {
  emit(lx, SyntaxKind::ControlWord, 6);
  emit(lx, SyntaxKind::LBrace, 1);
  // An empty name gives no token: tokens are never empty.
  if (name_length > 0) emit(lx, SyntaxKind::Word, name_length);
  emit(lx, SyntaxKind::RBrace, 1);
}

// ASCII punctuation that may enclose an environment's verbatim argument. Letters, digits, blanks,
// brackets, braces, `*`, `$`, `%`, the backslash and bytes outside ASCII are left out, so before
// any of these the environment is lexed as an ordinary one.
constexpr bool is_argument_delimiter(char c) noexcept {
  switch (c) {
    case '!': case '"': case '#': case '&': case '\'': case '(': case ')': case '+':
    case ',': case '-': case '.': case '/': case ':': case ';': case '<': case '=':
    case '>': case '?': case '@': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Packs the bytes of one character into a number, first byte highest and zeros behind: `é`, bytes
// C3 A9, becomes 0xC3A90000. The first byte of a UTF-8 character fixes its length, so two
// different characters cannot share a key.
std::uint32_t wide_key(std::string_view text, std::size_t at, std::size_t length) noexcept {
  std::uint32_t key = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    key = (key << 8) | (k < length ? static_cast<unsigned char>(text[at + k]) : 0u);
  }
  return key;
}

// Records each multi-byte character from `from` to the line end. Bytes from 0xC0 up start such a
// character; continuation bytes lie below and are passed over. Sorting by key and then by position
// puts the occurrences of one character side by side in text order, which `wide_lookup` needs.
void build_wide_index(WideIndex& index, std::string_view text, std::size_t from) {
  index.built = true;
  index.from = from;
  index.entries.clear();
  std::size_t i = from;
  while (i < text.size() && !is_line_end(text[i])) ++i;
  index.to = i;
  for (std::size_t k = from; k < index.to; ++k) {
    if (static_cast<unsigned char>(text[k]) >= 0xC0) {
      const std::uint32_t length = char_length(text, k, index.to);
      index.entries.push_back({wide_key(text, k, length), static_cast<std::uint32_t>(k)});
    }
  }
  std::sort(index.entries.begin(), index.entries.end(),
            [](const WideIndex::Entry& a, const WideIndex::Entry& b) {
              return a.key != b.key ? a.key < b.key : a.pos < b.pos;
            });
}

// The first occurrence of the delimiter at `at` after it, within the line the
// index covers and before `bound`.
ScanResult wide_lookup(const WideIndex& index, std::string_view text, std::size_t at,
                       std::size_t length, std::size_t bound) {
  // The comparison ignores its second argument and uses `key` and `from` instead, so the search
  // lands on the first equal character at or after `from`. With a two-byte delimiter at 10 and the
  // next one at 15, `from` is 12 and the length is 15 + 2 - 10 = 7.
  const std::uint32_t key = wide_key(text, at, length);
  const std::size_t from = at + length;
  auto it = std::lower_bound(index.entries.begin(), index.entries.end(), WideIndex::Entry{key, 0},
                             [&](const WideIndex::Entry& e, const WideIndex::Entry&) {
                               return e.key != key ? e.key < key : e.pos < from;
                             });
  if (it == index.entries.end() || it->key != key) return {false, 0};
  const std::size_t pos = it->pos;
  // The index runs to the line end, but a fragment may stop earlier; a closing delimiter beyond
  // `bound` does not count.
  if (pos + length > bound) return {false, 0};
  return {true, static_cast<std::uint32_t>(pos + length - at)};
}

// Fetches the table on first use and keeps it in the lexer. `builtin_names` is set in the same
// step, so both are null or both are filled.
const BuiltinVerbatim& builtins(Lexer& lx) {
  if (lx.builtin == nullptr) {
    lx.builtin = &builtin_verbatim();
    lx.builtin_names = &lx.builtin->names;
  }
  return *lx.builtin;
}

}  // namespace

// The returned names are views into the signature database, not copies.
base::Vec<std::string_view> builtin_command_names() {
  base::Vec<std::string_view> names;
  for (const VerbatimCommand& command : builtin_verbatim().commands) names.push_back(command.name);
  return names;
}

// The character at `at` is the delimiter, and its next occurrence on the same line closes the
// argument. The length includes both: `|a b|` gives 5 and the empty `||` gives 2. White space
// cannot delimit. A backslash has no special meaning here.
ScanResult verb_argument_at(std::string_view text, std::size_t at, std::size_t bound,
                            WideIndex* wide) {
  if (at >= bound) return {false, 0};
  const Char delimiter = decode_char(text, at, bound);
  if (is_white_space_char(delimiter.code_point)) return {false, 0};
  const std::size_t from = at + delimiter.length;
  const char lead = text[at];
  if (delimiter.length == 1) {
    for (std::size_t i = from; i < bound; ++i) {
      const char b = text[i];
      if (b == lead) return {true, static_cast<std::uint32_t>(i + 1 - at)};
      if (is_line_end(b)) break;
    }
    return {false, 0};
  }
  if (from >= bound) return {false, 0};
  // The index holds for a search that starts within its line, so further delimiters on a long line
  // cost a binary search instead of another scan.
  if (wide != nullptr && wide->built && wide->from <= from && from <= wide->to) {
    return wide_lookup(*wide, text, at, delimiter.length, bound);
  }
  // The budget applies only when there is an index to fall back on. With a null `wide` the loop
  // runs up to `bound`, which also keeps the null pointer from being used below.
  const std::size_t budget_end = wide != nullptr && bound - from > kLocalBudget ? from + kLocalBudget : bound;
  std::size_t i = from;
  for (; i < budget_end; ++i) {
    const char b = text[i];
    if (is_line_end(b)) return {false, 0};
    // The remaining length is tested before `memcmp`, which would otherwise read past `bound`.
    if (b == lead && bound - i >= delimiter.length &&
        std::memcmp(text.data() + i, text.data() + at, delimiter.length) == 0) {
      return {true, static_cast<std::uint32_t>(i + delimiter.length - at)};
    }
  }
  if (i >= bound) return {false, 0};
  build_wide_index(*wide, text, from);
  return wide_lookup(*wide, text, at, delimiter.length, bound);
}

// Lexes the next `length` bytes as ordinary tokens. The context keeps the full text and a limit
// instead of a cut-out slice, so positions stay those of the whole text, which the shared
// `lx.wide` index is built on.
void lex_fragment(Lexer& lx, std::size_t length) {
  const std::size_t end = lx.pos + length;
  const ScanContext ctx{lx.text, end, false, false, plain_word_stop(false), nullptr, &lx.wide};
  while (lx.pos < end) {
    ScannedToken t = scan_at(ctx, lx.pos);
    emit(lx, t.kind, t.length);
  }
}

// Expects `\begin{` at `lx.pos`. The document's own definition of a name wins over the built-in
// one. Every refusal comes before the first token is emitted, so after false the lexer still
// stands at the `\begin`.
bool lex_verbatim_environment(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t name_at = lx.pos + 7;  // past `\begin{`
  const std::size_t close = find_byte(lx, lx.next_rbrace, '}', name_at);
  if (close == kNone) return false;
  const std::string_view name = text.substr(name_at, close - name_at);
  std::span<const ArgSpec> args;
  if (const auto* own = base::find_ptr(lx.definitions.environments, name)) {
    args = *own;
  } else if (!builtins(lx).body_names.may_hold(name)) {
    return false;
  } else if (const VerbatimEnvironment* b = find_named(builtins(lx).bodies, name)) {
    args = b->signature->args;
  } else {
    return false;
  }
  emit_begin_and_name(lx, name.size());
  // The name has to be emitted first, since the arguments are measured from the `lx.pos` it leaves
  // behind.
  lex_fragment(lx, declared_arguments(lx, args, lx.pos));

  // One forward search for the first exact `\end{name}`.
  lx.needle.assign("\\end{");
  lx.needle.append(name);
  lx.needle.push_back('}');
  const std::size_t n = text.size();
  // The search starts after the arguments, so an `\end{name}` inside them does not end the body.
  // Without a hit the body runs to the end of the text. The `\end{name}` itself is not consumed,
  // and when it follows at once no body token is made.
  const void* hit = memmem(text.data() + lx.pos, n - lx.pos, lx.needle.data(), lx.needle.size());
  const std::size_t body_end =
      hit == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  if (body_end > lx.pos) emit(lx, SyntaxKind::VerbatimBody, body_end - lx.pos);
  clear_context_flags(lx.state);
  return true;
}

// Here the `\begin` arguments are verbatim but the body is not. All checks run on local positions
// before anything is emitted, so false leaves `lx.pos` unchanged. Blanks are not skipped: the
// option or the argument has to follow the name directly.
bool lex_verbatim_arg_environment(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  const std::size_t name_at = lx.pos + 7;
  const std::size_t close = find_byte(lx, lx.next_rbrace, '}', name_at);
  if (close == kNone) return false;
  const std::string_view name = text.substr(name_at, close - name_at);
  const BuiltinVerbatim& b = builtins(lx);
  if (!b.argument_names.may_hold(name) || find_named(b.arguments, name) == nullptr) return false;

  std::size_t i = close + 1;
  const std::size_t option_from = i;
  if (i < n && text[i] == '[') {
    const std::size_t bracket = find_byte(lx, lx.next_rbracket, ']', i + 1);
    // The option ends at the first `]`, without nesting, and has to close on its own line;
    // otherwise the environment is declined.
    if (bracket == kNone || find_line_end(lx, i + 1) < bracket) return false;
    i = bracket + 1;
  }
  const std::size_t option_length = i - option_from;
  if (i >= n) return false;
  const bool braced = text[i] == '{';
  ScanResult argument{false, 0};
  if (braced) {
    argument = braced_at(lx, i);
  } else if (is_argument_delimiter(text[i])) {
    argument = verb_argument_at(text, i, n, &lx.wide);
  }
  if (!argument.found) return false;

  emit_begin_and_name(lx, name.size());
  lex_fragment(lx, option_length);
  if (braced) {
    emit(lx, SyntaxKind::LBrace, 1);
    // Cannot be empty, because `braced_at` refuses `{}`. The braces become tokens of their own,
    // while the delimited form below keeps its delimiters inside the one verbatim token.
    emit(lx, SyntaxKind::InlineVerbatim, argument.length - 2);
    emit(lx, SyntaxKind::RBrace, 1);
  } else {
    emit(lx, SyntaxKind::InlineVerbatim, argument.length);
  }
  clear_context_flags(lx.state);
  lx.state.in_macrocode = false;
  return true;
}

// `i` is the end of the control word that starts at `lx.pos`. For `\foo[x] |a|` with one bracketed
// argument and delimited form allowed, the tokens cover `\foo`, then `[x]`, the blank, and `|a|`
// as one verbatim token. `\verb` is turned away here.
bool lex_verbatim_command(Lexer& lx, std::size_t i) {
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  const std::size_t at = lx.pos;
  if (at + 1 >= n) return false;
  const std::string_view name = text.substr(at + 1, i - at - 1);
  if (name.empty() || name == "verb") return false;

  std::span<const ArgSpec> args;
  bool delimited = false;
  // Asked at every control word: the document's tables, empty on a first
  // pass and for most texts, are not hashed into then.
  const VerbatimDefinitions& own_definitions = lx.definitions;
  // A definition from the document comes first, then the list of overridden names, which blocks
  // the built-in entry, and the built-in table last. `delimited` stays false for the document's
  // own commands, so these take a braced argument only.
  if (const auto* own = own_definitions.commands.empty()
                            ? nullptr
                            : base::find_ptr(own_definitions.commands, name)) {
    args = *own;
  } else if (!own_definitions.overridden_commands.empty() &&
             base::contains(own_definitions.overridden_commands, name)) {
    return false;
  } else {
    const BuiltinVerbatim& b = builtins(lx);
    if (!b.names.may_hold(name)) return false;
    const VerbatimCommand* command = find_named(b.commands, name);
    if (command == nullptr) return false;
    args = command->signature->args;
    delimited = command->signature->verbatim_delimited;
  }

  const std::size_t args_length = declared_arguments(lx, args, i);
  const std::size_t open = skip_blanks(text, i + args_length);
  if (open >= n) return false;
  ScanResult argument{false, 0};
  if (text[open] == '{') {
    argument = balanced_at(lx, open, '}');
  } else if (delimited) {
    argument = verb_argument_at(text, open, n, &lx.wide);
  }
  if (!argument.found) return false;

  emit(lx, SyntaxKind::ControlWord, i - at);
  lex_fragment(lx, args_length);
  if (open > lx.pos) emit(lx, SyntaxKind::Whitespace, open - lx.pos);
  // The braces or delimiters are part of this token, unlike the braced argument of an environment,
  // which is split into three.
  emit(lx, SyntaxKind::InlineVerbatim, argument.length);
  clear_context_flags(lx.state);
  return true;
}

// The character at `lx.pos` has to be a registered one and to occur again on the same line. If it
// does not, nothing is emitted and the character is left to the ordinary rules.
bool lex_short_verbatim(Lexer& lx) {
  const std::string_view text = lx.text;
  if (!lx.state.short_verb_chars.member_at(text, lx.pos, text.size())) return false;
  ScanResult span = verb_argument_at(text, lx.pos, text.size(), &lx.wide);
  if (!span.found) return false;
  emit(lx, SyntaxKind::InlineVerbatim, span.length);
  clear_context_flags(lx.state);
  lx.state.in_macrocode = false;
  return true;
}

}  // namespace lexer_detail

using namespace lexer_detail;

// `text` starts at the delimiter. Without an index the scan goes straight through to the match,
// the line end or the end of the text.
ScanResult scan_verb_argument(std::string_view text) {
  return verb_argument_at(text, 0, text.size(), nullptr);
}

// The first byte is taken as the opener without being checked. A region needs two bytes at least,
// so shorter texts are refused up front.
ScanResult scan_balanced(std::string_view text, char closer) {
  if (text.size() < 2) return {false, 0};
  return full_balanced(text, 0, closer);
}

// Reads what follows a short-verb command: an optional star, then `\|` or `{\|}`. For `*{\|}` the
// star and brace are passed, the backslash is required, and `|` is returned once the closing brace
// is seen. Without braces, whatever follows the character is ignored.
std::optional<char32_t> short_verb_char(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  if (i < n && text[i] == '*') ++i;
  if (i >= n) return std::nullopt;
  i = skip_blanks(text, i);
  if (i >= n) return std::nullopt;
  const bool braced = text[i] == '{';
  if (braced) i = skip_blanks(text, i + 1);
  if (i >= n || text[i] != '\\') return std::nullopt;
  ++i;
  if (i >= n || is_line_end(text[i])) return std::nullopt;
  const Char candidate = decode_char(text, i, n);
  if (!braced) return candidate.code_point;
  i = skip_blanks(text, i + candidate.length);
  if (i >= n || text[i] != '}') return std::nullopt;
  return candidate.code_point;
}

// The counterpart without a lexer. The tokens are appended to `tokens` and point into `slice`, so
// its text has to outlive them.
void lex_fragment(std::string_view slice, base::Vec<Token>& tokens) {
  const ScanContext ctx{slice, slice.size(), false, false, plain_word_stop(false), nullptr,
                        nullptr};
  std::size_t pos = 0;
  while (pos < slice.size()) {
    ScannedToken t = scan_at(ctx, pos);
    tokens.push_back(Token{slice.substr(pos, t.length), t.kind});
    pos += t.length;
  }
}

}  // namespace quorlix::parser
