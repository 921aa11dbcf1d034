#include "semantic/define/verbatim_definitions.h"

#include <algorithm>
#include <bit>
#include <span>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/hash.h"
#include "parser/step_tree_writer.h"
#include "semantic/define/backslashes.h"
#include "semantic/define/document_signatures.h"
#include "semantic/define/text_marks.h"
#include "semantic/define/verbatim_like.h"

namespace quorlix::semantic::define {

parser::VerbatimDefinitions verbatim_definitions_of(const signature::SignatureDb& document) {
  parser::VerbatimDefinitions definitions;
  for (const auto& [name, signature] : document.commands) {
    if (signature.verbatim) {
      definitions.commands.insert_or_assign(name, signature.args);
    } else if (const signature::CommandSignature* builtin =
                   signature::command_signature(signature::builtin_signatures(), name);
               builtin != nullptr && builtin->verbatim) {
      definitions.overridden_commands.insert(name);
    }
  }
  for (const auto& [name, signature] : document.environments) {
    if (signature.verbatim_body) definitions.environments.insert_or_assign(name, signature.args);
  }
  return definitions;
}

namespace {

using syntax::SyntaxKind;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

const base::Vec<base::SmallString>& builtin_verbatim_commands() {
  static const base::Vec<base::SmallString> names = [] {
    base::Vec<base::SmallString> v;
    for (const auto& [name, signature] : signature::builtin_signatures().commands) {
      if (signature.verbatim) v.push_back(name);
    }
    return v;
  }();
  return names;
}

struct Definition {
  DefinitionRead read;
  // The body as `record_definition_body` reads it, in offsets of the root's
  // text; start == end for none.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

class Search {
 public:
  // `marks`: the text's `text_marks`.
  Search(std::string_view text, const TextMarks& marks);

  std::span<const std::uint32_t> definers() const noexcept { return marks_.definers; }
  // Room for a definition at every definer.
  void reserve() { definitions_.reserve(marks_.definers.size()); }

  // `shift` turns offsets of the read's tree into offsets of the text.
  void add(DefinitionRead read, std::uint32_t shift) {
    Definition d;
    if (read.body) {
      const std::string_view source = group_source_view(*read.body);
      d.start = static_cast<std::uint32_t>(read.body->range().start + shift +
                                           (source.data() - read.body->text().data()));
      d.end = d.start + static_cast<std::uint32_t>(source.size());
      if (d.start > d.end) d.end = d.start;
    }
    d.read = std::move(read);
    definitions_.push_back(std::move(d));
  }

  // The answer, or none where the text has a shape that the search does not
  // follow (bodies that overlap, a name that runs past a body's end); the
  // groups of a tree never give those.
  std::optional<parser::VerbatimDefinitions> run();

 private:
  struct Latest {
    std::uint32_t body = kNone;       // the definition whose body counts
    std::uint32_t signature = kNone;  // the definition whose signature counts
  };

  bool bodies_nest();

  bool has_marker(std::size_t m, std::uint32_t start, std::uint32_t end) const;
  bool changes_catcodes(std::uint32_t start, std::uint32_t end) const;
  bool keeps_builtin(const Definition& d) const;
  void index_names();
  // Marks the bodies around `at`, and what they make verbatim-like.
  void mark_users(std::uint32_t at);
  void add_verbatim_like(std::string_view name);

  std::string_view text_;
  const TextMarks& marks_;
  base::Vec<Definition> definitions_;

  // Byte offsets of the last of `kCatcodeMarkers`, ascending (only where
  // the one before it is found).
  base::Vec<std::uint32_t> twelves_;

  base::Vec<std::uint8_t> latest_;  // by definition
  base::HashMap<std::string_view, Latest> commands_;
  base::HashMap<std::string_view, std::uint32_t> environments_;

  // The non-empty bodies by start (outer ones first at one start), with the
  // innermost body around each.
  struct Body {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t definition;
  };
  base::Vec<Body> bodies_;
  base::Vec<std::uint32_t> parent_;  // by position in bodies_
  base::Vec<std::uint8_t> marked_;   // by position in bodies_

  // The backslashes inside bodies that a name byte (a letter or `@`)
  // follows, where the control-word names start, in buckets by the names'
  // first two bytes and length: each bucket a chain through `names_`.
  static constexpr std::uint32_t kBuckets = 4096;
  struct Name {
    std::uint32_t at;
    std::uint32_t next;  // in the same bucket, kNone at the chain's end
  };
  base::Vec<std::uint32_t> bucket_head_;
  base::Vec<Name> names_;

  base::HashSet<std::string_view> verbatim_like_;
  base::Vec<std::string_view> work_;
  base::Vec<std::uint8_t> verbatim_environment_;  // by definition
};

// A bucket by the first two bytes of a name (the second counts as 0 where
// the name ends after one) and its length: only a name of the length looked
// for can match, and in a package many names share their first bytes.
std::uint32_t bucket_of(unsigned char first, unsigned char second, std::size_t length) noexcept {
  const auto size = static_cast<std::uint32_t>(length < 64 ? length : 64);
  return (first * 0x9E37u ^ second * 0x85EBu ^ (second << 6) ^ size * 0xC2B3u) & 4095u;
}

bool Search::bodies_nest() {
  const std::size_t n = text_.size();
  for (std::uint32_t i = 0; i < definitions_.size(); ++i) {
    const Definition& d = definitions_[i];
    if (d.start == d.end) continue;
    if (d.end > n) return false;
    // A name read in the body is cut at its end, where the text's name runs
    // on: not followed here.
    if (d.end < n && is_name_byte(text_[d.end])) {
      std::size_t p = d.end;
      while (p > d.start && is_name_byte(text_[p - 1])) --p;
      if (p > d.start && text_[p - 1] == '\\' && p < d.end) return false;
    }
    bodies_.push_back(Body{d.start, d.end, i});
  }
  // The walk meets the bodies in this order nearly always.
  auto before = [](const Body& x, const Body& y) {
    if (x.start != y.start) return x.start < y.start;
    if (x.end != y.end) return x.end > y.end;
    return x.definition < y.definition;
  };
  if (!std::is_sorted(bodies_.begin(), bodies_.end(), before)) {
    std::sort(bodies_.begin(), bodies_.end(), before);
  }
  parent_.assign(bodies_.size(), kNone);
  base::Vec<std::uint32_t> open;
  for (std::uint32_t k = 0; k < bodies_.size(); ++k) {
    const Body& d = bodies_[k];
    while (!open.empty() && bodies_[open.back()].end <= d.start) open.pop_back();
    if (!open.empty()) {
      if (d.end > bodies_[open.back()].end) return false;
      parent_[k] = open.back();
    }
    open.push_back(k);
  }
  marked_.assign(bodies_.size(), 0);
  return true;
}

Search::Search(std::string_view text, const TextMarks& marks) : text_(text), marks_(marks) {
  if (marks.markers[3].empty()) return;
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = base;
  while (p + 1 < end) {
    const void* hit = std::memchr(p, '1', static_cast<std::size_t>(end - 1 - p));
    if (hit == nullptr) break;
    const char* one = static_cast<const char*>(hit);
    if (one[1] == '2') twelves_.push_back(static_cast<std::uint32_t>(one - base));
    p = one + 1;
  }
}

bool Search::has_marker(std::size_t m, std::uint32_t start, std::uint32_t end) const {
  const base::Vec<std::uint32_t>& at = m < marks_.markers.size() ? marks_.markers[m] : twelves_;
  auto it = std::lower_bound(at.begin(), at.end(), start);
  return it != at.end() && *it + kCatcodeMarkers[m].size() <= end;
}

bool Search::changes_catcodes(std::uint32_t start, std::uint32_t end) const {
  if (start == end) return false;
  return has_marker(0, start, end) || has_marker(1, start, end) || has_marker(2, start, end) ||
         (has_marker(3, start, end) && has_marker(4, start, end));
}

bool Search::keeps_builtin(const Definition& d) const {
  if (!d.read.may_keep_builtin || d.read.parameters.count != 0 || d.start == d.end) return false;
  const base::Vec<std::uint32_t>& sectioning = marks_.sectioning;
  auto it = std::lower_bound(sectioning.begin(), sectioning.end(), d.start);
  if (it == sectioning.end() || *it >= d.end) return false;
  return signature::command_signature(signature::builtin_signatures(), d.read.name) != nullptr;
}

void Search::index_names() {
  // Needed only where something is verbatim-like: a second pass over the
  // backslashes, which most texts are spared. Only a name inside a body
  // marks anything, so only the outermost bodies are read (no name runs
  // past a body's end, see bodies_nest). Each bucket is a chain, the last
  // name first.
  bucket_head_.assign(kBuckets, kNone);
  for (std::size_t k = 0; k < bodies_.size(); ++k) {
    if (parent_[k] != kNone) continue;
    const std::uint32_t start = bodies_[k].start;
    const std::string_view body = text_.substr(start, bodies_[k].end - start);
    for_each_backslash(body, [&](std::uint32_t at) {
      const std::size_t from = at + 1;
      if (from == body.size() || !is_name_byte(body[from])) return;
      const std::size_t end = name_run_end(body, from + 1);
      const std::uint32_t b =
          bucket_of(static_cast<unsigned char>(body[from]),
                    end - from > 1 ? static_cast<unsigned char>(body[from + 1]) : 0, end - from);
      names_.push_back(Name{start + at, bucket_head_[b]});
      bucket_head_[b] = static_cast<std::uint32_t>(names_.size() - 1);
    });
  }
}

void Search::add_verbatim_like(std::string_view name) {
  if (verbatim_like_.insert(name).second) work_.push_back(name);
}

void Search::mark_users(std::uint32_t at) {
  // The last body that starts at or before `at`, then out to the first
  // around it.
  auto it = std::upper_bound(bodies_.begin(), bodies_.end(), at,
                             [](std::uint32_t a, const Body& b) { return a < b.start; });
  if (it == bodies_.begin()) return;
  auto k = static_cast<std::uint32_t>(it - bodies_.begin()) - 1;
  while (k != kNone && bodies_[k].end <= at) k = parent_[k];
  // A marked body's surroundings are marked already.
  for (; k != kNone && marked_[k] == 0; k = parent_[k]) {
    marked_[k] = 1;
    const std::uint32_t i = bodies_[k].definition;
    if (latest_[i] == 0) continue;
    if (definitions_[i].read.environment) {
      verbatim_environment_[i] = 1;
    } else {
      add_verbatim_like(definitions_[i].read.name);
    }
  }
}

std::optional<parser::VerbatimDefinitions> Search::run() {
  parser::VerbatimDefinitions result;
  if (definitions_.empty()) return result;
  if (!bodies_nest()) return std::nullopt;

  // The definition whose body and whose signature count for each name: the
  // last one, and for the signature the last that keeps no built-in one.
  const auto count = static_cast<std::uint32_t>(definitions_.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const Definition& d = definitions_[i];
    if (d.read.environment) {
      environments_.insert_or_assign(std::string_view(d.read.name), i);
      continue;
    }
    Latest& latest = commands_[std::string_view(d.read.name)];
    latest.body = i;
    if (!keeps_builtin(d)) latest.signature = i;
  }
  latest_.assign(count, 0);
  for (const auto& entry : commands_) latest_[entry.second.body] = 1;
  for (const auto& entry : environments_) latest_[entry.second] = 1;

  verbatim_environment_.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Definition& d = definitions_[i];
    if (latest_[i] == 0 || !changes_catcodes(d.start, d.end)) continue;
    if (d.read.environment) {
      verbatim_environment_[i] = 1;
    } else {
      add_verbatim_like(d.read.name);
    }
  }

  if (!work_.empty()) {
    index_names();
    while (!work_.empty()) {
      const std::string_view name = work_.back();
      work_.pop_back();
      // A name with other bytes is no run of name bytes, never used.
      if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_byte)) continue;
      const std::uint32_t b =
          bucket_of(static_cast<unsigned char>(name[0]),
                    name.size() > 1 ? static_cast<unsigned char>(name[1]) : 0, name.size());
      for (std::uint32_t k = bucket_head_[b]; k != kNone; k = names_[k].next) {
        const std::uint32_t at = names_[k].at;
        const std::size_t after = at + 1 + name.size();
        if (after > text_.size() || std::memcmp(text_.data() + at + 1, name.data(), name.size()) != 0 ||
            (after < text_.size() && is_name_byte(text_[after]))) {
          continue;
        }
        mark_users(at);
      }
    }
  }

  for (std::string_view name : verbatim_like_) {
    const Latest& latest = commands_.find(name)->second;
    if (latest.signature == kNone) continue;
    base::Vec<signature::ArgSpec> args = definition_arguments(definitions_[latest.signature].read);
    if (!args.empty()) result.commands.insert_or_assign(base::SmallString(name), std::move(args));
  }
  for (const base::SmallString& name : builtin_verbatim_commands()) {
    const Latest* latest = base::find_ptr(commands_, name.view());
    if (latest == nullptr || latest->signature == kNone) continue;
    if (!base::contains(result.commands, name)) result.overridden_commands.insert(name);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (verbatim_environment_[i] == 0) continue;
    result.environments.insert_or_assign(base::SmallString(definitions_[i].read.name),
                                         definition_arguments(definitions_[i].read));
  }
  return result;
}

// Adds what the definers under `root` define (`definers`: their backslashes
// as offsets of its text) to the search.
void read_definitions(Search& search, base::SyntaxNode root,
                      std::span<const std::uint32_t> definers, std::uint32_t shift) {
  struct Context {
    Search* search;
    std::uint32_t shift;
  } context{&search, shift};
  for_each_definition(
      root, definers,
      [](void* c, base::SyntaxNode definer, DefinitionKind kind) {
        auto* context = static_cast<Context*>(c);
        if (std::optional<DefinitionRead> read = read_definition(definer, kind)) {
          context->search->add(std::move(*read), context->shift);
        }
      },
      &context);
}

// What a definer reads among the siblings after its node
// (`read_definition`): a `\newcommand` or `\NewDocumentCommand` without a
// brace group, and every `\def`, takes the name from the next node when it
// is a command, passing over comments, blanks and line ends; a `\def` whose
// command holds no brace group takes the body from the next node when it is
// a brace group, passing over those tokens, words and `#`. The environment
// definers read their own node only.
enum class Seek : std::uint8_t { Nothing, Command, CommandThenBody, Body };

Seek seek_after(DefinitionKind kind, bool brace_group) noexcept {
  switch (kind) {
    case DefinitionKind::NewCommand:
    case DefinitionKind::DocumentCommand:
      return brace_group ? Seek::Nothing : Seek::Command;
    case DefinitionKind::Def:
      return Seek::CommandThenBody;
    case DefinitionKind::NewEnvironment:
    case DefinitionKind::DocumentEnvironment:
      return Seek::Nothing;
  }
  return Seek::Nothing;
}

bool passed_over(Seek seek, SyntaxKind kind) noexcept {
  switch (kind) {
    case SyntaxKind::Comment:
    case SyntaxKind::Whitespace:
    case SyntaxKind::Newline:
      return true;
    case SyntaxKind::Hash:
    case SyntaxKind::Word:
      return seek == Seek::Body;
    default:
      return false;
  }
}

// The definition kind of a command whose first control word is `word`, as
// `for_each_definition` reads it.
std::optional<DefinitionKind> control_word_definition(std::string_view word) noexcept {
  while (!word.empty() && word.front() == '\\') word.remove_prefix(1);
  return definition_kind(word);
}

// Which node a definer's control word at token step `at` belongs to: its
// node's Start step when it is the first control word among that command's
// children, `kNone` when it is not a definer's. The steps before it are
// walked back to its node's Start: a definer's control word is its node's
// first child but for the leading comments that a command may take before
// it, which can be long. `budget` bounds the steps walked back over all the
// definers, so that the whole costs at most a few steps per step of the
// text; `unknown` is set where it runs out.
std::uint32_t definer_node(std::span<const parser::ParseEvent> events,
                           std::span<const parser::Token> tokens, std::uint32_t at,
                           std::size_t& budget, bool& unknown) noexcept {
  const parser::Token& t = tokens[events[at].token];
  if (events[at].tag != parser::EventTag::Token || t.kind != SyntaxKind::ControlWord) return kNone;
  if (!control_word_definition(t.text())) return kNone;
  std::uint32_t depth = 0;
  for (std::uint32_t j = at; j-- > 0;) {
    if (budget == 0) {
      unknown = true;
      return kNone;
    }
    --budget;
    const parser::ParseEvent& e = events[j];
    if (e.tag == parser::EventTag::Finish) {
      ++depth;
    } else if (e.tag == parser::EventTag::Start) {
      if (depth == 0) return e.kind == SyntaxKind::Command ? j : kNone;
      --depth;
    } else if (e.tag == parser::EventTag::Token && depth == 0 &&
               tokens[e.token].kind == SyntaxKind::ControlWord) {
      return kNone;  // not the node's first control word
    }
  }
  return kNone;  // a child of the root
}

// The definers that read on among the siblings, by what each seeks.
class Readers {
 public:
  bool empty() const noexcept { return count_ == 0; }
  // False where there is no room (never, see the caller).
  bool add(Seek seek) noexcept {
    if (seek == Seek::Nothing) return true;
    if (count_ == seeks_.size()) return false;
    seeks_[count_++] = seek;
    return true;
  }
  // A sibling node starts: the readers that stop at it leave; false when
  // none takes it.
  bool take_node(SyntaxKind kind) noexcept {
    keep([kind](Seek seek) {
      return seek == Seek::Body ? kind == SyntaxKind::BraceGroup : kind == SyntaxKind::Command;
    });
    return count_ != 0;
  }
  // The node taken closes: a `\def` whose command holds no brace group
  // seeks the body next.
  void node_read(bool brace_group) noexcept {
    keep([brace_group](Seek& seek) {
      if (seek != Seek::CommandThenBody || brace_group) return false;
      seek = Seek::Body;
      return true;
    });
  }
  // A sibling token: the readers that stop at it leave; false when none
  // passes over it.
  bool pass_token(SyntaxKind kind) noexcept {
    keep([kind](Seek seek) { return passed_over(seek, kind); });
    return count_ != 0;
  }

 private:
  template <class Keep>
  void keep(Keep&& keeps) noexcept {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count_; ++k) {
      if (keeps(seeks_[k])) seeks_[kept++] = seeks_[k];
    }
    count_ = kept;
  }

  std::array<Seek, 2> seeks_{};
  std::size_t count_ = 0;
};

// Calls f(first, last) for spans [first, last) of the steps' events, in
// order, that hold every definer of their tree (a `Command` node whose first
// control word names a definition command, as `for_each_definition` finds
// them) with all that `read_definition` reads of it. A span is a run of
// whole siblings: a definer and the siblings after it that it reads,
// continued where one of those is a definer too; where the reading stops
// at a sibling, the span ends before it, which the reading takes as it
// takes that sibling. Definers deeper inside the span are read with it, as
// their surroundings are whole. `definers` are the backslashes of the text
// that a definer's name follows, ascending: a definer's control word holds
// one, so only the steps of the tokens that hold them are looked at closely.
// False, after calls for some of the spans only, where a definer's node
// starts before a span already begun (its control word comes after a child
// node that holds a definer), so that the spans would not follow the tree's
// order, where the walks back to the definers' nodes run out of budget, or
// where f returns false (it returns true to go on).
template <class F>
bool for_each_definer_span(std::string_view text, const parser::PassSteps& steps,
                           std::span<const std::uint32_t> definers, F&& f) {
  using parser::EventTag;
  const std::span<const parser::Token> tokens = steps.tokens;
  const std::span<const parser::ParseEvent> events = steps.events;
  // The tokens that hold the definers' backslashes, ascending.
  base::Vec<std::uint32_t> held;
  held.reserve(definers.size());
  for (std::uint32_t at : definers) {
    const char* p = text.data() + at;
    auto it = std::upper_bound(tokens.begin(), tokens.end(), p,
                               [](const char* q, const parser::Token& t) { return q < t.data; });
    if (it == tokens.begin()) continue;
    const auto k = static_cast<std::uint32_t>(it - tokens.begin()) - 1;
    if (held.empty() || held.back() != k) held.push_back(k);
  }
  if (held.empty()) return true;
  std::size_t next_held = 0;
  std::uint32_t next_token = held[0];
  bool unknown = false;
  std::size_t budget = 2 * events.size() + 4096;
  // At a step of a held token: the definer's node, if it is one, and on to
  // the next held token.
  auto held_step = [&](std::uint32_t i) {
    const std::uint32_t node = definer_node(events, tokens, i, budget, unknown);
    const std::uint32_t token = events[i].token;
    while (next_held < held.size() && held[next_held] <= token) ++next_held;
    next_token = next_held < held.size() ? held[next_held] : kNone;
    return node;
  };
  auto held_token = [&](const parser::ParseEvent& e) {
    if (e.token >= tokens.size()) [[unlikely]]
      QUORLIX_FATAL("token event past the last token");
    return e.token >= next_token;
  };

  std::uint32_t emitted = 0;  // the steps before this are in spans already
  const auto count = static_cast<std::uint32_t>(events.size());
  // The last token step looked at and its token. Every token has a step at
  // least, in order, so the step of token t is at least t - known_token
  // steps after it (at least t steps from the start): the steps between
  // are passed over unread.
  std::uint32_t known_step = 0;
  std::uint32_t known_token = 0;
  bool known = false;
  auto note = [&](std::uint32_t step, std::uint32_t token) {
    known_step = step;
    known_token = token;
    known = true;
  };
  std::uint32_t i = 0;
  while (i < count && next_token != kNone) {
    const std::uint64_t floor =
        !known ? std::uint64_t{next_token}
               : next_token > known_token ? std::uint64_t{known_step} + (next_token - known_token)
                                          : std::uint64_t{known_step};
    if (floor > i) i = static_cast<std::uint32_t>(floor < count ? floor : count);
    for (; i < count; ++i) {
      const parser::ParseEvent& e = events[i];
      if ((e.tag == EventTag::Token || e.tag == EventTag::TokenPart) && held_token(e)) break;
    }
    if (i == count) break;
    note(i, events[i].token);
    const std::uint32_t definer = held_step(i);
    if (unknown) return false;
    if (definer == kNone) {
      ++i;
      continue;
    }
    if (definer < emitted) return false;
    // A span from the definer's node, at depth 1 below the siblings' level.
    // Children of the definer before its control word are not looked at:
    // without them it may read more siblings, never fewer.
    const std::uint32_t first = definer;
    struct Sibling {
      std::uint32_t start = kNone;
      SyntaxKind kind = SyntaxKind::Root;
      bool brace_group = false;  // a brace group among its children
      bool definer = false;
    } sibling{definer, SyntaxKind::Command, false, true};
    DefinitionKind definition = *control_word_definition(tokens[events[i].token].text());
    // What the definers among the siblings still read, each on its own:
    // a definer may take another for its name (`\def\def#1{}`), which
    // then reads on too. A reader that seeks a body stops at every command,
    // and new readers come only with commands, so there are two at most.
    Readers readers;
    std::int64_t depth = 1;
    std::uint32_t last = count;
    for (++i; i < count; ++i) {
      const parser::ParseEvent& e = events[i];
      if (e.tag == EventTag::Start) {
        if (depth == 0) {
          if (!readers.take_node(e.kind)) {
            last = i;
            break;
          }
          sibling = Sibling{i, e.kind};
        } else if (depth == 1 && e.kind == SyntaxKind::BraceGroup) {
          sibling.brace_group = true;
        }
        ++depth;
      } else if (e.tag == EventTag::Finish) {
        if (--depth < 0) {
          last = i;  // the siblings' parent closes
          break;
        }
        if (depth != 0) continue;
        readers.node_read(sibling.brace_group);
        if (sibling.definer && !readers.add(seek_after(definition, sibling.brace_group))) {
          return false;
        }
        if (readers.empty()) {
          last = ++i;
          break;
        }
      } else if (e.tag == EventTag::Token || e.tag == EventTag::TokenPart) {
        note(i, e.token);
        if (held_token(e)) {
          const std::uint32_t node = held_step(i);
          if (unknown) return false;
          if (node != kNone && node < first) return false;
          if (node != kNone && node == sibling.start) {
            sibling.definer = true;
            definition = *control_word_definition(tokens[e.token].text());
          }
        }
        if (depth == 0 &&
            !readers.pass_token(e.tag == EventTag::Token ? tokens[e.token].kind : SyntaxKind::Word)) {
          last = i++;
          break;
        }
      }
    }
    if (!f(first, last)) return false;
    emitted = last;
  }
  return true;
}

// A tree of the text that holds the spans' steps as they are, each span
// under a node of its own (which no definer's reading passes out of), and
// the text between them as single tokens: `for_each_definition` meets the
// definers in it as in the whole tree, with all that they read.
base::GreenRoot write_spans(std::string_view text, const parser::PassSteps& steps,
                            std::span<const std::pair<std::uint32_t, std::uint32_t>> spans) {
  using parser::EventTag;
  const std::span<const parser::Token> tokens = steps.tokens;
  const std::span<const parser::ParseEvent> all = steps.events;
  auto part_of = [&](const parser::ParseEvent& e) {
    return e.tag == EventTag::Token ? tokens[e.token].text()
                                    : parser::token_part_text(tokens, e.token, e.start, e.end);
  };
  // Room for the root, and for each span its node, its steps' elements (one
  // at most a step) and the text before it; then the text after the last.
  std::size_t elements = 2;
  for (const auto& [first, last] : spans) elements += 2 + (last - first);
  constexpr std::uint16_t kSpan = syntax::raw(SyntaxKind::Paragraph);
  constexpr std::uint16_t kBetween = syntax::raw(SyntaxKind::Comment);
  parser::StepTreeWriter writer(text, elements);
  base::Vec<std::uint32_t> counts;
  std::uint32_t children = 0;  // of the innermost open node
  std::uint32_t byte = 0;
  std::size_t written = 1;  // the root
  auto add_token = [&](std::uint16_t kind, const char* data, std::size_t size) {
    if (size > text.size() - byte) QUORLIX_FATAL("token steps out of the text's order");
    writer.token(kind, data, byte, static_cast<std::uint32_t>(size));
    byte += static_cast<std::uint32_t>(size);
    ++children;
    ++written;
  };
  auto start = [&](std::uint16_t kind) {
    writer.start(kind, byte);
    ++written;
  };
  for (const auto& [first, last] : spans) {
    const std::span<const parser::ParseEvent> events = all.subspan(first, last - first);
    // A span begins with a definer, which holds a control word.
    const char* begin = nullptr;
    for (const parser::ParseEvent& e : events) {
      if (e.tag == EventTag::Token || e.tag == EventTag::TokenPart) {
        begin = part_of(e).data();
        break;
      }
    }
    if (begin == nullptr) QUORLIX_FATAL("a definer without a token");
    const auto at = static_cast<std::size_t>(begin - text.data());
    if (at < byte || at > text.size()) QUORLIX_FATAL("token steps out of the text's order");
    if (at > byte) add_token(kBetween, text.data() + byte, at - byte);
    start(kSpan);
    counts.push_back(children + 1);
    children = 0;
    for (const parser::ParseEvent& e : events) {
      switch (e.tag) {
        case EventTag::Start:
          start(syntax::raw(e.kind));
          counts.push_back(children + 1);
          children = 0;
          break;
        case EventTag::Token:
        case EventTag::TokenPart: {
          const std::string_view part = part_of(e);
          add_token(syntax::raw(e.tag == EventTag::Token ? tokens[e.token].kind : SyntaxKind::Word),
                    part.data(), part.size());
          break;
        }
        case EventTag::Finish:
          if (counts.size() <= 1) QUORLIX_FATAL("a span of steps that closes a node it did not open");
          writer.finish(children, byte);
          children = counts.back();
          counts.pop_back();
          break;
        case EventTag::Tombstone:
          break;
      }
    }
    if (counts.size() != 1) QUORLIX_FATAL("a span of steps that leaves nodes open");
    writer.finish(children, byte);
    children = counts.back();
    counts.pop_back();
  }
  if (byte < text.size()) add_token(kBetween, text.data() + byte, text.size() - byte);
  return writer.done(children, byte, written);
}

// The search over a whole tree, made for the tree's text.
parser::VerbatimDefinitions search_tree(Search& search, base::SyntaxNode root) {
  search.reserve();
  read_definitions(search, root, search.definers(), 0u - root.range().start);
  if (std::optional<parser::VerbatimDefinitions> found = search.run()) return std::move(*found);
  return verbatim_definitions_of(document_signatures(root));
}

}  // namespace

parser::VerbatimDefinitions verbatim_definitions(base::SyntaxNode root) {
  return verbatim_definitions(root, text_marks(root.text()));
}

parser::VerbatimDefinitions verbatim_definitions(base::SyntaxNode root, const TextMarks& marks) {
  Search search(root.text(), marks);
  return search_tree(search, root);
}

parser::VerbatimDefinitions verbatim_definitions(std::string_view text,
                                                 const parser::PassSteps& steps) {
  base::GreenRoot tree;
  return verbatim_definitions(text, steps, text_marks(text), std::numeric_limits<std::size_t>::max(),
                              tree);
}

parser::VerbatimDefinitions verbatim_definitions(std::string_view text, const parser::PassSteps& steps,
                                                 const TextMarks& marks, std::size_t span_limit,
                                                 base::GreenRoot& tree) {
  if (marks.definers.empty()) return {};
  Search search(text, marks);
  base::Vec<std::pair<std::uint32_t, std::uint32_t>> spans;
  std::size_t span_steps = 0;
  // A definer's run holds a few dozen steps in most texts: where the
  // definers are that many, the runs are not looked for.
  constexpr std::size_t kStepsPerDefiner = 32;
  const bool followed =
      search.definers().size() <= span_limit / kStepsPerDefiner &&
      for_each_definer_span(text, steps, search.definers(), [&](std::uint32_t first, std::uint32_t last) {
        spans.emplace_back(first, last);
        span_steps += last - first;
        return span_steps <= span_limit;
      });
  if (followed) {
    search.reserve();
    base::TreeView view(write_spans(text, steps, spans));
    read_definitions(search, view.root(), search.definers(), 0);
    if (std::optional<parser::VerbatimDefinitions> found = search.run()) return std::move(*found);
  }
  // Where the spans are too many steps or do not follow the shape of the
  // tree, or the search does not follow the text, the whole tree is written
  // and read: by the search where the spans failed, else as the document's
  // signatures read it.
  tree = parser::write_tree(text, steps);
  base::TreeView view(tree);
  if (!followed) return search_tree(search, view.root());
  return verbatim_definitions_of(document_signatures(view.root()));
}

}  // namespace quorlix::semantic::define
