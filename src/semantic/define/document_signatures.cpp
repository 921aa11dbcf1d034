#include "semantic/define/document_signatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "base/text.h"
#include "semantic/define/backslashes.h"
#include "semantic/define/verbatim_like.h"
#include "semantic/define/xparse.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::semantic::define {

namespace {

using base::SyntaxElement;
using base::SyntaxNode;
using signature::ArgSpec;
using signature::CommandSignature;
using signature::EnvironmentSignature;
using syntax::SyntaxKind;

struct NamedKind {
  std::string_view name;
  DefinitionKind kind;
};

constexpr std::array<NamedKind, 18> kDefinitionCommands{{
    {"newcommand", DefinitionKind::NewCommand},
    {"renewcommand", DefinitionKind::NewCommand},
    {"providecommand", DefinitionKind::NewCommand},
    {"DeclareRobustCommand", DefinitionKind::NewCommand},
    {"def", DefinitionKind::Def},
    {"edef", DefinitionKind::Def},
    {"gdef", DefinitionKind::Def},
    {"xdef", DefinitionKind::Def},
    {"newenvironment", DefinitionKind::NewEnvironment},
    {"renewenvironment", DefinitionKind::NewEnvironment},
    {"NewDocumentCommand", DefinitionKind::DocumentCommand},
    {"RenewDocumentCommand", DefinitionKind::DocumentCommand},
    {"ProvideDocumentCommand", DefinitionKind::DocumentCommand},
    {"DeclareDocumentCommand", DefinitionKind::DocumentCommand},
    {"NewDocumentEnvironment", DefinitionKind::DocumentEnvironment},
    {"RenewDocumentEnvironment", DefinitionKind::DocumentEnvironment},
    {"ProvideDocumentEnvironment", DefinitionKind::DocumentEnvironment},
    {"DeclareDocumentEnvironment", DefinitionKind::DocumentEnvironment},
}};

SyntaxKind kind_of(const SyntaxElement& e) { return syntax::syntax_kind_from_raw(e.raw_kind()); }

// An unsigned decimal number: an optional `+`, then one or more digits and
// nothing else, fitting 64 bits. Anything else is 0.
std::uint64_t parse_count(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

base::Vec<ArgSpec> newcommand_arguments(NewcommandParameters parameters) {
  base::Vec<ArgSpec> args;
  args.reserve(parameters.count);
  for (std::uint8_t i = 0; i < parameters.count; ++i) {
    bool optional = i == 0 && parameters.has_default;
    args.push_back(ArgSpec{!optional, optional, signature::ArgContent::Opaque});
  }
  return args;
}

CommandSignature command_with(base::Vec<ArgSpec> args) {
  CommandSignature signature;
  signature.args = std::move(args);
  return signature;
}

EnvironmentSignature environment_with(base::Vec<ArgSpec> args) {
  EnvironmentSignature signature;
  signature.args = std::move(args);
  signature.prose_body = true;
  return signature;
}

std::optional<DefinitionRead> read_new_command(SyntaxNode definer) {
  std::optional<DefinedName> defined = defined_command_name(definer);
  if (!defined) return std::nullopt;
  DefinitionRead read;
  read.name = std::move(defined->name);
  read.parameters = newcommand_parameters(defined->node);
  read.body = syntax::argument_group(defined->node, defined->first_group);
  read.may_keep_builtin = true;
  return read;
}

std::optional<DefinitionRead> read_def(SyntaxNode definer) {
  std::optional<SyntaxNode> defined = next_command_node(definer);
  if (!defined) return std::nullopt;
  std::optional<base::SyntaxToken> token = syntax::command_name_token(*defined);
  if (!token) return std::nullopt;
  DefinitionRead read;
  read.name = syntax::command_name_text(*token);
  read.may_keep_builtin = true;

  // `\def\foo{..}` and `\def\foo[#1]{..}`: the grammar attached the groups
  // to `\foo`, and there are no parameters. Otherwise the parameter text
  // and the body follow `\foo` as siblings.
  std::uint32_t count = 0;
  read.body = syntax::argument_group(*defined, 0);
  if (!read.body) {
    for (SyntaxElement e = defined->next_sibling_or_token(); e; e = e.next_sibling_or_token()) {
      SyntaxKind kind = kind_of(e);
      if (e.is_token()) {
        if (kind == SyntaxKind::Hash) {
          ++count;
          continue;
        }
        if (kind == SyntaxKind::Comment || kind == SyntaxKind::Whitespace ||
            kind == SyntaxKind::Newline || kind == SyntaxKind::Word) {
          continue;
        }
        break;
      }
      if (kind == SyntaxKind::BraceGroup) read.body = e.as_node();
      break;
    }
    if (count > 9) count = 9;
  }
  read.parameters = NewcommandParameters{static_cast<std::uint8_t>(count), false};
  return read;
}

std::optional<base::String> environment_name(SyntaxNode definer) {
  std::optional<base::String> text = syntax::argument_text(definer, 0);
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return base::to_string(trimmed);
}

std::optional<DefinitionRead> read_new_environment(SyntaxNode definer) {
  std::optional<base::String> name = environment_name(definer);
  if (!name) return std::nullopt;
  DefinitionRead read;
  read.environment = true;
  read.name = std::move(*name);
  read.body = syntax::argument_group(definer, 1);
  read.parameters = newcommand_parameters(definer);
  return read;
}

std::optional<DefinitionRead> read_document_command(SyntaxNode definer) {
  std::optional<DefinedName> defined = defined_command_name(definer);
  if (!defined) return std::nullopt;
  std::optional<SyntaxNode> argument_list = syntax::argument_group(defined->node, defined->first_group);
  if (!argument_list) return std::nullopt;
  DefinitionRead read;
  read.name = std::move(defined->name);
  read.body = syntax::argument_group(defined->node, defined->first_group + 1);
  read.xparse_arguments = argument_list;
  return read;
}

std::optional<DefinitionRead> read_document_environment(SyntaxNode definer) {
  std::optional<base::String> name = environment_name(definer);
  if (!name) return std::nullopt;
  std::optional<SyntaxNode> argument_list = syntax::argument_group(definer, 1);
  if (!argument_list) return std::nullopt;
  DefinitionRead read;
  read.environment = true;
  read.name = std::move(*name);
  read.body = syntax::argument_group(definer, 2);
  read.xparse_arguments = argument_list;
  return read;
}

// The working state of one `document_signatures` call.
struct Builder {
  signature::SignatureDb result;
  BodyIndex index;  // before the maps, which view what it read
  BodyMap command_bodies;
  BodyMap environment_bodies;

  void definition(SyntaxNode definer, DefinitionKind kind) {
    std::optional<DefinitionRead> read = read_definition(definer, kind);
    if (!read) return;
    if (read->environment) {
      record_definition_body(index, environment_bodies, read->name, read->body);
      signature::define_environment(result, base::SmallString(read->name),
                                    environment_with(definition_arguments(*read)));
      return;
    }
    // Records the body; then stores the signature unless the definition
    // keeps a built-in one, in which case an earlier definition's signature
    // stays.
    const DefinitionBody& recorded =
        record_definition_body(index, command_bodies, read->name, read->body);
    if (read->may_keep_builtin &&
        keeps_builtin_signature(read->name, read->parameters.count, recorded.used_commands)) {
      return;
    }
    signature::define_command(result, base::SmallString(read->name),
                              command_with(definition_arguments(*read)));
  }

  // Every name is decided before any signature changes, so the outcome does
  // not depend on the order of the body maps.
  void mark_verbatim() {
    base::Vec<base::SmallString> commands;
    BodySelection command_selection(command_bodies);
    while (auto name = next_verbatim_command_definition(command_selection, result, command_bodies)) {
      commands.push_back(std::move(*name));
    }
    base::Vec<base::SmallString> environments;
    {
      BodySelection selection(environment_bodies, std::move(command_selection));
      while (auto name =
                 next_verbatim_environment_definition(selection, result, command_bodies)) {
        environments.push_back(std::move(*name));
      }
    }
    for (base::SmallString& name : commands) {
      CommandSignature signature = *signature::command_signature(result, name);
      signature.verbatim = true;
      signature::define_command(result, std::move(name), std::move(signature));
    }
    for (base::SmallString& name : environments) {
      EnvironmentSignature signature = *signature::environment_signature(result, name);
      signature.verbatim_body = true;
      signature.prose_body = false;
      signature::define_environment(result, std::move(name), std::move(signature));
    }
  }
};

// The definition kind of a green `Command` node: the name of its first
// control word. Read on the green layer, so that nodes that define nothing
// (nearly all of them) cost no cursor.
std::optional<DefinitionKind> green_definition_kind(const base::GreenNode* node) {
  for (std::uint32_t i = 0; i < node->child_count; ++i) {
    const base::GreenChild& c = node->child(i);
    if (c.is_token() && syntax::syntax_kind_from_raw(c.kind()) == SyntaxKind::ControlWord) {
      std::string_view text = c.token()->text();
      while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
      return definition_kind(text);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<DefinitionRead> read_definition(SyntaxNode definer, DefinitionKind kind) {
  switch (kind) {
    case DefinitionKind::NewCommand: return read_new_command(definer);
    case DefinitionKind::Def: return read_def(definer);
    case DefinitionKind::NewEnvironment: return read_new_environment(definer);
    case DefinitionKind::DocumentCommand: return read_document_command(definer);
    case DefinitionKind::DocumentEnvironment: return read_document_environment(definer);
  }
  return std::nullopt;
}

base::Vec<ArgSpec> definition_arguments(const DefinitionRead& read) {
  if (read.xparse_arguments) return parse_xparse_spec(group_source_view(*read.xparse_arguments));
  return newcommand_arguments(read.parameters);
}

namespace {

// Whether the text at `name` (just after a backslash) begins with the name of
// a definition command.
// The definition commands that begin with each byte, as bits of indices in
// `kDefinitionCommands`.
constexpr std::array<std::uint32_t, 256> kDefinersByFirstByte = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t i = 0; i < kDefinitionCommands.size(); ++i) {
    table[static_cast<unsigned char>(kDefinitionCommands[i].name[0])] |= std::uint32_t{1} << i;
  }
  return table;
}();
static_assert(kDefinitionCommands.size() <= 32);

// The names past a first byte that begins a definer's name; out of line, as
// few backslashes get this far.
[[gnu::noinline]] bool definer_name_rest_at(std::uint32_t candidates, const char* name,
                                            const char* end) noexcept {
  std::string_view rest(name, static_cast<std::size_t>(end - name));
  for (; candidates != 0; candidates &= candidates - 1) {
    const std::string_view entry = kDefinitionCommands[static_cast<std::size_t>(std::countr_zero(candidates))].name;
    // The second byte turns most of them away without a call to compare.
    if (rest.size() > 1 && entry[1] == rest[1] && rest.starts_with(entry)) return true;
  }
  return false;
}

// Inline: it turns away nearly every backslash with one lookup.
inline bool definer_name_at(const char* name, const char* end) noexcept {
  const std::uint32_t candidates = kDefinersByFirstByte[static_cast<unsigned char>(*name)];
  return candidates != 0 && definer_name_rest_at(candidates, name, end);
}

// Calls f(offset of the backslash) for every backslash of `text` that is
// followed by the name of a definition command, in order, until f returns
// false.
template <class F>
void for_each_definer_backslash(std::string_view text, F&& f) {
  const char* const end = text.data() + text.size();
  for_each_backslash_while(text, [&](std::uint32_t at) {
    const char* name = text.data() + at + 1;
    return name == end || !definer_name_at(name, end) || f(at);
  });
}

}  // namespace

bool may_hold_definitions(std::string_view text) noexcept {
  bool found = false;
  for_each_definer_backslash(text, [&](std::uint32_t) {
    found = true;
    return false;
  });
  return found;
}

std::optional<DefinitionKind> definition_kind(std::string_view name) noexcept {
  // Asked for every command node of a tree: most names are turned away by
  // their first letter, the rest compared only where the lengths agree.
  if (name.size() < 3) return std::nullopt;
  switch (name[0]) {
    case 'n': case 'r': case 'p': case 'd': case 'e': case 'g': case 'x':
    case 'D': case 'N': case 'R': case 'P':
      break;
    default:
      return std::nullopt;
  }
  for (const NamedKind& entry : kDefinitionCommands) {
    if (entry.name.size() == name.size() && entry.name[0] == name[0] && entry.name == name) {
      return entry.kind;
    }
  }
  return std::nullopt;
}

std::optional<DefinedName> defined_command_name(SyntaxNode definer) {
  if (std::optional<SyntaxNode> group = syntax::argument_group(definer, 0)) {
    std::optional<base::String> name = syntax::group_command_name(*group);
    if (!name) return std::nullopt;
    return DefinedName{std::move(*name), definer, 1};
  }
  std::optional<SyntaxNode> next = next_command_node(definer);
  if (!next) return std::nullopt;
  std::optional<base::SyntaxToken> token = syntax::command_name_token(*next);
  if (!token) return std::nullopt;
  return DefinedName{syntax::command_name_text(*token), *next, 0};
}

std::optional<SyntaxNode> next_command_node(SyntaxNode node) {
  for (SyntaxElement e = node.next_sibling_or_token(); e; e = e.next_sibling_or_token()) {
    SyntaxKind kind = kind_of(e);
    if (e.is_node()) {
      if (kind == SyntaxKind::Command) return e.as_node();
      return std::nullopt;
    }
    if (kind != SyntaxKind::Comment && kind != SyntaxKind::Whitespace &&
        kind != SyntaxKind::Newline) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

NewcommandParameters newcommand_parameters(SyntaxNode node) {
  std::optional<SyntaxNode> first;
  bool second = false;
  for (SyntaxNode child : node.children()) {
    if (syntax::syntax_kind_from_raw(child.raw_kind()) != SyntaxKind::BracketGroup) continue;
    if (first) {
      second = true;
      break;
    }
    first = child;
  }
  if (!first) return {};
  std::string_view text = first->text();
  if (!text.empty() && text.front() == '[') text.remove_prefix(1);
  if (!text.empty() && text.back() == ']') text.remove_suffix(1);
  std::uint64_t count = parse_count(base::trim(text));
  return {static_cast<std::uint8_t>(count > 9 ? 9 : count), second};
}

bool keeps_builtin_signature(std::string_view name, std::uint32_t count,
                             std::span<const std::string_view> used_commands) {
  if (count != 0 || used_commands.empty()) return false;
  // The name first: it is one lookup, where the used commands of nested
  // definitions would be read again for every level.
  if (signature::command_signature(signature::builtin_signatures(), name) == nullptr) return false;
  for (std::string_view u : used_commands) {
    if (u == "@startsection" || u == "secdef" || u == "@sect" || u == "@ssect" || u == "@dblarg") {
      return true;
    }
  }
  return false;
}

bool definer_name_follows(const char* name, const char* end) noexcept {
  return name < end && definer_name_at(name, end);
}

void for_each_definition(SyntaxNode root, DefinitionVisitor visit, void* context) {
  base::Vec<std::uint32_t> candidates;  // offsets in the root's text, ascending
  for_each_definer_backslash(root.text(), [&](std::uint32_t at) {
    candidates.push_back(at);
    return true;
  });
  for_each_definition(root, candidates, visit, context);
}

void for_each_definition(SyntaxNode root, std::span<const std::uint32_t> candidates,
                         DefinitionVisitor visit, void* context) {
  // A preorder walk over the green nodes with an explicit stack. A definer's
  // control word holds a backslash followed by a definer's name, so only the
  // nodes around such a backslash are entered; the text finds them, and the
  // rest of the tree is passed over. Cursors are made only for the definers
  // and their ancestors: `cursors[k]` is the cursor of `stack[k].node` for
  // the levels made so far, and the levels below a definer are made once,
  // when the first definer inside them is met.
  struct Level {
    const base::GreenNode* node;
    std::uint32_t start;  // the node's offset in the root's text
    std::uint32_t next;   // the child index to look at next
  };
  base::Vec<Level> stack;
  base::Vec<SyntaxNode> cursors;
  if (candidates.empty()) return;
  stack.push_back(Level{root.green(), 0, 0});
  cursors.push_back(root);
  if (syntax::syntax_kind_from_raw(root.raw_kind()) == SyntaxKind::Command) {
    if (std::optional<DefinitionKind> kind = green_definition_kind(root.green())) {
      visit(context, root, *kind);
    }
  }
  // The walk goes from one candidate to the next: in each node, straight to
  // the child that holds the next candidate. A candidate inside a token (a
  // comment, a definer's own control word) is passed over.
  std::size_t candidate = 0;
  while (!stack.empty() && candidate < candidates.size()) {
    Level& top = stack.back();
    const std::uint32_t target = candidates[candidate];
    if (target >= top.start + top.node->length || top.next == top.node->child_count) {
      stack.pop_back();
      if (cursors.size() > stack.size()) cursors.resize(stack.size());
      continue;
    }
    // The last child that starts at or before the target holds it.
    const base::GreenChild* children = top.node->children();
    const std::uint32_t relative = target - top.start;
    std::uint32_t index;
    if (top.next + 8 >= top.node->child_count ||
        children[top.next + 8].offset > relative) {
      index = top.next;
      while (index + 1 < top.node->child_count && children[index + 1].offset <= relative) ++index;
    } else {
      const base::GreenChild* found = std::upper_bound(
          children + top.next, children + top.node->child_count, relative,
          [](std::uint32_t at, const base::GreenChild& c) { return at < c.offset; });
      index = static_cast<std::uint32_t>(found - children) - 1;
    }
    const base::GreenChild& child = children[index];
    const std::uint32_t start = top.start + child.offset;
    const std::uint32_t child_end = start + child.length();
    if (child.offset > relative || child_end <= target || index < top.next) {
      ++candidate;  // in no child (a tree's children tile their parent)
      continue;
    }
    top.next = index + 1;
    if (child.is_token()) {
      while (candidate < candidates.size() && candidates[candidate] < child_end) ++candidate;
      continue;
    }
    const base::GreenNode* green = child.node();
    if (syntax::syntax_kind_from_raw(green->kind) == SyntaxKind::Command) {
      if (std::optional<DefinitionKind> kind = green_definition_kind(green)) {
        while (cursors.size() < stack.size()) {
          std::size_t k = cursors.size();
          cursors.push_back(cursors[k - 1].child_or_token(stack[k - 1].next - 1).as_node());
        }
        visit(context, cursors.back().child_or_token(index).as_node(), *kind);
      }
    }
    stack.push_back(Level{green, start, 0});
  }
}

signature::SignatureDb document_signatures(SyntaxNode root) {
  Builder builder;
  for_each_definition(
      root,
      [](void* context, SyntaxNode definer, DefinitionKind kind) {
        static_cast<Builder*>(context)->definition(definer, kind);
      },
      &builder);
  builder.mark_verbatim();
  return std::move(builder.result);
}

}  // namespace quorlix::semantic::define
