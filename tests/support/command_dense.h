// A generated document dense in commands, as completion meets it in a long
// manual: every line holds a label, a reference, inline math, a citation and
// a formatting command, with a section every twenty lines and a few
// definitions, environments and colours in the preamble. Deterministic: the
// same size gives the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorlix::test {

inline std::string command_dense_document(std::size_t target_bytes) {
  std::string out;
  out.reserve(target_bytes + 512);
  out +=
      "\\documentclass[11pt]{article}\n"
      "\\usepackage{amsmath,amssymb}\n"
      "\\usepackage{xcolor}\n"
      "\\usepackage{hyperref}\n"
      "\\newcommand{\\vect}[1]{\\mathbf{#1}}\n"
      "\\newcommand\\norm[1]{\\lVert #1\\rVert}\n"
      "\\def\\half{\\frac12}\n"
      "\\newenvironment{remarkbox}{\\par\\itshape}{\\par}\n"
      "\\NewDocumentCommand{\\pair}{m m}{(#1,#2)}\n"
      "\\definecolor{accent}{rgb}{0.1,0.2,0.6}\n"
      "\\colorlet{soft}{accent!40}\n"
      "\\begin{document}\n";
  std::uint64_t state = 0x243F6A8885A308D3ull;  // xorshift, fixed seed
  auto pick = [&state](std::uint64_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % n;
  };
  std::size_t line = 0;
  std::size_t section = 0;
  while (out.size() < target_bytes) {
    if (line % 20 == 0) {
      ++section;
      out += "\\section{Part " + std::to_string(section) +
             "}\\label{sec:" + std::to_string(section) + "}\n";
    }
    const std::string n = std::to_string(line);
    out += "Line " + n + " \\label{ln:" + n + "} uses $x_{" + n +
           "} + \\alpha^2$ as in \\ref{sec:" + std::to_string(1 + pick(section)) +
           "} and \\eqref{ln:" + std::to_string(pick(line + 1)) + "}, see \\cite{key" +
           std::to_string(pick(500)) + "} and \\textbf{item " + n + "}.\n";
    if (line % 50 == 25) {
      out += "\\begin{itemize}\n\\item \\emph{a} \\(y\\)\n\\end{itemize}\n";
    }
    ++line;
  }
  out += "\\end{document}\n";
  return out;
}

}  // namespace quorlix::test
