// Parse throughput: `parse_pass` on a generated document of about 1 MB
// (sections, paragraphs, commands with arguments, environments, lists and
// math), and on every file named on the command line.
//
//   quorlix_grammar_bench [benchmark flags] [file.tex ...]
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "parser/parse_pass.h"

namespace {

using quorlix::parser::VerbatimDefinitions;

std::string generated_document(std::size_t target_bytes) {
  std::mt19937 rng(42);
  auto pick = [&](std::initializer_list<const char*> options) {
    std::uniform_int_distribution<std::size_t> d(0, options.size() - 1);
    return *(options.begin() + d(rng));
  };
  std::string out =
      "\\documentclass[a4paper,11pt]{article}\n\\usepackage{amsmath}\n"
      "\\newcommand{\\vect}[1]{\\mathbf{#1}}\n\\begin{document}\n";
  int section = 0;
  while (out.size() < target_bytes) {
    ++section;
    out += "\\section{Section " + std::to_string(section) + "}\\label{sec:" +
           std::to_string(section) + "}\n\n";
    for (int p = 0; p < 4; ++p) {
      for (int s = 0; s < 5; ++s) {
        out += pick({"The quick brown fox jumps over the lazy dog", "We consider the case",
                     "As shown in \\cref{sec:1}", "Let $x^2 + y_i^{2} = z$ hold",
                     "see \\cite[p.~4]{knuth84} and \\emph{note}", "with \\textbf{bold} text"});
        out += pick({". ", ", ", "; ", ".\n"});
      }
      out += "\n\n";
    }
    out += pick({"\\begin{itemize}\n  \\item First $a+b$\n  \\item[b)] Second item\n\\end{itemize}\n\n",
                 "\\begin{equation}\\label{eq}\n  \\int_0^1 \\left( f(x) + \\frac{1}{2} \\right) dx = 1\n\\end{equation}\n\n",
                 "\\begin{figure}[ht]\n  \\centering\n  \\includegraphics[width=\\linewidth]{fig}\n  \\caption{A figure}\n\\end{figure}\n\n",
                 "\\begin{align*}\n  a &= b + c \\\\\n  d &\\leq e^{2}\n\\end{align*}\n\n",
                 "% a comment line\n\\subsection*{More}\nText with \\[ \\sum_{i=1}^n i \\] display math.\n\n"});
  }
  out += "\\end{document}\n";
  return out;
}

void parse(benchmark::State& state, const std::string& text) {
  VerbatimDefinitions definitions;
  for (auto _ : state) {
    auto document = quorlix::parser::parse_pass(text, definitions, false, false);
    benchmark::DoNotOptimize(document.root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static std::string generated = generated_document(1 << 20);
  benchmark::RegisterBenchmark("parse_pass/generated_1MB",
                               [](benchmark::State& s) { parse(s, generated); });
  static std::vector<std::string> files;
  files.reserve(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    files.push_back(buffer.str());
    const std::string& text = files.back();
    benchmark::RegisterBenchmark((std::string("parse_pass/") + argv[i]).c_str(),
                                 [&text](benchmark::State& s) { parse(s, text); });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
