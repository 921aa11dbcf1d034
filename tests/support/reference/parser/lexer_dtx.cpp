// Documented sources: the structure of a .dtx file marked with trivia tokens
// at the start of each line (macrocode marker lines, guards, documentation
// lines) and the `^^A` comments of documentation lines.
#include <string_view>

#include "support/reference/parser/lexer_internal.h"

namespace quorlix::reference::parser::lexer_detail {
namespace {

// `%    \begin{macrocode}` opens a code block and `%    \end{macrocode}`
// closes it; the star of `macrocode*` is not matched, as in the doc package.
bool lex_macrocode_marker(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  LexerState& st = lx.state;
  const bool closing = st.in_macrocode;
  // Inside a block the `%` must stand in the first column: the doc package
  // looks for exactly that line to end the block.
  const std::size_t percent = closing ? lx.pos : skip_blanks(text, lx.pos);
  if (percent >= n || text[percent] != '%') return false;
  const std::size_t command = skip_blanks(text, percent + 1);
  const std::string_view opener = closing ? "\\end{" : "\\begin{";
  if (text.compare(command, opener.size(), opener) != 0) return false;
  const std::size_t name = command + opener.size();
  std::size_t name_length;
  if (text.compare(name, 10, "macrocode}") == 0) {
    name_length = 9;
  } else if (text.compare(name, 11, "macrocode*}") == 0) {
    name_length = 10;
  } else {
    return false;
  }
  const std::size_t after = skip_blanks(text, name + name_length + 1);
  if (after < n && !is_line_end(text[after]) && !(closing && text[after] == '%')) return false;

  if (percent > lx.pos) emit(lx, SyntaxKind::Whitespace, percent - lx.pos);
  emit(lx, SyntaxKind::DtxPercent, 1);
  if (command > lx.pos) emit(lx, SyntaxKind::Whitespace, command - lx.pos);
  emit(lx, SyntaxKind::ControlWord, opener.size() - 1);
  emit(lx, SyntaxKind::LBrace, 1);
  emit(lx, SyntaxKind::Word, name_length);
  emit(lx, SyntaxKind::RBrace, 1);
  if (closing) {
    st.at_letter = st.saved_at_letter;
    st.in_macrocode = false;
  } else {
    st.saved_at_letter = st.at_letter;
    st.at_letter = true;
    st.in_macrocode = true;
  }
  clear_context_flags(st);
  return true;
}

// `%<*driver>`, `%<+foo>` and the like at the first byte of a line.
bool lex_guard(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  const std::size_t at = lx.pos;
  if (at + 1 >= n || text[at] != '%' || text[at + 1] != '<') return false;
  for (std::size_t i = at + 2; i < n; ++i) {
    if (text[i] == '>') {
      emit(lx, SyntaxKind::DtxGuard, i + 1 - at);
      return true;
    }
    if (is_line_end(text[i])) return false;
  }
  return false;
}

// A `%` in the first column outside code opens a documentation line: the rest
// of the line is LaTeX like any other.
bool lex_documentation_line(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t at = lx.pos;
  if (lx.state.in_macrocode || text[at] != '%') return false;
  if (at + 1 < text.size() && text[at + 1] == '<') return false;
  emit(lx, SyntaxKind::DtxPercent, 1);
  lx.state.doc_line = true;
  return true;
}

}  // namespace

bool lex_line_start(Lexer& lx) {
  return lex_macrocode_marker(lx) || lex_guard(lx) || lex_documentation_line(lx);
}

bool lex_doc_comment(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t at = lx.pos;
  if (text.compare(at, 3, "^^A") != 0) return false;
  std::size_t i = at + 3;
  while (i < text.size() && !is_line_end(text[i])) ++i;
  emit(lx, SyntaxKind::Comment, i - at);
  clear_context_flags(lx.state);
  return true;
}

}  // namespace quorlix::reference::parser::lexer_detail
