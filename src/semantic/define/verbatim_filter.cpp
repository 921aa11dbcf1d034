#include "semantic/define/verbatim_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/text.h"
#include "semantic/define/backslashes.h"
#include "semantic/define/document_signatures.h"
#include "semantic/define/text_marks.h"
#include "semantic/define/verbatim_like.h"
#include "signature/signature.h"
#include "syntax/kind.h"

// What the tree walk needs before it can find anything, read off the tokens:
//
// - A verbatim command or environment needs a definition body (a brace group
//   that `document_signatures` records) whose text holds a character-code
//   marker. The bodies of a definer sit in a short reach after it: its own
//   argument groups, or the name's groups, or (for `\def`) the first group
//   after the parameter text.
// - An overridden command needs a definer whose defined name, right after it
//   or in its first group, is a built-in verbatim command.
//
// The reach is read with brace groups matched by count of `{` and `}` tokens.
// The tree's groups end no later than that: the grammar closes a group at the
// first `}` at its level, and only an environment (which starts with a
// `\begin` token and a name group) takes a `}` as anything else. So a group
// is trusted to end at its matching `}` when it holds no such `\begin`, or
// when it is an argument of a definer of the `\newcommand` families (or of
// `\def\@`), which the grammar reads as code, where `\begin` starts no
// environment. Otherwise the body may run on, and the rest of the text counts
// as its text.
//
// A body of a command without arguments (`\def\foo{..}`) matters only through
// the bodies that use `\foo`; where every `\foo` of the text stands outside
// all groups, no body uses it.
//
// The test answers true for shapes it does not follow (a bracket right after
// a definer); real texts hardly have them.

namespace quorlix::semantic::define {

namespace {

using parser::Token;
using syntax::SyntaxKind;

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What the test reads off the tokens and the text. Most of it is found on
// demand: the texts that get here are large, and most of their groups are
// never asked about.
class Facts {
 public:
  // `marks` of the text that the tokens tile.
  Facts(std::span<const Token> tokens, const TextMarks& marks)
      : tokens_(tokens), definers_(marks.definers), begins_(marks.begins), markers_(marks.markers) {
    base_ = tokens.front().data;
    size_ = static_cast<std::uint32_t>(tokens.back().data + tokens.back().size - base_);
    begin_state_.assign(begins_.size(), 0);
    harmful_budget_ = 4 * static_cast<std::uint64_t>(tokens.size()) + 4096;
  }

  std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(tokens_.size()); }
  SyntaxKind kind(std::uint32_t i) const noexcept { return tokens_[i].kind; }
  std::string_view text(std::uint32_t i) const noexcept { return tokens_[i].text(); }
  const base::Vec<std::uint32_t>& definer_offsets() const noexcept { return definers_; }
  // The byte offset of token i; the text's length for the token count.
  std::uint32_t offset(std::uint32_t i) const noexcept {
    return i < count() ? static_cast<std::uint32_t>(tokens_[i].data - base_) : size_;
  }
  // The token that starts at byte `at`, or the token count.
  std::uint32_t token_at(std::uint32_t at) const noexcept {
    const char* p = base_ + at;
    auto it = std::partition_point(tokens_.begin(), tokens_.end(),
                                   [p](const Token& t) { return t.data < p; });
    return it != tokens_.end() && it->data == p ? static_cast<std::uint32_t>(it - tokens_.begin())
                                                : count();
  }

  // As token_at, for offsets asked in increasing order: `from` is where the
  // search starts, and is moved past the tokens before `at`.
  std::uint32_t token_at_from(std::uint32_t at, std::uint32_t& from) const noexcept {
    const char* p = base_ + at;
    const std::uint32_t n = count();
    // Every token before `from` starts before p; so does every one before
    // `lo`, and the token at `hi` (when there is one) does not.
    std::uint32_t lo = from;
    std::uint32_t hi = from;
    for (std::uint32_t step = 1; hi < n && tokens_[hi].data < p; step *= 2) {
      lo = hi + 1;
      hi = n - lo > step ? lo + step : n;
    }
    auto it = std::partition_point(tokens_.begin() + lo, tokens_.begin() + hi,
                                   [p](const Token& t) { return t.data < p; });
    from = static_cast<std::uint32_t>(it - tokens_.begin());
    return it != tokens_.end() && it->data == p ? from : n;
  }

  // The token whose text holds byte `at`.
  std::uint32_t token_holding(std::uint32_t at) const noexcept {
    const char* p = base_ + at;
    auto it = std::partition_point(tokens_.begin(), tokens_.end(),
                                   [p](const Token& t) { return t.data <= p; });
    return static_cast<std::uint32_t>(it - tokens_.begin()) - 1;
  }

  // The token that closes the `{` or `[` at i: for a `{` its `}`; for a `[`
  // the `]` at its own level, or the `}` that closes the group around it;
  // the token count when none does.
  std::uint32_t match(std::uint32_t i) {
    if (match_.empty()) match_.assign(tokens_.size(), kUnknown);
    if (match_[i] == kUnknown) find_matches(i);
    return match_[i];
  }

  // A `\begin` between tokens from and to that may start an environment.
  bool has_begin(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t last = offset(to);
    for (auto it = std::upper_bound(begins_.begin(), begins_.end(), offset(from));
         it != begins_.end() && *it < last; ++it) {
      std::int8_t& known = begin_state_[static_cast<std::size_t>(it - begins_.begin())];
      if (known == 0) known = may_start_environment(*it) ? 1 : -1;
      if (known == 1) return true;
    }
    return false;
  }

  // Whether bytes [start, end) hold the markers as a body would.
  bool changes_catcodes(std::uint32_t start, std::uint32_t end) {
    auto has = [&](std::size_t m) {
      const base::Vec<std::uint32_t>& at = markers_[m];
      auto it = std::lower_bound(at.begin(), at.end(), start);
      return it != at.end() && *it + kCatcodeMarkers[m].size() <= end;
    };
    if (has(0) || has(1) || has(2)) return true;
    if (!has(3)) return false;
    // "12" is common; it is looked for only where a `\catcode` is, and not
    // again inside a stretch known to lack it.
    if (start >= no_twelve_.first && end <= no_twelve_.second) return false;
    if (std::string_view(base_ + start, end - start).find(kCatcodeMarkers[4]) !=
        std::string_view::npos) {
      return true;
    }
    no_twelve_ = {start, end};
    return false;
  }

  // The text from the `{` or `[` at i through what closes it, as a body:
  // without the opening brace, and through the end of the text when the
  // group may run past its matching `}`.
  //
  // `text_group`: the group, where it is a body, is read as text (an
  // argument), not as math, so that the grammar asks before it starts an
  // environment in it whether the environment would take the group's `}`.
  bool group_changes_catcodes(std::uint32_t i, bool trusted, bool text_group) {
    const std::uint32_t end = match(i);
    const std::uint32_t start = offset(i) + (kind(i) == SyntaxKind::LBrace ? 1 : 0);
    if (!trusted && (text_group ? has_harmful_begin(i, end) : has_begin(i, end))) {
      unbounded_from_ = std::min(unbounded_from_, start);
      return changes_catcodes(start, size_);
    }
    return changes_catcodes(start, offset(end));
  }
  // Where the first group that may run past its matching `}` begins, or the
  // text's length.
  std::uint32_t unbounded_from() const noexcept { return unbounded_from_; }
  std::uint32_t text_size() const noexcept { return size_; }
  std::string_view whole_text() const noexcept { return {base_, size_}; }

 private:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

  // Whether an environment in the text group from token i to its `}` at
  // `end` may take a `}` that is not its own. The grammar starts one there
  // only when an `\end` at the `\begin`'s level comes before the `}` that
  // closes that level, or in math, or on a documentation line of a
  // documented source.
  bool has_harmful_begin(std::uint32_t i, std::uint32_t end) {
    if (!has_begin(i, end)) return false;
    // Each token is read here at most a few times over in all; past that the
    // answer is yes, to be safe.
    if (harmful_budget_ < end - i) return true;
    harmful_budget_ -= end - i;
    levels_.clear();
    levels_.push_back(0);  // per open group: a `\begin` waits for an `\end`
    bool math = false;
    for (std::uint32_t t = i + 1; t < end; ++t) {
      switch (kind(t)) {
        case SyntaxKind::LBrace:
          levels_.push_back(0);
          break;
        case SyntaxKind::RBrace:
          if (levels_.size() > 1) levels_.pop_back();
          break;
        case SyntaxKind::Dollar:
          math = true;
          break;
        case SyntaxKind::ControlSymbol:
          if (text(t) == "\\(" || text(t) == "\\[") math = true;
          break;
        case SyntaxKind::ControlWord:
          if (text(t) == "\\end") {
            if (levels_.back() != 0) return true;
          } else if (text(t) == "\\begin" && may_start_environment(offset(t))) {
            if (math || on_documentation_line(t)) return true;
            levels_.back() = 1;
          }
          break;
        default:
          break;
      }
    }
    return false;
  }

  bool on_documentation_line(std::uint32_t t) const noexcept {
    while (t > 0 && kind(t - 1) != SyntaxKind::Newline) {
      if (kind(--t) == SyntaxKind::DtxPercent) return true;
    }
    return false;
  }

  // Whether the `\begin` at byte `at` is a control word that the grammar may
  // take for the start of an environment: one followed by a name group with
  // no command, brace or `#` before its `}` or the line's end. Not one in a
  // comment, nor `\begin\foo`, nor `\begin{\@currenvir}`.
  bool may_start_environment(std::uint32_t at) const noexcept {
    const std::uint32_t i = token_at(at);
    const std::uint32_t n = count();
    if (i == n || kind(i) != SyntaxKind::ControlWord || text(i) != "\\begin") return false;
    std::uint32_t j = i + 1;
    while (j < n && syntax::is_trivia(kind(j))) ++j;
    if (j == n || kind(j) != SyntaxKind::LBrace) return false;
    for (++j; j < n; ++j) {
      switch (kind(j)) {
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

  // Matches the `{` or `[` at i and everything opened inside it, passing over
  // what was matched before, so that each token is read once in all.
  void find_matches(std::uint32_t i) {
    const auto n = static_cast<std::uint32_t>(tokens_.size());
    open_.clear();
    open_.push_back(i);
    for (std::uint32_t t = i + 1; t < n && !open_.empty(); ++t) {
      switch (tokens_[t].kind) {
        case SyntaxKind::LBrace:
        case SyntaxKind::LBracket:
          if (match_[t] == kUnknown) {
            open_.push_back(t);
          } else if (match_[t] >= n) {
            t = n;  // open to the end, and so is everything around it
          } else if (tokens_[match_[t]].kind == SyntaxKind::RBrace &&
                     tokens_[t].kind == SyntaxKind::LBracket) {
            t = match_[t] - 1;  // the `}` that closed it closes more
          } else {
            t = match_[t];
          }
          break;
        case SyntaxKind::RBrace:
          while (!open_.empty()) {
            const std::uint32_t o = open_.back();
            open_.pop_back();
            match_[o] = t;
            if (tokens_[o].kind == SyntaxKind::LBrace) break;
          }
          break;
        case SyntaxKind::RBracket:
          if (tokens_[open_.back()].kind == SyntaxKind::LBracket) {
            match_[open_.back()] = t;
            open_.pop_back();
          }
          break;
        default:
          break;
      }
    }
    for (std::uint32_t o : open_) match_[o] = n;
  }

  std::span<const Token> tokens_;
  const char* base_ = nullptr;
  std::uint32_t size_ = 0;
  // The definers, to be confirmed by their tokens; every `\begin`; the
  // markers that begin with a backslash.
  const base::Vec<std::uint32_t>& definers_;
  const base::Vec<std::uint32_t>& begins_;
  const std::array<base::Vec<std::uint32_t>, 4>& markers_;
  base::Vec<std::int8_t> begin_state_;  // by `begins_`: 0 not known yet, 1 may start one, -1 not
  base::Vec<std::uint8_t> levels_;
  std::uint64_t harmful_budget_ = 0;
  std::pair<std::uint32_t, std::uint32_t> no_twelve_{1, 0};
  std::uint32_t unbounded_from_ = 0xFFFFFFFFu;
  base::Vec<std::uint32_t> match_;
  base::Vec<std::uint32_t> open_;
};

// The brace groups after which no group of the reach is a body: the name and
// the body (`\newcommand{\foo}{..}`), the name, the begin code
// (`\newenvironment`), the name, the xparse argument list and the body
// (the document families); after a name outside a group, one group fewer.
std::uint32_t group_limit(DefinitionKind kind, bool named) noexcept {
  switch (kind) {
    case DefinitionKind::NewCommand: return named ? 1 : 2;
    case DefinitionKind::Def: return 1;
    case DefinitionKind::NewEnvironment: return 2;
    case DefinitionKind::DocumentCommand: return named ? 2 : 3;
    case DefinitionKind::DocumentEnvironment: return 3;
  }
  return 3;
}

// The next token after i that is no trivia, or the token count.
std::uint32_t next_solid(const Facts& f, std::uint32_t i) noexcept {
  std::uint32_t j = i + 1;
  while (j < f.count() && syntax::is_trivia(f.kind(j))) ++j;
  return j;
}

// A command defined without arguments: `\def\foo{..}` (words allowed before
// the body), `\newcommand\foo{..}` or `\newcommand{\foo}{..}` with no
// bracket group anywhere among the arguments. Its body matters only where
// another body uses `\foo`.
struct PlainDefinition {
  std::string_view name;  // without backslash
  std::uint32_t body;     // the `{` of the body
};

std::optional<PlainDefinition> plain_definition(Facts& f, std::uint32_t d, DefinitionKind kind) {
  if (kind != DefinitionKind::Def && kind != DefinitionKind::NewCommand) return std::nullopt;
  const std::uint32_t n = f.count();
  std::uint32_t j = next_solid(f, d);
  std::uint32_t name = n;
  if (j < n && f.kind(j) == SyntaxKind::ControlWord) {
    name = j;
  } else if (j < n && f.kind(j) == SyntaxKind::LBrace && kind == DefinitionKind::NewCommand) {
    // The name group holds the name and nothing else.
    const std::uint32_t end = f.match(j);
    const std::uint32_t inner = next_solid(f, j);
    if (inner >= end || f.kind(inner) != SyntaxKind::ControlWord || next_solid(f, inner) != end ||
        end >= n) {
      return std::nullopt;
    }
    name = inner;
    j = end;
  } else {
    return std::nullopt;
  }
  std::uint32_t body = next_solid(f, name == j ? name : j);
  // `\def\foo@x{..}` read without `@` as a letter: the grammar defines
  // \foo, and only `#` in the parameter text makes arguments.
  while (kind == DefinitionKind::Def && body < n && f.kind(body) == SyntaxKind::Word) {
    body = next_solid(f, body);
  }
  if (body >= n || f.kind(body) != SyntaxKind::LBrace) return std::nullopt;
  if (kind == DefinitionKind::NewCommand) {
    // `\newcommand\foo{..}[1]` counts its bracket groups wherever they stand.
    const std::uint32_t end = f.match(body);
    if (end >= n) return std::nullopt;
    const std::uint32_t after = next_solid(f, end);
    if (after < n && (f.kind(after) == SyntaxKind::LBracket || f.kind(after) == SyntaxKind::LBrace ||
                      f.kind(after) == SyntaxKind::InlineVerbatim)) {
      return std::nullopt;
    }
  }
  std::string_view text = f.text(name);
  text.remove_prefix(1);
  // A built-in command may keep its own arguments when redefined.
  if (signature::command_signature(signature::builtin_signatures(), text) != nullptr) {
    return std::nullopt;
  }
  return PlainDefinition{text, body};
}

// Whether a body of the definer at d may hold a marker. A body of a command
// without arguments is set aside in `plain` instead, to be decided by its
// uses.
bool reach_changes_catcodes(Facts& f, std::uint32_t d, DefinitionKind kind,
                            base::Vec<std::string_view>& plain) {
  const bool code = kind != DefinitionKind::Def;
  const bool may_name = kind == DefinitionKind::NewCommand || kind == DefinitionKind::Def ||
                        kind == DefinitionKind::DocumentCommand;
  const std::uint32_t n = f.count();
  bool named = false;
  // Still among the definer's own arguments, which the grammar reads as code.
  bool chain = code;
  std::uint32_t counted = 0;
  std::uint32_t limit = group_limit(kind, false);
  std::uint32_t line_ends = 0;
  std::uint32_t last = d;  // the last token of the previous argument
  std::uint32_t first = n;  // the first token after the definer that is no trivia
  std::uint32_t line_ends_before_first = 0;
  std::uint32_t after_name = n;  // the first token after the name that is no trivia
  std::uint32_t line_ends_after_name = 0;
  for (std::uint32_t j = d + 1; j < n;) {
    const SyntaxKind k = f.kind(j);
    if (syntax::is_trivia(k)) {
      // Two line ends may make a blank line, which ends the arguments.
      if (k == SyntaxKind::Newline && ++line_ends >= 2) chain = false;
      ++j;
      continue;
    }
    if (first == n) {
      first = j;
      line_ends_before_first = line_ends;
    }
    line_ends = 0;
    switch (k) {
      case SyntaxKind::LBrace: {
        const std::uint32_t end = f.match(j);
        const std::uint32_t unbounded = f.unbounded_from();
        // A body is an argument, read as text, except `\def`'s body after
        // a parameter text or a blank line, which stands beside the name.
        const bool text_group = code || !named || (j == after_name && line_ends_after_name < 2);
        if (f.group_changes_catcodes(j, chain && !named, text_group)) {
          // Only where the group surely ends at its `}` are the markers its own.
          if (f.unbounded_from() != unbounded) return true;
          std::optional<PlainDefinition> definition = plain_definition(f, d, kind);
          if (!definition || definition->body != j) return true;
          plain.push_back(definition->name);
        }
        // `\def`'s own groups come before its name and hold no body.
        const bool counts = code || named;
        if (counts && ++counted == limit) return false;
        if (end >= n) return false;
        last = end;
        j = end + 1;
        continue;
      }
      case SyntaxKind::LBracket: {
        const std::uint32_t end = f.match(j);
        if (f.group_changes_catcodes(j, false, false)) return true;
        if (end >= n || f.kind(end) != SyntaxKind::RBracket) return false;
        // Only `[2]` written right after the previous argument surely
        // keeps the arguments going.
        bool plain = j == last + 1;
        for (std::uint32_t t = j + 1; plain && t < end; ++t) {
          plain = f.kind(t) == SyntaxKind::Word || f.kind(t) == SyntaxKind::Whitespace;
        }
        if (!plain) chain = false;
        last = end;
        j = end + 1;
        continue;
      }
      case SyntaxKind::InlineVerbatim:
        chain = false;
        last = j;
        ++j;
        continue;
      case SyntaxKind::Hash:
      case SyntaxKind::Word:
        // The parameter text of `\def\foo#1.#2{..}`.
        if (kind == DefinitionKind::Def && named) {
          ++j;
          continue;
        }
        return false;
      case SyntaxKind::ControlWord:
        if (may_name && !named && counted == 0) {
          named = true;
          after_name = next_solid(f, j);
          line_ends_after_name = 0;
          for (std::uint32_t t = j + 1; t < after_name; ++t) {
            line_ends_after_name += f.kind(t) == SyntaxKind::Newline ? 1 : 0;
          }
          chain = false;
          limit = group_limit(kind, true);
          ++j;
          continue;
        }
        return false;
      case SyntaxKind::ControlSymbol:
        // `\def\@...`: the grammar keeps the symbol with `\def` and reads
        // the groups after it as code.
        if (kind == DefinitionKind::Def && !named) {
          if (j == first && line_ends_before_first < 2) chain = true;
          last = j;
          ++j;
          continue;
        }
        return false;
      default:
        return false;
    }
  }
  return false;
}

bool is_builtin_verbatim(std::string_view control_word) {
  while (!control_word.empty() && control_word.front() == '\\') control_word.remove_prefix(1);
  const signature::CommandSignature* builtin =
      signature::command_signature(signature::builtin_signatures(), control_word);
  return builtin != nullptr && builtin->verbatim;
}

// The reach of the redefinition test: where the last group that was scanned
// for names ended, so that groups nested in it are not scanned again.
struct NameScan {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

// Whether the definer at d may define a built-in verbatim command: the name
// in its first group (`\newcommand{\url}`), or the first command after it
// and its groups (`\def\url`, `\renewcommand\url`).
bool may_redefine_builtin_verbatim(Facts& f, std::uint32_t d, DefinitionKind kind,
                                   NameScan& scanned) {
  if (kind == DefinitionKind::NewEnvironment || kind == DefinitionKind::DocumentEnvironment) {
    return false;
  }
  const bool code = kind != DefinitionKind::Def;
  const std::uint32_t n = f.count();
  bool seen = false;     // a token after the definer that is no trivia
  bool grouped = false;  // `\def{..}`: the name follows the groups
  bool symbol = false;   // `\def\@`: the groups after it are read as code
  std::uint32_t line_ends = 0;
  for (std::uint32_t j = d + 1; j < n;) {
    const SyntaxKind k = f.kind(j);
    if (syntax::is_trivia(k)) {
      line_ends += k == SyntaxKind::Newline ? 1 : 0;
      ++j;
      continue;
    }
    const bool first = !seen;
    seen = true;
    switch (k) {
      case SyntaxKind::ControlWord:
        return is_builtin_verbatim(f.text(j));
      case SyntaxKind::ControlSymbol:
        if (grouped) return false;
        symbol = symbol || (first && !code && line_ends < 2);
        ++j;
        continue;
      case SyntaxKind::InlineVerbatim:
        // Names only as the first verbatim token of a name group.
        ++j;
        continue;
      case SyntaxKind::LBracket:
        return true;
      case SyntaxKind::LBrace: {
        const std::uint32_t end = f.match(j);
        if (code) {
          // The name is in this group, read as code.
          if (j > scanned.from && j < scanned.to) return false;
          scanned = {j, end};
          for (std::uint32_t t = j + 1; t < end; ++t) {
            if (f.kind(t) == SyntaxKind::ControlWord && is_builtin_verbatim(f.text(t))) return true;
            if (f.kind(t) == SyntaxKind::InlineVerbatim && is_builtin_verbatim(base::trim(f.text(t)))) {
              return true;
            }
          }
          return false;
        }
        if (!symbol && f.has_begin(j, end)) return true;
        if (end >= n) return false;
        grouped = true;
        j = end + 1;
        continue;
      }
      default:
        return false;
    }
  }
  return false;
}

// Whether some body may use one of the commands in `names`: a control word
// of that name (as the walk reads names, a run of letters and `@` after a
// backslash) inside a group, or past the start of a group that may run past
// its `}`. Outside every group there is no body.
bool any_used_in_a_body(const Facts& f, std::span<const std::string_view> names) {
  base::HashSet<std::string_view> wanted(names.begin(), names.end());
  // The stretches of tokens outside every group, by their first token.
  base::Vec<std::uint32_t> outside_from;
  base::Vec<std::uint32_t> outside_to;
  {
    std::uint32_t depth = 0;
    outside_from.push_back(0);
    for (std::uint32_t i = 0; i < f.count(); ++i) {
      if (f.kind(i) == SyntaxKind::LBrace) {
        if (depth++ == 0) outside_to.push_back(i);
      } else if (f.kind(i) == SyntaxKind::RBrace && depth > 0) {
        if (--depth == 0) outside_from.push_back(i + 1);
      }
    }
    if (depth == 0) outside_to.push_back(f.count());
    outside_from.resize(outside_to.size());
  }
  // Most names after a backslash are turned away by their first byte and
  // length before they are hashed.
  std::array<bool, 256> first{};
  std::size_t shortest = ~std::size_t{0};
  std::size_t longest = 0;
  for (std::string_view name : names) {
    if (name.empty()) continue;  // never found: a name after a backslash is not empty
    first[static_cast<unsigned char>(name.front())] = true;
    shortest = std::min(shortest, name.size());
    longest = std::max(longest, name.size());
  }
  const std::string_view text = f.whole_text();
  return !for_each_backslash_while(text, [&](std::uint32_t at) {
    std::size_t end = at + 1;
    if (end == text.size() || !first[static_cast<unsigned char>(text[end])]) return true;
    while (end < text.size() && (is_ascii_letter(text[end]) || text[end] == '@')) ++end;
    const std::size_t size = end - at - 1;
    if (size < shortest || size > longest || !base::contains(wanted, text.substr(at + 1, size))) {
      return true;
    }
    if (at >= f.unbounded_from()) return false;
    // The token holding the backslash, and whether it lies outside groups.
    const std::uint32_t t = f.token_holding(at);
    auto it = std::upper_bound(outside_from.begin(), outside_from.end(), t);
    return it != outside_from.begin() &&
           t < outside_to[static_cast<std::size_t>(it - outside_from.begin()) - 1];
  });
}

}  // namespace

bool tokens_may_hold_verbatim_definitions(std::span<const parser::Token> tokens) {
  if (tokens.empty()) return false;
  const TextMarks marks = text_marks(std::string_view(
      tokens.front().data, static_cast<std::size_t>(tokens.back().data + tokens.back().size - tokens.front().data)));
  return tokens_may_hold_verbatim_definitions(tokens, marks);
}

bool tokens_may_hold_verbatim_definitions(std::span<const parser::Token> tokens, const TextMarks& marks) {
  if (tokens.empty()) return false;
  // Token indices and the not-yet-matched mark are 32-bit.
  if (tokens.size() >= 0xFFFFFFFFu) return true;
  Facts facts(tokens, marks);
  NameScan scanned;
  base::Vec<std::string_view> plain;
  std::uint32_t from = 0;
  for (std::uint32_t at : facts.definer_offsets()) {
    const std::uint32_t i = facts.token_at_from(at, from);
    if (i == facts.count() || tokens[i].kind != SyntaxKind::ControlWord) continue;
    std::string_view name = tokens[i].text();
    name.remove_prefix(1);
    const std::optional<DefinitionKind> kind = definition_kind(name);
    if (!kind) continue;
    if (may_redefine_builtin_verbatim(facts, i, *kind, scanned)) return true;
    if (reach_changes_catcodes(facts, i, *kind, plain)) return true;
  }
  return !plain.empty() && any_used_in_a_body(facts, plain);
}

}  // namespace quorlix::semantic::define
