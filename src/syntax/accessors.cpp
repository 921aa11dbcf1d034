/*
 * These functions answer small questions about one LaTeX syntax node by scanning its direct
 * children in order on the green layer and building a cursor only for the child they return. Text
 * and range requests for the n-th argument first find the brace group, then pass it to a flat scan
 * that gives up as soon as it meets a child node. Green children store offsets relative to their
 * parent, so the node's own start has to be added to get document positions. No state is kept
 * between calls.
 */
#include "syntax/accessors.h"

#include "base/fatal.h"
#include "base/text.h"
#include "syntax/kind.h"

namespace quorlix::syntax {

namespace {

using base::GreenChild;
using base::SyntaxNode;
using base::SyntaxToken;

SyntaxKind kind_of(const GreenChild& child) { return syntax_kind_from_raw(child.kind()); }

// The first child node of `kind`. Children are examined on the green layer so
// that no cursor is made for the ones passed over.
std::optional<SyntaxNode> first_child_node(SyntaxNode node, SyntaxKind kind) {
  const base::GreenNode* green = node.green();
  for (std::uint32_t i = 0; i < green->child_count; ++i) {
    const GreenChild& c = green->child(i);
    // The kind alone does not settle the match, since `as_node` needs a child that is not a token.
    // The index `i` is shared by the green child and the cursor lookup.
    if (kind_of(c) == kind && !c.is_token()) return node.child_or_token(i).as_node();
  }
  return std::nullopt;
}

bool is_brace(SyntaxKind kind) { return kind == SyntaxKind::LBrace || kind == SyntaxKind::RBrace; }

// Rules shared by `plain_group_text` and its ranged form: the text, and the
// child indices of the first and last token that is not a brace (equal to the
// child count when there is none) and of the last `{`.
struct PlainScan {
  base::String text;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t last_lbrace = 0;
};

// One pass fills both the text and the indices. For the children `{`, `ab`, a space, `c`, `}` the
// text is `ab c`, `first` is 1, `last` is 3 and `last_lbrace` is 0.
std::optional<PlainScan> scan_plain(SyntaxNode node) {
  const base::GreenNode* green = node.green();
  const std::uint32_t count = green->child_count;
  PlainScan scan;
  // The child count can never be a real index, so it marks "not found" in all three fields, and
  // callers test for it with `<`.
  scan.first = count;
  scan.last = count;
  scan.last_lbrace = count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const GreenChild& c = green->child(i);
    SyntaxKind kind = kind_of(c);
    // One child node makes the whole scan fail, and the text gathered so far is dropped, so
    // callers never see partial text.
    if (!c.is_token()) return std::nullopt;
    if (is_brace(kind)) {
      if (kind == SyntaxKind::LBrace) scan.last_lbrace = i;
      continue;
    }
    // `first` is set once, while `last` moves on with every token that is not a brace. A brace
    // token between the two is left out of the text but still lies inside the range built from
    // them.
    if (scan.first == count) scan.first = i;
    scan.last = i;
    scan.text.append(c.token()->text());
  }
  return scan;
}

// Text made only of backslashes, such as `\\`, gives an empty view.
std::string_view strip_backslashes(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '\\') ++i;
  return text.substr(i);
}

bool is_name_char(char32_t c) noexcept {
  return c == '@' || c == '_' || c == ':' || base::is_alphabetic(c) || base::is_numeric(c);
}

// `\name` with at least one character after the backslash, every one of them
// alphanumeric or `@`, `_`, `:`.
std::optional<base::String> verbatim_command_name(std::string_view text) {
  // The size test rejects a lone backslash and also guards the read of `trimmed[0]`. `\foo@bar`
  // gives `foo@bar`, while `\foo-bar` gives none because of the hyphen.
  std::string_view trimmed = base::trim(text);
  if (trimmed.size() < 2 || trimmed[0] != '\\') return std::nullopt;
  std::string_view rest = trimmed.substr(1);
  for (std::size_t i = 0; i < rest.size();) {
    base::DecodedChar d = base::decode_utf8(rest, i);
    if (!is_name_char(d.code_point)) return std::nullopt;
    // The step is the decoded length, not one byte, so a letter of several bytes is tested once as
    // a whole.
    i += d.length;
  }
  return base::to_string(rest);
}

}  // namespace

// Equal offsets pass and give an empty range.
base::TextRange checked_range(std::uint32_t start, std::uint32_t end) {
  QUORLIX_CHECK(start <= end, "range start lies after its end");
  return {start, end};
}

std::optional<SyntaxToken> command_name_token(SyntaxNode node) {
  const base::GreenNode* green = node.green();
  for (std::uint32_t i = 0; i < green->child_count; ++i) {
    const GreenChild& c = green->child(i);
    if (kind_of(c) == SyntaxKind::ControlWord && c.is_token()) {
      return node.child_or_token(i).as_token();
    }
  }
  return std::nullopt;
}

std::optional<SyntaxNode> command_child(SyntaxNode node) {
  return first_child_node(node, SyntaxKind::Command);
}

std::optional<SyntaxNode> bracket_group_child(SyntaxNode node) {
  return first_child_node(node, SyntaxKind::BracketGroup);
}

std::optional<SyntaxNode> environment_name_child(SyntaxNode node) {
  return first_child_node(node, SyntaxKind::EnvironmentName);
}

std::optional<SyntaxNode> begin_child(SyntaxNode node) {
  return first_child_node(node, SyntaxKind::Begin);
}

// `seen` counts the brace groups already passed, so `n` starts at zero: in `\foo[x]{a}{b}`, 0
// finds `{a}` and 1 finds `{b}`. An `n` beyond the last group gives none.
std::optional<SyntaxNode> argument_group(SyntaxNode node, std::uint32_t n) {
  const base::GreenNode* green = node.green();
  std::uint32_t seen = 0;
  for (std::uint32_t i = 0; i < green->child_count; ++i) {
    const GreenChild& c = green->child(i);
    if (kind_of(c) != SyntaxKind::BraceGroup || c.is_token()) continue;
    if (seen == n) return node.child_or_token(i).as_node();
    ++seen;
  }
  return std::nullopt;
}

// None can mean that the argument is absent or that it holds a child node; the two cases look the
// same to the caller.
std::optional<base::String> argument_text(SyntaxNode node, std::uint32_t n) {
  std::optional<SyntaxNode> group = argument_group(node, n);
  if (!group) return std::nullopt;
  return plain_group_text(*group);
}

std::optional<TextWithRange> argument_text_with_range(SyntaxNode node, std::uint32_t n) {
  std::optional<SyntaxNode> group = argument_group(node, n);
  if (!group) return std::nullopt;
  return plain_group_text_with_range(*group);
}

std::optional<base::String> plain_group_text(SyntaxNode node) {
  std::optional<PlainScan> scan = scan_plain(node);
  if (!scan) return std::nullopt;
  return std::move(scan->text);
}

std::optional<TextWithRange> plain_group_text_with_range(SyntaxNode node) {
  std::optional<PlainScan> scan = scan_plain(node);
  if (!scan) return std::nullopt;
  const base::GreenNode* green = node.green();
  // With the node at offset 10, `{ab c}` gives the range 11 to 15, and `{}` gives the empty range
  // 11 to 11, just after the brace.
  const std::uint32_t base_offset = node.range().start;
  auto start_of = [&](std::uint32_t i) { return base_offset + green->child(i).offset; };
  auto end_of = [&](std::uint32_t i) { return start_of(i) + green->child(i).length(); };
  base::TextRange range;
  if (scan->first < green->child_count) {
    range = checked_range(start_of(scan->first), end_of(scan->last));
  } else if (scan->last_lbrace < green->child_count) {
    std::uint32_t at = end_of(scan->last_lbrace);
    range = {at, at};
  } else {
    range = {base_offset, base_offset};
  }
  return TextWithRange{std::move(scan->text), range};
}

base::String group_source_text(SyntaxNode node) {
  // The tree is lossless: the texts of a node's tokens, in order, are the
  // node's slice of the document text.
  std::string_view text = node.text();
  if (!text.empty() && text.front() == '{') text.remove_prefix(1);
  // Emptiness is tested again because the text may have been a single `{`, which the line above
  // has already removed.
  if (!text.empty() && text.back() == '}') text.remove_suffix(1);
  return base::to_string(text);
}

// The view points into the token's text, so it must not be kept longer than the tree.
std::string_view command_name_view(SyntaxToken token) noexcept {
  return strip_backslashes(token.text());
}

base::String command_name_text(SyntaxToken token) {
  return base::to_string(command_name_view(token));
}

base::String command_name_text(base::SyntaxElement element) {
  if (!element.is_token()) return {};
  return command_name_text(element.as_token());
}

// A command child wins over a verbatim token even when the token comes first. If that child has no
// `ControlWord` token, the search goes on to the verbatim tokens instead of ending.
std::optional<base::String> group_command_name(SyntaxNode group) {
  if (std::optional<SyntaxNode> command = command_child(group)) {
    if (std::optional<SyntaxToken> name = command_name_token(*command)) {
      return command_name_text(*name);
    }
  }
  const base::GreenNode* green = group.green();
  for (std::uint32_t i = 0; i < green->child_count; ++i) {
    const GreenChild& c = green->child(i);
    if (kind_of(c) != SyntaxKind::InlineVerbatim || !c.is_token()) continue;
    // Only the first verbatim token is read, whatever it holds.
    return verbatim_command_name(c.token()->text());
  }
  return std::nullopt;
}

std::optional<base::TextRange> command_name_range(SyntaxNode node) {
  std::optional<SyntaxToken> token = command_name_token(node);
  if (!token) return std::nullopt;
  return token->range();
}

// Groups after the first are left out: for `\section[x]{T}{U}` starting at 0, the end is 14, right
// after `{T}`.
base::TextRange range_through_first_argument(SyntaxNode node) {
  base::TextRange whole = node.range();
  std::optional<SyntaxNode> first = argument_group(node, 0);
  return checked_range(whole.start, first ? first->range().end : whole.end);
}

}  // namespace quorlix::syntax
