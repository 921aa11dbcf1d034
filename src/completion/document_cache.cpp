#include "completion/document_cache.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "semantic/define/document_signatures.h"
#include "semantic/model.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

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
    // The first child past `level.child` to start after `rel`: found by
    // doubling steps, then halving.
    std::uint32_t lo = level.child + 1;  // every child before `lo` starts at or before `rel`
    std::uint32_t step = 1;
    std::uint32_t hi = lo;
    while (hi < count && green->child(hi).offset <= rel) {
      lo = hi + 1;
      hi = lo + step;
      step *= 2;
    }
    if (hi > count) hi = count;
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

SyntaxKind kind_of(const base::GreenChild& c) noexcept {
  return syntax::syntax_kind_from_raw(c.kind());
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

// The next backslash at or after `p` that a byte of `may_start` follows, or
// null. Sixteen bytes are tested at a time: in a manual every line holds
// backslashes, and a search call per backslash would cost more than the
// test.
const char* next_name_start(const char* p, const char* end, const bool* may_start) noexcept {
  const __m128i slash = _mm_set1_epi8('\\');
  while (end - p > 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, slash)));
    while (mask != 0) {
      const int at = __builtin_ctz(mask);
      if (may_start[static_cast<unsigned char>(p[at + 1])]) return p + at;
      mask &= mask - 1;
    }
    p += 16;
  }
  for (; end - p > 1; ++p) {
    if (*p == '\\' && may_start[static_cast<unsigned char>(p[1])]) return p;
  }
  return nullptr;
}

// Calls `f(command, name)` for every Command node whose name (its first
// control word, backslashes dropped) `wanted(name)` accepts, in text order.
// The text is searched for the names first and the tree entered only where
// one stands, so that a document of thousands of commands costs one scan of
// its bytes and a short descent per wanted name, not a walk of every node. A
// control word holds every ASCII letter that follows its backslash, so the
// name after a backslash runs to the first byte that is not one; the tree
// then says whether that spot is the name of a command, not a verbatim text,
// a comment or a longer word. `first_letters` holds every first letter that
// `wanted` may accept: other backslashes are passed at once.
template <class Wanted, class F>
void for_each_named_command(SyntaxNode root, std::string_view first_letters, Wanted wanted, F f) {
  bool may_start[256] = {};
  for (char c : first_letters) may_start[static_cast<unsigned char>(c)] = true;
  const std::string_view text = root.text();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  GreenFinger finger(root);
  const char* p = begin;
  while (p < end) {
    const char* slash = next_name_start(p, end, may_start);
    if (slash == nullptr) return;
    const char* name_end = slash + 1;
    while (name_end < end && is_ascii_letter(*name_end)) ++name_end;
    p = name_end;
    const std::string_view name(slash + 1, static_cast<std::size_t>(name_end - slash - 1));
    if (name.empty() || !wanted(name)) continue;

    // The token that holds the backslash must be the command's name: its
    // first control word.
    if (!finger.find(static_cast<std::uint32_t>(slash - begin))) continue;
    const base::GreenNode* command = finger.parent();
    const std::uint32_t index = finger.index();
    if (syntax::syntax_kind_from_raw(command->kind) != SyntaxKind::Command) continue;
    if (kind_of(command->child(index)) != SyntaxKind::ControlWord) continue;
    bool first = true;
    for (std::uint32_t i = 0; i < index && first; ++i) {
      const base::GreenChild& c = command->child(i);
      first = !(c.is_token() && kind_of(c) == SyntaxKind::ControlWord);
    }
    if (!first) continue;
    if (strip_backslashes(child_text(text, command, finger.parent_start(), index)) != name) {
      continue;
    }
    f(GreenCommand{command, finger.parent_start(), &finger}, name);
  }
}

// The one trimmed name of a command's first brace argument, as the semantic
// model reads labels and colours: the argument's tokens other than braces,
// and none when it holds a node. Read from the green layer and the text.
std::optional<base::SmallString> first_argument_name(std::string_view text,
                                                     const GreenCommand& command) {
  const base::GreenNode* node = command.node;
  for (std::uint32_t i = 0; i < node->child_count; ++i) {
    const base::GreenChild& c = node->child(i);
    if (c.is_token() || kind_of(c) != SyntaxKind::BraceGroup) continue;
    const base::GreenNode* group = c.node();
    const std::uint32_t start = command.start + c.offset;
    base::String argument;
    for (std::uint32_t k = 0; k < group->child_count; ++k) {
      const base::GreenChild& t = group->child(k);
      if (!t.is_token()) return std::nullopt;
      const SyntaxKind kind = kind_of(t);
      if (kind == SyntaxKind::LBrace || kind == SyntaxKind::RBrace) continue;
      argument.append(child_text(text, group, start, k));
    }
    std::string_view trimmed = base::trim(argument);
    if (trimmed.empty()) return std::nullopt;
    return base::SmallString(trimmed);
  }
  return std::nullopt;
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
  const std::string_view text = root.text();
  for_each_named_command(
      root, "l", [](std::string_view name) { return name == "label"; },
      [&](const GreenCommand& command, std::string_view) {
        if (auto name = first_argument_name(text, command)) names.push_back(std::move(*name));
      });
  return names;
}

base::Vec<base::SmallString> document_color_names(SyntaxNode root) {
  base::Vec<base::SmallString> names;
  const std::string_view text = root.text();
  for_each_named_command(root, "dpc", is_color_definition,
                         [&](const GreenCommand& command, std::string_view) {
                           if (auto name = first_argument_name(text, command)) {
                             names.push_back(std::move(*name));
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
  // The first letters of the definers.
  for_each_named_command(
      root, "nrpdegxDNRP", wanted, [&](const GreenCommand& command, std::string_view name) {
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

const base::Vec<base::SmallString>& DocumentCache::labels(SyntaxNode root) {
  std::call_once(labels_once_, [&] {
    labels_ = document_label_names(root);
    sort_unique(labels_);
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
