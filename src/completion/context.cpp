/*
 * Classifies a cursor position in a syntax tree and extracts the prefix typed so far.
 * `completion_context` finds the tokens at the offset and checks first for a command name being
 * typed. Otherwise `token_context` climbs from a token to the nearest brace group or environment
 * name, and `argument_context` decides from the command's name and the argument's number what
 * belongs there. The text before the cursor comes from `group_text_before`, is cut to one of three
 * prefix forms and is copied into the returned context.
 */
#include "completion/context.h"

#include <limits>

#include "base/text.h"
#include "semantic/model.h"
#include "signature/name_tables.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::completion {

namespace {

using base::SyntaxNode;
using base::SyntaxToken;
using syntax::SyntaxKind;

SyntaxKind kind_of(SyntaxNode node) { return syntax::syntax_kind_from_raw(node.raw_kind()); }
SyntaxKind kind_of(SyntaxToken token) { return syntax::syntax_kind_from_raw(token.raw_kind()); }

// The part of a token before `offset`. An offset inside a character keeps the
// whole token rather than cutting the character in two.
std::string_view text_before(SyntaxToken token, std::uint32_t offset) noexcept {
  base::TextRange r = token.range();
  std::string_view text = token.text();
  if (offset >= r.end) return text;
  if (offset <= r.start) return {};
  std::uint32_t cut = offset - r.start;
  if (!base::is_utf8_boundary(text, cut)) return text;
  return text.substr(0, cut);
}

std::string_view strip_backslashes(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '\\') ++i;
  return text.substr(i);
}

// Copies the prefix into the context. Callers rely on this, since they often pass a view into a
// temporary string that is gone once the statement ends.
CompletionContext with_prefix(ContextKind kind, std::string_view prefix) {
  CompletionContext context;
  context.kind = kind;
  context.prefix = base::to_string(prefix);
  return context;
}

// The command names that take a file path, a package or class name, or a
// colour name at a given brace argument.
struct NameRule {
  // Without the backslash, and compared case-sensitively.
  std::string_view command;
  // Counts from 0 over brace groups only, so `\import{dir}{file}` has its file at 1.
  std::uint32_t index;
  ContextKind kind;
  FileRefKind file_kind;
};

// Each pair of command and index stands here once, so the order of the rows does not matter. A
// command with two such arguments needs a row for each, as `fcolorbox` has.
constexpr NameRule kNameRules[] = {
    {"input", 0, ContextKind::FilePath, FileRefKind::TexSource},
    {"include", 0, ContextKind::FilePath, FileRefKind::TexSource},
    {"subfile", 0, ContextKind::FilePath, FileRefKind::TexSource},
    {"import", 1, ContextKind::FilePath, FileRefKind::TexSource},
    {"subimport", 1, ContextKind::FilePath, FileRefKind::TexSource},
    {"bibliography", 0, ContextKind::FilePath, FileRefKind::Bibliography},
    {"addbibresource", 0, ContextKind::FilePath, FileRefKind::Bibliography},
    {"includegraphics", 0, ContextKind::FilePath, FileRefKind::Graphics},
    {"usepackage", 0, ContextKind::PackageName, FileRefKind::Package},
    {"RequirePackage", 0, ContextKind::PackageName, FileRefKind::Package},
    {"documentclass", 0, ContextKind::PackageName, FileRefKind::Class},
    {"LoadClass", 0, ContextKind::PackageName, FileRefKind::Class},
    {"LoadClassWithOptions", 0, ContextKind::PackageName, FileRefKind::Class},
    {"color", 0, ContextKind::ColorName, FileRefKind::Graphics},
    {"textcolor", 0, ContextKind::ColorName, FileRefKind::Graphics},
    {"pagecolor", 0, ContextKind::ColorName, FileRefKind::Graphics},
    {"colorbox", 0, ContextKind::ColorName, FileRefKind::Graphics},
    {"fcolorbox", 0, ContextKind::ColorName, FileRefKind::Graphics},
    {"fcolorbox", 1, ContextKind::ColorName, FileRefKind::Graphics},
    {"colorlet", 1, ContextKind::ColorName, FileRefKind::Graphics},
};

const NameRule* find_name_rule(std::string_view command, std::uint32_t index) noexcept {
  for (const NameRule& rule : kNameRules) {
    if (rule.command == command && rule.index == index) return &rule;
  }
  return nullptr;
}

CompletionContext name_rule_context(const NameRule& rule, std::string_view raw) {
  CompletionContext context;
  switch (rule.kind) {
    case ContextKind::FilePath:
      context = with_prefix(rule.kind, raw_prefix(raw));
      break;
    case ContextKind::PackageName:
      context = with_prefix(rule.kind, list_prefix(raw));
      break;
    default:
      context = with_prefix(rule.kind, trimmed_prefix(raw));
      break;
  }
  context.file_kind = rule.file_kind;  // the colour rows leave the default
  return context;
}

// The brace argument `group` of a named command: which argument it is and
// what that command expects there.
std::optional<CompletionContext> argument_context(SyntaxNode group, std::uint32_t offset) {
  SyntaxNode command = group.parent();
  // The group must hang directly from a command. In `\ref{a{b` the inner group's parent is another
  // group, so a cursor after `b` gets no context, although the outer group is a label argument.
  if (!command || kind_of(command) != SyntaxKind::Command) return std::nullopt;
  std::optional<SyntaxToken> name_token = syntax::command_name_token(command);
  if (!name_token) return std::nullopt;
  std::string_view name = syntax::command_name_view(*name_token);

  // Brace groups before this one; bracket groups and everything else do not
  // count. Read on the green layer: no cursors for the siblings.
  std::uint32_t index = 0;
  const base::GreenNode* green = command.green();
  // `group.index()` is the group's position among all children of the command, tokens included, so
  // the brace groups before it have to be counted. In `\fcolorbox{red}{bl` the second group gets
  // index 1.
  for (std::uint32_t i = 0; i < group.index(); ++i) {
    const base::GreenChild& child = green->child(i);
    if (!child.is_token() &&
        syntax::syntax_kind_from_raw(child.kind()) == SyntaxKind::BraceGroup) {
      ++index;
    }
  }

  // The text before the cursor is read only once the command has a context
  // there: a cursor deep in a long argument of another command costs no copy
  // of that argument.
  auto raw = [&] { return group_text_before(group, offset); };
  // The checks from here on run in order and the first match wins; the table of allowed values is
  // asked last, for arguments that nothing above has claimed.
  if (index == 0) {
    if (semantic::reference_kind(name)) return with_prefix(ContextKind::Label, list_prefix(raw()));
    if (semantic::is_citation_command(name)) {
      return with_prefix(ContextKind::CitationKey, list_prefix(raw()));
    }
    if (semantic::is_glossary_reference_command(name)) {
      return with_prefix(ContextKind::GlossaryKey, trimmed_prefix(raw()));
    }
  }
  if (const NameRule* rule = find_name_rule(name, index)) return name_rule_context(*rule, raw());
  if (is_color_model_argument(name, index)) {
    return with_prefix(ContextKind::ColorModel, trimmed_prefix(raw()));
  }
  if (index == 0) {
    if (std::optional<LibraryFamily> family = tikz_library_command(name)) {
      CompletionContext context = with_prefix(ContextKind::TikzLibrary, list_prefix(raw()));
      context.family = *family;
      return context;
    }
  }
  // The allowed values travel inside the context, so the candidate step can list them without
  // knowing the command or the argument.
  if (const auto* values = signature::arg_enum_values(name, index)) {
    CompletionContext context = with_prefix(ContextKind::ArgumentValue, trimmed_prefix(raw()));
    context.values = *values;
    return context;
  }
  return std::nullopt;
}

// Steps from the token up to the nearest group; a command, environment,
// `\begin`, `\end` or the root on the way means the token is in no argument.
std::optional<CompletionContext> token_context(SyntaxToken token, std::uint32_t offset) {
  // The climb ends at the first brace group even when `argument_context` finds nothing there, so
  // an outer argument never answers for text in a nested group. Node kinds not named in the switch
  // are stepped through.
  for (SyntaxNode node = token.parent(); node; node = node.parent()) {
    switch (kind_of(node)) {
      case SyntaxKind::Command:
      case SyntaxKind::Environment:
      case SyntaxKind::Begin:
      case SyntaxKind::End:
      case SyntaxKind::Root:
        return std::nullopt;
      case SyntaxKind::EnvironmentName: {
        SyntaxNode parent = node.parent();
        if (!parent) return std::nullopt;
        SyntaxKind parent_kind = kind_of(parent);
        if (parent_kind != SyntaxKind::Begin && parent_kind != SyntaxKind::End) {
          return std::nullopt;
        }
        base::String raw = group_text_before(node, offset);
        CompletionContext context = with_prefix(ContextKind::Environment, raw_prefix(raw));
        // Later decides whether the chosen name is inserted plain or as a snippet that adds the
        // matching `\end`.
        context.is_end = parent_kind == SyntaxKind::End;
        return context;
      }
      case SyntaxKind::BraceGroup:
        return argument_context(node, offset);
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

// This and the next two functions return views into `raw`, so the result is valid only as long as
// that text.
std::string_view raw_prefix(std::string_view raw) noexcept { return raw; }

std::string_view trimmed_prefix(std::string_view raw) noexcept { return base::trim_start(raw); }

// `fig:a, fi` gives `fi`, and `fig:a,` gives an empty prefix, which matches every name. Text
// without a comma counts as a single entry.
std::string_view list_prefix(std::string_view raw) noexcept {
  std::size_t comma = raw.rfind(',');
  if (comma != std::string_view::npos) raw.remove_prefix(comma + 1);
  return base::trim_start(raw);
}

base::String group_text_before(SyntaxNode group, std::uint32_t offset) {
  base::String out;
  const base::GreenNode* green = group.green();
  // Green children know their length but not their position, so the absolute position is summed up
  // from the group's start.
  std::uint32_t at = group.range().start;
  for (std::uint32_t i = 0; i < green->child_count; ++i) {
    const base::GreenChild& child = green->child(i);
    std::uint32_t start = at;
    // Advances before any `continue`, so that skipped nodes and braces still count; otherwise the
    // tokens after them would be compared with the offset at wrong positions.
    at += child.length();
    if (start >= offset) break;
    if (!child.is_token()) continue;
    SyntaxKind kind = syntax::syntax_kind_from_raw(child.kind());
    if (kind == SyntaxKind::LBrace || kind == SyntaxKind::RBrace) continue;
    std::string_view text = child.token()->text();
    // Only a token that reaches past the offset is cut. In a group at 20, `{` ends at 21 and
    // `alpha` at 26, so offset 24 gives a cut of 3 and the text `alp`.
    if (at > offset) {
      std::uint32_t cut = offset - start;
      if (base::is_utf8_boundary(text, cut)) text = text.substr(0, cut);
    }
    out.append(text);
  }
  return out;
}

// In `\definecolor{brand}{rg` one brace group precedes the cursor's, so its index is 1 and `rg` is
// completed as a colour model.
bool is_color_model_argument(std::string_view command, std::uint32_t index) noexcept {
  return index == 1 && (command == "definecolor" || command == "providecolor");
}

std::optional<LibraryFamily> tikz_library_command(std::string_view command) noexcept {
  if (command == "usetikzlibrary") return LibraryFamily::Tikz;
  if (command == "usepgflibrary") return LibraryFamily::Pgf;
  return std::nullopt;
}

CompletionContext completion_context(SyntaxNode root, std::size_t offset_in) {
  // Clamped because a plain cast would wrap: 2^32 + 5 would become 5 and classify an unrelated
  // place near the start.
  const std::uint32_t offset = offset_in > std::numeric_limits<std::uint32_t>::max()
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(offset_in);
  base::TokenAtOffset at = base::token_at_offset(root, offset);
  if (at.shape == base::TokenAtOffset::Shape::None) return {};

  // A control word being typed, or a backslash just typed at the end of the
  // text, completes as a command wherever it stands.
  SyntaxToken left = at.left;
  base::TextRange left_range = left.range();
  SyntaxKind left_kind = kind_of(left);
  // The start is excluded because nothing of the word has been typed there, while the end is
  // included because the cursor stands there during typing. For a word at 5 to 9, offsets 6 to 9
  // qualify, and 6 gives an empty prefix. This check precedes the argument lookup, so `\al` typed
  // inside `\ref{` completes as a command.
  if (left_kind == SyntaxKind::ControlWord && left_range.start < offset &&
      offset <= left_range.end) {
    return with_prefix(ContextKind::Command, strip_backslashes(text_before(left, offset)));
  }
  if (left_kind == SyntaxKind::ControlSymbol && left.text() == "\\" && left_range.end == offset) {
    return with_prefix(ContextKind::Command, {});
  }

  // Between two tokens the left one, just typed, has priority; the right one is asked only when
  // the left gives no context.
  if (auto context = token_context(left, offset)) return std::move(*context);
  if (at.shape == base::TokenAtOffset::Shape::Between) {
    if (auto context = token_context(at.right, offset)) return std::move(*context);
  }
  return {};
}

}  // namespace quorlix::completion
