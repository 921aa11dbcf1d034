// A deterministic generator of realistic LaTeX documents for benchmarks and
// fuzz seeds: a preamble, then sections of prose with inline commands and
// inline math, lists, equations, figures, tables, comments and a few verbatim
// blocks, until the requested size is reached. The same seed and size give
// the same text on every platform (no standard distributions are used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlix::test {

// Builds a LaTeX document by appending fragments to a single string that every helper receives by
// reference. document() writes the preamble, then adds sections of randomly chosen blocks until
// the size is reached, and finally closes the document. Block writers draw on title(), sentence()
// and paragraph(), which in turn use word() and the fixed tables. All choices come from one shared
// state, so adding, removing or reordering a draw changes the text after it. A second document()
// call continues from that state and does not repeat the first text.
class LatexGenerator {
 public:
  explicit LatexGenerator(std::uint64_t seed) : state_(seed) {}

  // A whole document of at least `target_bytes` bytes (UTF-8), closed by
  // \end{document}.
  std::string document(std::size_t target_bytes) {
    std::string out;
    // The extra room is for the last block and the closing lines, which run past the target; a
    // longer overrun only costs a reallocation.
    out.reserve(target_bytes + 4096);
    preamble(out);
    int section = 0;
    // A target of 0 still gives the preamble and the closing lines, with no section between them.
    while (out.size() < target_bytes) {
      ++section;
      out += "\\section{";
      title(out);
      out += "}\\label{sec:s" + std::to_string(section) + "}\n\n";
      // The bound is drawn once, giving 3 to 8 blocks. Size is tested only between blocks, so a
      // block is never cut and its environments are closed; a section whose heading reaches the
      // target has no blocks.
      for (int block = 0, blocks = 3 + pick(6); block < blocks && out.size() < target_bytes; ++block) {
        // Values 7 to 11 have no case and become paragraphs. Together with two thirds of case 6
        // that makes 17 in 36 blocks a paragraph, and 1 in 36 verbatim.
        switch (pick(12)) {
          case 0: subsection(out, section, block); break;
          case 1: list(out); break;
          case 2: equation(out); break;
          case 3: figure(out, section, block); break;
          case 4: table(out); break;
          case 5: comment_lines(out); break;
          case 6:
            if (pick(3) == 0) {
              verbatim(out);
              break;
            }
            [[fallthrough]];
          default: paragraph(out); break;
        }
      }
    }
    out += "\\bibliographystyle{plain}\n\\bibliography{references}\n\\end{document}\n";
    return out;
  }

 private:
  std::uint64_t state_;

  // splitmix64
  std::uint64_t next() {
    // The state only steps by an odd constant, wrapping at 64 bits; the mixing works on the copy
    // z. A seed of 0 is therefore as usable as another.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: 0 would divide by zero, and a negative n would turn into
  // a huge unsigned divisor.
  int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  template <std::size_t N>
  std::string_view one_of(const std::string_view (&items)[N]) {
    return items[next() % N];
  }

  // Two literals are split after \x9F and \xB6 because a hex escape takes in all hex digits that
  // follow, and would swallow the e or d. No entry may be empty, since word() reads the first
  // byte.
  static constexpr std::string_view kWords[] = {
      "the", "of", "a", "we", "is", "that", "in", "this", "model", "method", "result", "results",
      "data", "analysis", "section", "given", "show", "shows", "which", "function", "space",
      "theorem", "proof", "value", "values", "system", "where", "for", "and", "with", "can",
      "be", "by", "as", "on", "an", "are", "from", "each", "between", "under", "bound",
      "estimate", "sequence", "operator", "linear", "finite", "measure", "approach", "case",
      "structure", "algorithm", "converges", "observe", "follows", "hence", "therefore",
      // a few non-ASCII words, as real documents have
      "caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "\xC3\xA9tude", "Schr\xC3\xB6" "dinger",
  };
  // Entries carry no math delimiters and have balanced braces, so callers can put them between
  // dollars, in \( \) or inside a \frac argument.
  static constexpr std::string_view kMath[] = {
      "x", "y_i", "x^2", "\\alpha", "\\beta_k", "f(x)", "\\mathbb{R}^n", "n \\to \\infty",
      "\\|u\\|_{L^2}", "a_{ij}", "\\frac{1}{2}", "e^{-t}", "\\lambda", "O(n \\log n)", "i \\in I",
      "\\sum_{k=1}^{n} a_k", "\\epsilon > 0", "\\nabla f", "\\langle u, v \\rangle",
  };
  static constexpr std::string_view kInline[] = {"emph", "textbf", "textit", "texttt", "cite",
                                                 "ref", "eqref", "footnote", "url", "index"};

  void word(std::string& out, bool capital) {
    std::string_view w = one_of(kWords);
    // Only ASCII letters are raised. A word starting with a UTF-8 lead byte fails the range test
    // and stays as it is, so its bytes are not broken.
    if (capital && w[0] >= 'a' && w[0] <= 'z') {
      out += static_cast<char>(w[0] - 'a' + 'A');
      out += w.substr(1);
    } else {
      out += w;
    }
  }

  void title(std::string& out) {
    for (int i = 0, n = 2 + pick(4); i < n; ++i) {
      if (i) out += ' ';
      word(out, i == 0);
    }
  }

  void sentence(std::string& out) {
    for (int i = 0, n = 6 + pick(14); i < n; ++i) {
      if (i) out += ' ';
      // Each of the 6 to 19 slots is a plain word in 16 cases of 20; 0 to 3 select the math and
      // command forms.
      int r = pick(20);
      if (r == 0) {
        out += '$';
        out += one_of(kMath);
        out += '$';
      } else if (r == 1) {
        std::string_view cmd = one_of(kInline);
        out += '\\';
        out += cmd;
        out += '{';
        if (cmd == "cite") {
          out += "key" + std::to_string(pick(200));
        } else if (cmd == "ref" || cmd == "eqref") {
          // The range is fixed at sec:s1 to sec:s20, whatever the number of sections, so a
          // reference may point forward or, in a short text, to no label.
          out += "sec:s" + std::to_string(1 + pick(20));
        } else if (cmd == "url") {
          out += "https://example.org/p" + std::to_string(pick(100));
        } else {
          word(out, false);
          out += ' ';
          word(out, false);
        }
        out += '}';
      } else if (r == 2) {
        out += "\\(";
        out += one_of(kMath);
        out += "\\)";
      } else if (r == 3) {
        word(out, false);
        out += '~';
        out += "\\cite{key" + std::to_string(pick(200)) + "}";
      } else {
        word(out, i == 0);
      }
    }
    out += pick(8) == 0 ? ";" : ".";
  }

  void paragraph(std::string& out) {
    std::size_t line_start = out.size();
    for (int s = 0, n = 3 + pick(6); s < n; ++s) {
      if (s) {
        // Lines wrapped as an editor would, near 72 columns.
        if (out.size() - line_start > 72) {
          // The length is in bytes and tested only between sentences: at 60 the next sentence
          // joins the line, at 73 it starts a new one.
          out += '\n';
          line_start = out.size();
        } else {
          out += ' ';
        }
      }
      sentence(out);
    }
    if (pick(6) == 0) out += " % a remark left by the author";
    // The first line end also closes the optional % remark, which would otherwise swallow the text
    // after it; the second makes the blank line that ends the paragraph.
    out += "\n\n";
  }

  void subsection(std::string& out, int section, int block) {
    out += "\\subsection{";
    title(out);
    out += "}\\label{sec:s" + std::to_string(section) + "-" + std::to_string(block) + "}\n";
    paragraph(out);
  }

  void list(std::string& out) {
    // Kept in a variable so that \begin and \end name the same environment.
    bool numbered = pick(2) == 0;
    out += numbered ? "\\begin{enumerate}\n" : "\\begin{itemize}\n";
    for (int i = 0, n = 2 + pick(5); i < n; ++i) {
      out += "  \\item ";
      sentence(out);
      out += '\n';
    }
    out += numbered ? "\\end{enumerate}\n\n" : "\\end{itemize}\n\n";
  }

  void equation(std::string& out) {
    if (pick(2) == 0) {
      out += "\\begin{equation}\\label{eq:e" + std::to_string(pick(1000)) + "}\n  ";
      out += one_of(kMath);
      out += " = \\int_{0}^{1} \\frac{";
      out += one_of(kMath);
      out += "}{1 + t^2} \\, dt + \\left( ";
      out += one_of(kMath);
      out += " \\right)^{2}\n\\end{equation}\n\n";
    } else {
      out += "\\begin{align}\n";
      for (int i = 0, n = 2 + pick(3); i < n; ++i) {
        out += "  ";
        out += one_of(kMath);
        out += " &= ";
        out += one_of(kMath);
        out += " + ";
        out += one_of(kMath);
        // Rows are separated, not ended, by \\: with n = 3, rows 0 and 1 get it and row 2 does
        // not.
        out += i + 1 < n ? " \\\\\n" : "\n";
      }
      out += "\\end{align}\n\n";
    }
  }

  void figure(std::string& out, int section, int block) {
    out += "\\begin{figure}[htbp]\n  \\centering\n  \\includegraphics[width=0.8\\textwidth]{figures/plot";
    out += std::to_string(section) + "_" + std::to_string(block);
    out += "}\n  \\caption{";
    sentence(out);
    out += "}\n  \\label{fig:f" + std::to_string(section) + "-" + std::to_string(block) +
           "}\n\\end{figure}\n\n";
  }

  void table(std::string& out) {
    int columns = 2 + pick(4);
    out += "\\begin{table}[h]\n  \\centering\n  \\begin{tabular}{";
    // Three columns give l|c|c. The rows below use the same count, so cells match the column
    // specification.
    for (int c = 0; c < columns; ++c) out += c == 0 ? "l" : "|c";
    out += "}\n    \\hline\n";
    for (int r = 0, rows = 2 + pick(5); r < rows; ++r) {
      out += "    ";
      for (int c = 0; c < columns; ++c) {
        if (c) out += " & ";
        if (r == 0) {
          word(out, true);
        } else {
          out += std::to_string(pick(1000)) + "." + std::to_string(pick(100));
        }
      }
      out += " \\\\\n";
      if (r == 0) out += "    \\hline\n";
    }
    out += "    \\hline\n  \\end{tabular}\n  \\caption{";
    title(out);
    out += "}\n\\end{table}\n\n";
  }

  void comment_lines(std::string& out) {
    for (int i = 0, n = 1 + pick(3); i < n; ++i) {
      out += "% ";
      // A title holds no line end, so the whole of it stays behind the percent sign.
      title(out);
      out += '\n';
    }
    paragraph(out);
  }

  void verbatim(std::string& out) {
    // The percent sign here is literal text, which a parser must not take for a comment; the next
    // line uses \verb with two different delimiters.
    out += "\\begin{verbatim}\nfor (int i = 0; i < n; ++i) {\n  total += weight[i] * value[i]; % not a comment\n}\n\\end{verbatim}\n";
    out += "The loop above uses \\verb|total| and \\verb+weight[i]+.\n\n";
  }

  void preamble(std::string& out) {
    out +=
        "\\documentclass[11pt,a4paper]{article}\n"
        "\\usepackage[utf8]{inputenc}\n"
        "\\usepackage{amsmath,amssymb,amsthm}\n"
        "\\usepackage{graphicx}\n"
        "\\usepackage[colorlinks=true]{hyperref}\n"
        "\\newcommand{\\R}{\\mathbb{R}}\n"
        "\\newtheorem{theorem}{Theorem}\n"
        "% Generated for benchmarks: the structure of a real article.\n"
        "\\title{On the ";
    // The literal above stops inside \title{, and the next append closes the brace. This title and
    // the abstract draw from the state before the first section does.
    title(out);
    out += "}\n\\author{A. Author \\and B. Autor}\n\\date{\\today}\n\n\\begin{document}\n\\maketitle\n\n"
           "\\begin{abstract}\n";
    paragraph(out);
    out += "\\end{abstract}\n\n";
  }
};

}  // namespace quorlix::test
