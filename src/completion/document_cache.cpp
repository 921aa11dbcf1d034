#include "completion/document_cache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "completion/name_order.h"
#include "semantic/define/backslashes.h"
#include "semantic/define/document_signatures.h"
#include "semantic/model.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlix::completion {

namespace {

using base::SyntaxNode;
using base::SyntaxToken;
using syntax::SyntaxKind;

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class GreenFinger;

// A Command node found on the green layer: its node and where it starts.
struct GreenCommand {
  const base::GreenNode* node;
  std::uint32_t start;
  GreenFinger* finger;  // makes its cursor, when one is needed
};

// The tokens at rising byte offsets, each found from the nodes that held the
// last one: consecutive names share most of their ancestors, and a node of
// hundreds of thousands of children (a long paragraph) is searched from the
// child that held the last offset on, galloping, not from its first child.
// It reads the green layer only: no cursor is made for the nodes it passes.
class GreenFinger {
 public:
  explicit GreenFinger(SyntaxNode root) {
    path_.push_back(Level{root.green(), 0, 0});
    cursors_.push_back(root);
  }

  // Descends to the token that holds byte `b` (not below the last one asked,
  // inside the text); false when there is none. `parent()` and `index()`
  // then tell where it is.
  bool find(std::uint32_t b) {
    while (path_.size() > 1 && !holds(path_.back(), b)) path_.pop_back();
    if (cursors_.size() > path_.size()) cursors_.resize(path_.size());
    for (;;) {
      Level& level = path_.back();
      const std::uint32_t i = child_holding(level, b);
      if (i == level.node->child_count) return false;
      level.child = i;
      const base::GreenChild& c = level.node->child(i);
      if (c.is_token()) return true;
      path_.push_back(Level{c.node(), level.start + c.offset, 0});
    }
  }

  // Asks the memory for the node that will hold byte `b` (not below the
  // last one asked) below the deepest level that holds it now, ahead of
  // `find(b)`; changes nothing.
  void prefetch(std::uint32_t b) const noexcept {
    std::size_t k = path_.size() - 1;
    while (k > 0 && !holds(path_[k], b)) --k;
    const Level& level = path_[k];
    const std::uint32_t i = child_holding(level, b);
    if (i == level.node->child_count) return;
    const base::GreenChild& c = level.node->child(i);
    if (!c.is_token()) __builtin_prefetch(c.node());
  }

  const base::GreenNode* parent() const noexcept { return path_.back().node; }
  std::uint32_t parent_start() const noexcept { return path_.back().start; }
  std::uint32_t index() const noexcept { return path_.back().child; }

  // A cursor for the token's parent. The cursors of the levels above are
  // kept while the finger stays below them, so that each node gets at most
  // one, however deep the names stand.
  SyntaxNode parent_cursor() {
    while (cursors_.size() < path_.size()) {
      const std::size_t k = cursors_.size();
      cursors_.push_back(cursors_[k - 1].child_or_token(path_[k - 1].child).as_node());
    }
    return cursors_.back();
  }

 private:
  struct Level {
    const base::GreenNode* node;
    std::uint32_t start;
    std::uint32_t child;  // the child that held the last offset, or 0
  };

  static bool holds(const Level& level, std::uint32_t b) noexcept {
    return level.start <= b && b - level.start < level.node->length;
  }

  // The children of a node lie end to end, so the one that holds `b` is the
  // last to start at or before it; an empty child never is, as the next one
  // starts where it does. Only the start offsets are read, which the node
  // keeps in its own array.
  static std::uint32_t child_holding(const Level& level, std::uint32_t b) noexcept {
    const base::GreenNode* green = level.node;
    const std::uint32_t count = green->child_count;
    const std::uint32_t rel = b - level.start;
    if (count == 0 || green->child(0).offset > rel) return count;
    // Every child before `lo` starts at or before `rel`; child `hi`, when
    // there is one, after it.
    std::uint32_t lo = level.child + 1;
    std::uint32_t hi = count;
    if (lo < count) {
      // The first probe goes where the children's mean length puts `rel`,
      // then steps double away from it: in a paragraph of hundreds of
      // thousands of children the one sought is a few entries from there,
      // and the array between two names a line apart is not read, which
      // costs more in memory traffic than in steps.
      const std::uint32_t known = green->child(lo - 1).offset;
      const std::uint64_t ahead = std::uint64_t{rel - known} * count / green->length;
      const std::uint32_t probe =
          lo + static_cast<std::uint32_t>(std::min<std::uint64_t>(ahead, count - 1 - lo));
      std::uint32_t step = 1;
      if (green->child(probe).offset <= rel) {
        lo = probe + 1;
        std::uint32_t next = lo;
        while (next < count && green->child(next).offset <= rel) {
          lo = next + 1;
          step *= 2;
          next = lo + step - 1;
        }
        hi = std::min(next, count);
      } else {
        hi = probe;
        while (hi - lo >= step && green->child(hi - step).offset > rel) {
          hi -= step;
          step *= 2;
        }
        if (hi - lo >= step) lo = hi - step + 1;
      }
    }
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (green->child(mid).offset <= rel) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo - 1;
  }

  base::Vec<Level> path_;
  base::Vec<SyntaxNode> cursors_;  // of the first levels of `path_`
};

// Kinds compared as the tree stores them: a walk over thousands of names
// need not convert (and check) each.
bool is_kind(const base::GreenChild& c, SyntaxKind kind) noexcept {
  return c.kind() == syntax::raw(kind);
}

bool is_brace(const base::GreenChild& c) noexcept {
  return is_kind(c, SyntaxKind::LBrace) || is_kind(c, SyntaxKind::RBrace);
}

// The bytes of child `i` of `node`, read from the document text: children
// lie end to end, so a child ends where the next one starts.
std::string_view child_text(std::string_view text, const base::GreenNode* node, std::uint32_t start,
                            std::uint32_t i) noexcept {
  const std::uint32_t from = node->child(i).offset;
  const std::uint32_t to = i + 1 < node->child_count ? node->child(i + 1).offset : node->length;
  return text.substr(start + from, to - from);
}

std::string_view strip_backslashes(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '\\') ++i;
  return text.substr(i);
}

// Calls `f(offset)` for every backslash of `text` that the byte `next`
// follows, in order. Both bytes are tested sixteen at a time: in a manual
// every line holds backslashes, and most have other letters after them.
template <class F>
void for_each_backslash_before(std::string_view text, char next, F f) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i wanted = _mm_set1_epi8(next);
  for (; i + 17 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, slash), _mm_cmpeq_epi8(after, wanted))));
    for (; mask != 0; mask &= mask - 1) {
      f(static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(mask))));
    }
  }
#endif
  for (; i + 1 < n; ++i) {
    if (base[i] == '\\' && base[i + 1] == next) f(static_cast<std::uint32_t>(i));
  }
}

// Calls `f(command, name)` for every Command node whose name (its first
// control word, backslashes dropped) `wanted(name)` accepts, in text order.
// The text is searched for the names first and the tree entered only where
// one stands, so that a document of thousands of commands costs one scan of
// its bytes and a short descent per wanted name, not a walk of every node. A
// control word holds every ASCII letter that follows its backslash, so the
// name after a backslash runs to the first byte that is not one; the tree
// then says whether that spot is the name of a command, not a verbatim text,
// a comment or a longer word. `may_start(p, end)`, asked with the bytes
// after a backslash, is false where `wanted` cannot accept the name there;
// when every wanted name begins with one letter, `first` is that letter and
// the scan passes the other backslashes itself.
template <class MayStart, class Wanted, class F>
void for_each_named_command(SyntaxNode root, char first, MayStart may_start, Wanted wanted, F f) {
  const std::string_view text = root.text();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  GreenFinger finger(root);
  // The backslashes whose names are wanted, then the tree at each: the node
  // that holds the next one is asked of the memory while this one is read,
  // as in a long document each name is in another part of the tree.
  struct Candidate {
    std::uint32_t at;
    std::uint32_t size;
  };
  base::Vec<Candidate> candidates;
  auto at_backslash = [&](std::uint32_t at) {
    const char* const slash = begin + at;
    const char* name_end = slash + 1;
    if (name_end == end || !may_start(name_end, end)) return;
    while (name_end < end && is_ascii_letter(*name_end)) ++name_end;
    const std::string_view name(slash + 1, static_cast<std::size_t>(name_end - slash - 1));
    if (name.empty() || !wanted(name)) return;
    candidates.push_back(Candidate{at, static_cast<std::uint32_t>(name.size())});
  };
  if (first != 0) {
    for_each_backslash_before(text, first, at_backslash);
  } else {
    semantic::define::for_each_backslash(text, at_backslash);
  }
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::uint32_t at = candidates[k].at;
    if (k + 1 < candidates.size()) finger.prefetch(candidates[k + 1].at);
    const std::string_view name = text.substr(at + 1, candidates[k].size);
    // The token that holds the backslash must be the command's name: its
    // first control word.
    if (!finger.find(at)) continue;
    const base::GreenNode* command = finger.parent();
    const std::uint32_t index = finger.index();
    if (command->kind != syntax::raw(SyntaxKind::Command)) continue;
    if (!is_kind(command->child(index), SyntaxKind::ControlWord)) continue;
    bool first_word = true;
    for (std::uint32_t i = 0; i < index && first_word; ++i) {
      const base::GreenChild& c = command->child(i);
      first_word = !(c.is_token() && is_kind(c, SyntaxKind::ControlWord));
    }
    if (!first_word) continue;
    if (strip_backslashes(child_text(text, command, finger.parent_start(), index)) != name) continue;
    f(GreenCommand{command, finger.parent_start(), &finger}, name);
  }
}

// The one trimmed name of a command's first brace argument, as the semantic
// model reads labels and colours: the argument's tokens other than braces,
// and none when it holds a node. Read from the green layer and the text: the
// name is a view of `text` where those tokens stand together (a brace inside
// a group of tokens is a stray token, rarely met), else of `scratch`.
struct ArgumentName {
  std::string_view view;
  bool in_scratch;
};

std::optional<ArgumentName> first_argument_name(std::string_view text, const GreenCommand& command,
                                                base::String& scratch) {
  const base::GreenNode* node = command.node;
  for (std::uint32_t i = 0; i < node->child_count; ++i) {
    const base::GreenChild& c = node->child(i);
    if (c.is_token() || !is_kind(c, SyntaxKind::BraceGroup)) continue;
    const base::GreenNode* group = c.node();
    const std::uint32_t start = command.start + c.offset;
    // The bytes from the first token to the last that is not a brace, and
    // whether a brace stands between two such tokens.
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool any = false;
    bool brace_after = false;
    bool split = false;
    for (std::uint32_t k = 0; k < group->child_count; ++k) {
      const base::GreenChild& t = group->child(k);
      if (!t.is_token()) return std::nullopt;
      if (is_brace(t)) {
        brace_after = any;
        continue;
      }
      split = split || brace_after;
      if (!any) from = t.offset;
      any = true;
      to = k + 1 < group->child_count ? group->child(k + 1).offset : group->length;
    }
    std::string_view argument = text.substr(start + from, to - from);
    if (split) {
      scratch.clear();
      for (std::uint32_t k = 0; k < group->child_count; ++k) {
        if (is_brace(group->child(k))) continue;
        scratch.append(child_text(text, group, start, k));
      }
      argument = scratch;
    }
    std::string_view trimmed = base::trim_name(argument);
    if (trimmed.empty()) return std::nullopt;
    return ArgumentName{trimmed, split};
  }
  return std::nullopt;
}

// Asked after a backslash and an `l`.
bool starts_label(const char* p, const char* end) noexcept {
  return end - p >= 5 && p[1] == 'a' && p[2] == 'b' && p[3] == 'e' && p[4] == 'l';
}

// Calls `f(name)` with the name of every label of the tree under `root`, in
// text order.
template <class F>
void for_each_label_name(SyntaxNode root, F f) {
  const std::string_view text = root.text();
  base::String scratch;
  for_each_named_command(
      root, 'l', starts_label, [](std::string_view name) { return name == "label"; },
      [&](const GreenCommand& command, std::string_view) {
        if (auto name = first_argument_name(text, command, scratch)) f(*name);
      });
}

// Sorts `names` as `keyed_less` orders them. Thousands of labels are sorted
// at a document's first label completion: by their keys a byte at a time,
// least significant first, each pass keeping the order of the one before, a
// pass that every key agrees on left out; then the names whose keys agree,
// by their whole text.
void sort_keyed_names(base::Vec<KeyedName>& names) {
  const std::size_t n = names.size();
  if (n < 64) {
    std::sort(names.begin(), names.end(), keyed_less);
    return;
  }
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const KeyedName& name : names) {
    for (int b = 0; b < 8; ++b) ++counts[b][(name.key >> (8 * b)) & 0xFF];
  }
  base::Vec<KeyedName> buffer(n);
  KeyedName* from = names.data();
  KeyedName* to = buffer.data();
  for (int b = 0; b < 8; ++b) {
    std::array<std::uint32_t, 256>& at = counts[b];
    const int shift = 8 * b;
    if (at[(from[0].key >> shift) & 0xFF] == n) continue;
    std::uint32_t sum = 0;
    for (std::uint32_t& count : at) {
      const std::uint32_t c = count;
      count = sum;
      sum += c;
    }
    for (std::size_t i = 0; i < n; ++i) to[at[(from[i].key >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != names.data()) std::copy(from, from + n, names.data());
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && names[j].key == names[i].key) ++j;
    if (j - i > 1) {
      std::sort(names.begin() + static_cast<std::ptrdiff_t>(i),
                names.begin() + static_cast<std::ptrdiff_t>(j),
                [](const KeyedName& a, const KeyedName& b) { return a.view < b.view; });
    }
    i = j;
  }
}

void sort_unique(base::Vec<base::SmallString>& names) {
  std::sort(names.begin(), names.end(), [](const base::SmallString& a, const base::SmallString& b) {
    return a.view() < b.view();
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

bool is_color_definition(std::string_view name) noexcept {
  return name == "definecolor" || name == "providecolor" || name == "colorlet";
}

bool may_start_color_definition(const char* p, const char* end) noexcept {
  if (end - p < 2) return false;
  return (p[0] == 'd' && p[1] == 'e') || (p[0] == 'p' && p[1] == 'r') ||
         (p[0] == 'c' && p[1] == 'o');
}

// The environment name of `\newenvironment` and `\NewDocumentEnvironment`:
// their first argument, trimmed, never empty.
std::optional<base::SmallString> defined_environment_name(SyntaxNode definer) {
  std::optional<base::String> text = syntax::argument_text(definer, 0);
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return base::SmallString(trimmed);
}

}  // namespace

base::Vec<base::SmallString> document_label_names(SyntaxNode root) {
  base::Vec<base::SmallString> names;
  for_each_label_name(root,
                      [&](const ArgumentName& name) { names.push_back(base::SmallString(name.view)); });
  return names;
}

base::Vec<base::SmallString> document_color_names(SyntaxNode root) {
  base::Vec<base::SmallString> names;
  const std::string_view text = root.text();
  base::String scratch;
  for_each_named_command(root, 0, may_start_color_definition, is_color_definition,
                         [&](const GreenCommand& command, std::string_view) {
                           if (auto name = first_argument_name(text, command, scratch)) {
                             names.push_back(base::SmallString(name->view));
                           }
                         });
  return names;
}

// Only the names of what the definitions define: which signature a name gets
// and whether it is verbatim does not change the names offered. A
// definition that keeps a built-in signature defines a built-in name, which
// is offered anyway.
void document_definition_names(SyntaxNode root, base::Vec<base::SmallString>& commands,
                               base::Vec<base::SmallString>& environments) {
  using semantic::define::DefinitionKind;
  auto wanted = [](std::string_view name) {
    return semantic::define::definition_kind(name).has_value();
  };
  for_each_named_command(
      root, 0, semantic::define::definer_name_follows, wanted,
      [&](const GreenCommand& command, std::string_view name) {
        const SyntaxNode definer = command.finger->parent_cursor();
        switch (*semantic::define::definition_kind(name)) {
          case DefinitionKind::NewCommand:
            if (auto defined = semantic::define::defined_command_name(definer)) {
              commands.push_back(base::SmallString(defined->name));
            }
            break;
          case DefinitionKind::Def:
            if (auto next = semantic::define::next_command_node(definer)) {
              if (std::optional<SyntaxToken> token = syntax::command_name_token(*next)) {
                commands.push_back(base::SmallString(syntax::command_name_view(*token)));
              }
            }
            break;
          case DefinitionKind::DocumentCommand:
            if (auto defined = semantic::define::defined_command_name(definer)) {
              if (syntax::argument_group(defined->node, defined->first_group)) {
                commands.push_back(base::SmallString(defined->name));
              }
            }
            break;
          case DefinitionKind::NewEnvironment:
            if (auto defined = defined_environment_name(definer)) {
              environments.push_back(std::move(*defined));
            }
            break;
          case DefinitionKind::DocumentEnvironment:
            if (auto defined = defined_environment_name(definer)) {
              if (syntax::argument_group(definer, 1)) environments.push_back(std::move(*defined));
            }
            break;
        }
      });
}

const base::Vec<std::string_view>& DocumentCache::labels(SyntaxNode root) {
  std::call_once(labels_once_, [&] {
    // Names and their sort keys are sorted, not owned strings: a manual
    // holds thousands of labels, and moving strings while sorting them cost
    // more than finding them.
    base::Vec<KeyedName> names;
    // The names kept in `label_text_`, viewed once it has stopped growing.
    struct Copied {
      std::size_t name;
      std::size_t at;
      std::size_t size;
    };
    base::Vec<Copied> copied;
    for_each_label_name(root, [&](const ArgumentName& name) {
      if (name.in_scratch) {
        copied.push_back(Copied{names.size(), label_text_.size(), name.view.size()});
        label_text_.append(name.view);
      }
      names.push_back(KeyedName{name_sort_key(name.view), name.view});
    });
    for (const Copied& c : copied) {
      names[c.name].view = std::string_view(label_text_).substr(c.at, c.size);
    }
    sort_keyed_names(names);
    labels_.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const KeyedName& name = names[i];
      if (i > 0 && names[i - 1].key == name.key && names[i - 1].view == name.view) continue;
      labels_.push_back(name.view);
    }
  });
  return labels_;
}

const base::Vec<base::SmallString>& DocumentCache::colors(SyntaxNode root) {
  std::call_once(colors_once_, [&] { colors_ = document_color_names(root); });
  return colors_;
}

void DocumentCache::find_definitions(SyntaxNode root) {
  std::call_once(definitions_once_, [&] {
    document_definition_names(root, command_names_, environment_names_);
    sort_unique(command_names_);
    sort_unique(environment_names_);
  });
}

const base::Vec<base::SmallString>& DocumentCache::command_names(SyntaxNode root) {
  find_definitions(root);
  return command_names_;
}

const base::Vec<base::SmallString>& DocumentCache::environment_names(SyntaxNode root) {
  find_definitions(root);
  return environment_names_;
}

}  // namespace quorlix::completion
