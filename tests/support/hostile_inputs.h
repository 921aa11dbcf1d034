// Hostile texts: the constructs whose look-ahead or nesting could make a
// parse slow or deep (unclosed brackets, braces and math, \left without
// \right, \begin without \end, long trivia, deep nesting), each made at a
// size asked for. The worst-case benchmark times them at 1 MiB; the robust
// tests check what they parse into at a smaller size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlix::test {

// `head`, then `unit` repeated until the text reaches `size` bytes, then
// `tail`.
inline std::string repeat(std::string_view head, std::string_view unit, std::size_t size,
                          std::string_view tail = {}) {
  std::string s(head);
  s.reserve(size + unit.size() + tail.size());
  while (s.size() + unit.size() + tail.size() <= size) s += unit;
  s += tail;
  return s;
}

inline std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                          std::string_view close) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

struct Hostile {
  const char* name;
  std::string (*make)(std::size_t size);
  bool scales;  // false: a fixed text, not cut to a size
};

inline const Hostile kHostileInputs[] = {
    // Optional arguments that never close.
    {"command_unclosed_bracket", [](std::size_t n) { return repeat("", "\\foo[", n); }, true},
    {"command_unclosed_bracket_words", [](std::size_t n) { return repeat("", "\\foo[a b ", n); }, true},
    {"item_unclosed_bracket", [](std::size_t n) { return repeat("\\begin{itemize}", "\\item[x ", n); }, true},
    {"documentclass_unclosed_bracket", [](std::size_t n) { return repeat("", "\\documentclass[", n); }, true},
    {"linebreak_unclosed_bracket", [](std::size_t n) { return repeat("", "\\\\[", n); }, true},
    {"math_command_unclosed_bracket", [](std::size_t n) { return repeat("$", "\\foo[", n); }, true},
    {"expl_command_unclosed_bracket",
     [](std::size_t n) { return repeat("\\ExplSyntaxOn ", "\\foo[", n); }, true},
    {"begin_unclosed_bracket", [](std::size_t n) { return repeat("", "\\begin{a}[", n); }, true},
    // Braces that never close (and so nest as deep as the text is long).
    {"unclosed_brace", [](std::size_t n) { return repeat("", "{a ", n); }, true},
    {"command_unclosed_brace", [](std::size_t n) { return repeat("", "\\foo{", n); }, true},
    {"begin_unclosed_name", [](std::size_t n) { return repeat("", "\\begin{", n); }, true},
    {"end_unclosed_name", [](std::size_t n) { return repeat("", "\\end{", n); }, true},
    {"definition_unclosed", [](std::size_t n) { return repeat("", "\\newcommand{\\x", n); }, true},
    {"stray_closing_braces", [](std::size_t n) { return repeat("", "} ] ", n); }, true},
    // Math.
    {"dollar_run", [](std::size_t n) { return repeat("", "$", n); }, true},
    {"dollar_words", [](std::size_t n) { return repeat("", "$a ", n); }, true},
    {"display_dollar_unclosed", [](std::size_t n) { return repeat("", "$$a ", n); }, true},
    {"bracket_math_unclosed", [](std::size_t n) { return repeat("", "\\[a ", n); }, true},
    {"paren_math_unclosed", [](std::size_t n) { return repeat("", "\\(a ", n); }, true},
    {"left_without_right", [](std::size_t n) { return repeat("$", "\\left( a ", n); }, true},
    {"left_without_delimiter", [](std::size_t n) { return repeat("$", "\\left", n); }, true},
    {"right_without_left", [](std::size_t n) { return repeat("$", "\\right) a ", n); }, true},
    {"superscript_chain", [](std::size_t n) { return repeat("$", "a^", n); }, true},
    {"caret_run_in_math", [](std::size_t n) { return repeat("$", "^_", n); }, true},
    // Environments.
    {"begin_without_end", [](std::size_t n) { return repeat("", "\\begin{foo}\n", n); }, true},
    {"begin_itemize_without_end", [](std::size_t n) { return repeat("", "\\begin{itemize}\\item ", n); }, true},
    {"end_without_begin", [](std::size_t n) { return repeat("", "\\end{foo} ", n); }, true},
    {"crossed_environments", [](std::size_t n) { return repeat("", "\\begin{a}\\begin{b}\\end{a}", n); }, true},
    {"verbatim_without_end", [](std::size_t n) { return repeat("\\begin{verbatim}", "\\end{verbatim ", n); }, true},
    {"tabular_cells", [](std::size_t n) { return repeat("\\begin{tabular}{l}", "a & \\\\ ", n); }, true},
    // Trivia.
    {"spaces", [](std::size_t n) { return std::string(n, ' '); }, true},
    {"line_ends", [](std::size_t n) { return std::string(n, '\n'); }, true},
    {"comment_lines", [](std::size_t n) { return repeat("", "%\n", n); }, true},
    {"blank_lines_between_words", [](std::size_t n) { return repeat("", "a\n\n", n); }, true},
    {"command_then_long_trivia", [](std::size_t n) { return repeat("\\section", " \n%\n", n, "{x}"); }, true},
    {"arguments_after_long_trivia", [](std::size_t n) { return repeat("", "\\foo \n % c\n ", n); }, true},
    // Verbatim forms that never close.
    {"verb_unclosed_lines", [](std::size_t n) { return repeat("", "\\verb|x\n", n); }, true},
    {"short_verb_unclosed_lines",
     [](std::size_t n) { return repeat("\\documentclass{ltxdoc}", "|a\n", n); }, true},
    {"lstinline_unclosed", [](std::size_t n) { return repeat("", "\\lstinline{", n); }, true},
    {"catcode_backquotes", [](std::size_t n) { return repeat("", "\\catcode`{", n); }, true},
    // Deep nesting at the depth the library promises to survive.
    {"nested_groups_100000", [](std::size_t) { return nested(100000, "{", "x", "}"); }, false},
    {"nested_brackets_100000", [](std::size_t) { return nested(100000, "\\foo[", "x", "]"); }, false},
    {"nested_environments_100000",
     [](std::size_t) { return nested(100000, "\\begin{a}", "x", "\\end{a}"); }, false},
    {"nested_math_groups_100000", [](std::size_t) { return "$" + nested(100000, "{", "x^", "}") + "$"; }, false},
};

}  // namespace quorlix::test
