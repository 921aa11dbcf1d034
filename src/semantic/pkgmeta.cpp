/*
 * Turns one Command node into a record of what a package or class source declares. Each reader
 * compares the command's name first, then takes the range of its name token, then the arguments,
 * and returns nothing as soon as a required piece is missing. Brace arguments come from the syntax
 * accessors; the bracket group is read here and, for the classic `\Provides...` form, split into
 * words. No state is kept between calls, so the readers may run in any order over the same node.
 */
#include "semantic/pkgmeta.h"

#include "base/text.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace quorlix::semantic {

namespace {

using base::SyntaxNode;
using syntax::SyntaxKind;

// The command's name without backslash, or empty when it has no control
// word (no name below matches the empty text).
std::string_view command_name(SyntaxNode command) {
  std::optional<base::SyntaxToken> token = syntax::command_name_token(command);
  return token ? syntax::command_name_view(*token) : std::string_view();
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Calls `f` for every maximal run of characters that are not Unicode white
// space, in order.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  // `word_start` is npos between words. "ab c" calls `f` with "ab" at index 2 and with "c" only
  // after the loop, as no space closes the last word. The views point into `text` and last no
  // longer than it does.
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    base::DecodedChar d = base::decode_utf8(text, i);
    bool space = base::is_white_space(d.code_point);
    if (space && word_start != std::string_view::npos) {
      f(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = i;
    }
    // Steps by the decoded length, so that a multi-byte space such as U+00A0 is tested whole and a
    // word is never cut inside a character.
    i += d.length;
  }
  if (word_start != std::string_view::npos) f(text.substr(word_start));
}

// Asks for no more than the letter and one digit: "v1.2" and "V2a" count, "1.2" and "version" do
// not.
bool looks_like_version(std::string_view word) noexcept {
  return word.size() >= 2 && (word[0] == 'v' || word[0] == 'V') && is_ascii_digit(word[1]);
}

// Date, version and description from the bracket group of the classic form:
// "[2024/01/15 v1.2 Foo tools]".
void read_classic_details(SyntaxNode command, PackageMetadata& meta) {
  // Without a bracket group, or with a node inside it, date, version and description all stay
  // absent.
  std::optional<base::String> text = optional_argument_text(command);
  if (!text) return;
  bool first = true;
  for_each_word(*text, [&](std::string_view word) {
    bool date = looks_like_date(word);
    // Only the first word may be the date.
    if (first && date) meta.date = base::SmallString(word);
    first = false;
    // The first match wins: "2024/01/15 v1.2 Foo v3" has version "v1.2".
    if (!meta.version && !date && looks_like_version(word)) meta.version = base::SmallString(word);
  });
  // The description is the whole bracket text, date and version words included. An empty group
  // gives an empty description here, where the expl3 form gives none.
  meta.description = base::SmallString(base::trim(*text));
}

}  // namespace

std::optional<ProvidesForm> provides_kind(std::string_view name) noexcept {
  if (name == "ProvidesPackage") return ProvidesForm{ProvidesKind::Package, false};
  if (name == "ProvidesClass") return ProvidesForm{ProvidesKind::Class, false};
  if (name == "ProvidesFile") return ProvidesForm{ProvidesKind::File, false};
  if (name == "ProvidesExplPackage") return ProvidesForm{ProvidesKind::Package, true};
  if (name == "ProvidesExplClass") return ProvidesForm{ProvidesKind::Class, true};
  if (name == "ProvidesExplFile") return ProvidesForm{ProvidesKind::File, true};
  return std::nullopt;
}

// Checks the shape only: "2024/1/05" ends with two slashes counted and a last run of two digits,
// and "1/99/7" passes as well.
bool looks_like_date(std::string_view word) noexcept {
  int parts = 0;
  std::size_t part_length = 0;
  for (char c : word) {
    if (c == '/') {
      // Rejects an empty run before a slash ("/1/2", "1//2") and a third slash. An empty last run
      // is left to the final test.
      if (part_length == 0 || ++parts == 3) return false;
      part_length = 0;
    } else if (is_ascii_digit(c)) {
      ++part_length;
    } else {
      return false;
    }
  }
  return parts == 2 && part_length > 0;
}

std::optional<base::String> optional_argument_text(SyntaxNode command) {
  std::optional<SyntaxNode> group = syntax::bracket_group_child(command);
  if (!group) return std::nullopt;
  base::String text;
  for (base::SyntaxElement child : group->children_with_tokens()) {
    SyntaxKind kind = syntax::syntax_kind_from_raw(child.raw_kind());
    // One node inside the group, such as a command, makes the whole text absent, rather than
    // giving a text with a gap in it.
    if (child.is_node()) return std::nullopt;
    if (kind == SyntaxKind::LBracket || kind == SyntaxKind::RBracket) continue;
    text.append(child.as_token().text());
  }
  return text;
}

// Callers pass the text of a temporary string. It lives until the end of the full expression
// holding the call, so the view stays valid throughout this function.
std::optional<base::SmallString> trimmed_non_empty(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return base::SmallString(trimmed);
}

std::optional<PackageMetadata> read_package_metadata(SyntaxNode command) {
  std::optional<ProvidesForm> form = provides_kind(command_name(command));
  if (!form) return std::nullopt;
  std::optional<base::TextRange> range = syntax::command_name_range(command);
  if (!range) return std::nullopt;
  std::optional<base::String> name = syntax::argument_text(command, 0);
  if (!name) return std::nullopt;
  PackageMetadata meta;
  meta.name = base::SmallString(base::trim(*name));
  meta.range = *range;
  meta.kind = form->kind;
  // The expl3 form goes by position: in `\ProvidesExplPackage{foo}{2024/01/15}{1.2}{Foo tools}`
  // the version is "1.2" although it has no v, and the date's shape is not checked.
  if (form->expl3) {
    meta.date = trimmed_non_empty(syntax::argument_text(command, 1));
    meta.version = trimmed_non_empty(syntax::argument_text(command, 2));
    meta.description = trimmed_non_empty(syntax::argument_text(command, 3));
  } else {
    read_classic_details(command, meta);
  }
  return meta;
}

std::optional<DeclaredOption> read_declared_option(SyntaxNode command) {
  if (command_name(command) != "DeclareOption") return std::nullopt;
  std::optional<base::TextRange> range = syntax::command_name_range(command);
  if (!range) return std::nullopt;
  // The `*` of `\DeclareOption*` is a word of its own after the Command node
  // (the grammar never attaches it), possibly after blanks or a comment.
  bool star = false;
  // The first sibling that is neither white space nor a comment decides, and it must be a word of
  // exactly "*". When the siblings run out first, `star` stays false.
  for (base::SyntaxElement next = command.next_sibling_or_token(); next;
       next = next.next_sibling_or_token()) {
    SyntaxKind kind = syntax::syntax_kind_from_raw(next.raw_kind());
    if (next.is_token() && (kind == SyntaxKind::Whitespace || kind == SyntaxKind::Comment)) {
      continue;
    }
    star = next.is_token() && kind == SyntaxKind::Word && next.as_token().text() == "*";
    break;
  }
  DeclaredOption option;
  option.range = *range;
  // After a star the first brace argument is code and not an option's name, so it is not read and
  // the name stays absent.
  if (!star) {
    if (std::optional<base::String> name = syntax::argument_text(command, 0)) {
      option.name = base::SmallString(base::trim(*name));
    }
  }
  return option;
}

std::optional<FormatRequirement> read_format_requirement(SyntaxNode command) {
  if (command_name(command) != "NeedsTeXFormat") return std::nullopt;
  std::optional<base::TextRange> range = syntax::command_name_range(command);
  if (!range) return std::nullopt;
  std::optional<base::String> format = syntax::argument_text(command, 0);
  if (!format) return std::nullopt;
  FormatRequirement requirement;
  requirement.format = base::SmallString(base::trim(*format));
  // A bracket group of blanks counts as no date; other text is taken as it stands, without
  // `looks_like_date`.
  requirement.date = trimmed_non_empty(optional_argument_text(command));
  requirement.range = *range;
  return requirement;
}

}  // namespace quorlix::semantic
