#include "semantic/define/verbatim_use.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/text.h"
#include "signature/signature.h"
#include "syntax/kind.h"

namespace quorlix::semantic::define {
namespace {

using parser::Token;
using syntax::SyntaxKind;

// Names by length together with first byte, and by last byte, so that
// almost every name looked up is turned away without hashing it.
struct NameFilter {
  // By first byte, bit n: a name of n bytes; bit 63: one of 63 or more.
  std::array<std::uint64_t, 256> lengths{};
  std::array<bool, 256> last{};
  bool empty = false;
  bool any = false;

  static std::uint64_t length_bit(std::size_t size) noexcept {
    return std::uint64_t{1} << (size < 63 ? size : 63);
  }
  void add(std::string_view name) noexcept {
    if (name.empty()) {
      empty = true;
      return;
    }
    any = true;
    lengths[static_cast<unsigned char>(name.front())] |= length_bit(name.size());
    last[static_cast<unsigned char>(name.back())] = true;
  }
  bool may_hold(std::string_view name) const noexcept {
    if (name.empty()) return empty;
    return (lengths[static_cast<unsigned char>(name.front())] & length_bit(name.size())) != 0 &&
           last[static_cast<unsigned char>(name.back())];
  }
};

// The defined command names that the lexer may look up.
struct CommandNames {
  const parser::VerbatimDefinitions& definitions;
  NameFilter filter;

  explicit CommandNames(const parser::VerbatimDefinitions& d) : definitions(d) {
    for (const auto& [name, args] : d.commands) add(name);
    for (const auto& name : d.overridden_commands) add(name);
  }
  // The lexer reads `\verb` by its own rule, whatever is defined, and
  // looks up no empty name.
  void add(std::string_view name) {
    if (!name.empty() && name != "verb") filter.add(name);
  }
  bool any() const noexcept { return filter.any; }
  bool holds(std::string_view name) const {
    if (name.empty() || !filter.may_hold(name) || name == "verb") return false;
    return base::contains(definitions.commands, name) ||
           base::contains(definitions.overridden_commands, name);
  }
};

// The defined environment names.
struct EnvironmentNames {
  const parser::VerbatimDefinitions& definitions;
  NameFilter filter;

  explicit EnvironmentNames(const parser::VerbatimDefinitions& d) : definitions(d) {
    for (const auto& [name, args] : d.environments) filter.add(name);
  }
  bool holds(std::string_view name) const {
    return filter.may_hold(name) && base::contains(definitions.environments, name);
  }
};

// The control words after which the lexer looks for no verbatim command
// until the next token that is not blank space, a line end, a `{` or a
// documented source's line-start mark: the name after `\def` is being
// defined, not used.
constexpr std::string_view kDefiners[] = {
    "\\def", "\\edef", "\\gdef", "\\xdef", "\\let", "\\newcommand", "\\renewcommand",
    "\\providecommand", "\\DeclareRobustCommand", "\\NewDocumentCommand", "\\RenewDocumentCommand",
    "\\ProvideDocumentCommand", "\\DeclareDocumentCommand",
};

// Bit n: a definer of n bytes.
constexpr std::uint32_t kDefinerLengths = [] {
  std::uint32_t bits = 0;
  for (std::string_view definer : kDefiners) bits |= std::uint32_t{1} << definer.size();
  return bits;
}();

bool is_definer(std::string_view word) noexcept {
  if (word.size() >= 32 || (kDefinerLengths >> word.size() & 1) == 0) return false;
  for (std::string_view definer : kDefiners) {
    if (word == definer) return true;
  }
  return false;
}

// The tokens that leave the lexer's "after a definer" state as it was.
bool keeps_definer_state(SyntaxKind kind) noexcept {
  switch (kind) {
    case SyntaxKind::Whitespace:
    case SyntaxKind::Newline:
    case SyntaxKind::LBrace:
    case SyntaxKind::DtxGuard:
    case SyntaxKind::DtxPercent:
      return true;
    default:
      return false;
  }
}

bool is_ascii_letter(char c) noexcept {
  const auto lower = static_cast<unsigned char>(c | 0x20);
  return lower >= 'a' && lower <= 'z';
}

// The lexer's name after the backslash at `at` is the run of the letters of
// its current mode: ASCII letters, with `@`, `_` and `:` in some modes. The
// modes are not known here, so every name that some mode gives is asked:
// the run of ASCII letters cut at each `@`, `_` or `:` and at its end.
bool command_used(std::string_view text, std::size_t at, const CommandNames& names) {
  const std::size_t n = text.size();
  const std::size_t from = at + 1;
  std::size_t i = from;
  for (; i < n; ++i) {
    const char c = text[i];
    if (is_ascii_letter(c)) continue;
    if (c != '@' && c != '_' && c != ':') break;
    if (i > from && names.holds(text.substr(from, i - from))) return true;
  }
  return i > from && names.holds(text.substr(from, i - from));
}

// Whether the lexer's check for a verbatim command, with these declared
// arguments, can apply at a name that ends at `from`: the arguments, blanks,
// then a `{` whose region closes (or, where the delimited form is allowed,
// any character that may delimit). When the check cannot apply, a pass with
// the definition reads the name as the pass without it did. The regions are
// scanned as the lexer scans them, within a budget for the whole text;
// past it the check is taken to apply.
class CheckScan {
 public:
  explicit CheckScan(std::string_view text) : text_(text), budget_(2 * text.size() + 4096) {}

  bool may_apply(std::size_t from, std::span<const signature::ArgSpec> args, bool delimited) {
    const std::size_t n = text_.size();
    std::size_t p = from;
    for (const signature::ArgSpec& arg : args) {
      const std::size_t q = skip_blanks(p);
      const char opener = arg.bracketed ? '[' : '{';
      if (q >= n || text_[q] != opener) continue;
      const Region region = balanced(q, arg.bracketed ? ']' : '}');
      if (region.undecided) return true;
      if (!region.found) break;
      p = q + region.length;
    }
    const std::size_t open = skip_blanks(p);
    if (open >= n) return false;
    if (text_[open] == '{') {
      const Region region = balanced(open, '}');
      return region.undecided || region.found;
    }
    // A line end delimits nothing; other characters are left to the lexer.
    return delimited && text_[open] != '\n' && text_[open] != '\r';
  }

 private:
  struct Region {
    bool found = false;
    bool undecided = false;
    std::size_t length = 0;
  };

  std::size_t skip_blanks(std::size_t i) const noexcept {
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    return i;
  }

  // From the opener at `at`: `[` and `{` open, a closer that is not the one
  // expected is ignored, a backslash skips itself and the next byte.
  Region balanced(std::size_t at, char closer) {
    const std::size_t n = text_.size();
    stack_.clear();
    stack_.push_back(closer);
    std::size_t i = at + 1;
    while (i < n) {
      if (budget_ == 0) return {false, true, 0};
      --budget_;
      const char b = text_[i];
      if (b == '\\') {
        i += 2;
        continue;
      }
      if (b == '[' || b == '{') {
        stack_.push_back(b == '[' ? ']' : '}');
      } else if ((b == ']' || b == '}') && b == stack_.back()) {
        stack_.pop_back();
        if (stack_.empty()) return {true, false, i + 1 - at};
      }
      ++i;
    }
    return {};
  }

  std::string_view text_;
  std::size_t budget_;
  base::Vec<char> stack_;
};

// Whether the check at the control word that ends at `from`, named `name`,
// can answer otherwise with the definitions than without them.
bool command_check_differs(std::string_view name, std::size_t from,
                           const parser::VerbatimDefinitions& definitions, CheckScan& scan) {
  const signature::CommandSignature* builtin =
      signature::command_signature(signature::builtin_signatures(), name);
  const bool builtin_verbatim = builtin != nullptr && builtin->verbatim;
  if (const auto* own = base::find_ptr(definitions.commands, name)) {
    // The pass without it may have read a built-in verbatim argument here.
    return builtin_verbatim || scan.may_apply(from, *own, false);
  }
  if (builtin_verbatim && base::contains(definitions.overridden_commands, name)) {
    return scan.may_apply(from, builtin->args, builtin->verbatim_delimited);
  }
  return false;
}

}  // namespace

bool verbatim_definitions_used(std::string_view text, std::span<const Token> tokens,
                               const parser::VerbatimDefinitions& definitions) {
  return verbatim_definitions_used(text, tokens, definitions, nullptr);
}

bool verbatim_definitions_used(std::string_view text, std::span<const Token> tokens,
                               const parser::VerbatimDefinitions& definitions,
                               const TextMarks* marks) {
  if (definitions.empty()) return false;
  const CommandNames names(definitions);
  const EnvironmentNames environment_names(definitions);
  CheckScan scan(text);
  const bool commands = names.any();
  const bool environments = !definitions.environments.empty();
  const char* const base = text.data();
  const std::size_t n = text.size();
  const auto count = static_cast<std::uint32_t>(tokens.size());
  // Both searches below only move forward, as the tokens do: the next `}`
  // byte for the lexer's raw names, the next `}` token for the grammar's.
  std::size_t close_byte = 0;
  bool no_close_byte = false;
  std::uint32_t close_token = 0;
  // Whether the definitions act at token k.
  auto acts_at = [&](std::uint32_t k) __attribute__((always_inline)) {
    const Token& t = tokens[k];
    // A control symbol has no name for the lexer to look up, nor the text
    // of `\begin{`; a verbatim body follows the `\begin{name}` that opened
    // it, so the lexer's main loop never started a token where it starts.
    if (t.data[0] != '\\' || t.kind == SyntaxKind::ControlSymbol ||
        t.kind == SyntaxKind::VerbatimBody) {
      return false;
    }
    const bool control_word = t.kind == SyntaxKind::ControlWord;
    // Whether a definer comes right before, which keeps the lexer from
    // looking the name up; asked only for the names defined. The runs passed
    // over here lie between two tokens with a backslash, so they add up to
    // one look at each token.
    auto definer_before = [&] {
      std::uint32_t j = k;
      while (j > 0 && keeps_definer_state(tokens[j - 1].kind)) --j;
      return j > 0 && tokens[j - 1].kind == SyntaxKind::ControlWord && is_definer(tokens[j - 1].text());
    };
    const auto at = static_cast<std::size_t>(t.data - base);
    if (commands) {
      // A control word is the lexer's name as it read it. Any other token
      // that starts with a backslash (inline verbatim text) is read with
      // every mode's name.
      if (control_word) {
        const std::string_view name = t.text().substr(1);
        if (names.holds(name) && !definer_before() &&
            command_check_differs(name, at + t.size, definitions, scan)) {
          return true;
        }
      } else if (command_used(text, at, names) && !definer_before()) {
        return true;
      }
    }
    if (!environments) return false;
    if (!no_close_byte && n - at >= 7 && base[at + 1] == 'b' &&
        std::memcmp(base + at, "\\begin{", 7) == 0) {
      if (close_byte < at + 7) {
        const void* hit = std::memchr(base + at + 7, '}', n - at - 7);
        if (hit == nullptr) {
          no_close_byte = true;
        } else {
          close_byte = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        }
      }
      if (!no_close_byte &&
          environment_names.holds(text.substr(at + 7, close_byte - at - 7))) {
        return true;
      }
    }
    if (!control_word || t.text() != "\\begin") return false;
    // The name group as the grammar reads it: past trivia a `{`, then every
    // token up to the first `}` token (or the end), trimmed.
    std::uint32_t j = k + 1;
    while (j < count && syntax::is_trivia(tokens[j].kind)) ++j;
    if (j >= count || tokens[j].kind != SyntaxKind::LBrace) return false;
    if (close_token <= j) {
      close_token = j + 1;
      while (close_token < count && tokens[close_token].kind != SyntaxKind::RBrace) ++close_token;
    }
    const char* name_begin = tokens[j].data + tokens[j].size;
    const char* name_end = close_token < count ? tokens[close_token].data : base + n;
    const std::string_view name(name_begin, static_cast<std::size_t>(name_end - name_begin));
    return environment_names.holds(base::trim(name));
  };
  if (!commands && marks != nullptr) {
    // Only environments are defined: they act only at a token that starts
    // with `\begin` and no ASCII letter after it (the lexer's `\begin{`, the
    // grammar's `\begin` control word), which the marks hold. Each one's
    // token is found from the last one's on.
    if (!environments) return false;
    std::uint32_t from = 0;
    for (const std::uint32_t at : marks->begins) {
      const char* const p = base + at;
      std::uint32_t lo = from;
      std::uint32_t hi = from;
      for (std::uint32_t step = 1; hi < count && tokens[hi].data < p; step *= 2) {
        lo = hi + 1;
        hi = count - lo > step ? lo + step : count;
      }
      const Token* found = std::partition_point(tokens.data() + lo, tokens.data() + hi,
                                                [p](const Token& t) { return t.data < p; });
      from = static_cast<std::uint32_t>(found - tokens.data());
      if (from < count && found->data == p && acts_at(from)) return true;
    }
    return false;
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    // Most tokens start with no backslash: turned away before the call.
    if (tokens[k].data[0] == '\\' && acts_at(k)) return true;
  }
  return false;
}

}  // namespace quorlix::semantic::define
