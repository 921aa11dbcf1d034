// Parse throughput: `parse_pass` on a generated document of about 1 MB
// (sections, paragraphs, commands with arguments, environments, lists and
// math), on hostile texts of about 1 MB whose look-aheads would be quadratic
// if every position scanned afresh, and on every file named on the command
// line.
//
//   quorlix_grammar_bench [benchmark flags] [--hostile-bytes=N] [file.tex ...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_pass.h"

namespace {

using quorlix::parser::VerbatimDefinitions;

// The seed is fixed, so repeated runs of one build measure the same text. Size is checked only
// between sections, so the result runs past `target_bytes` by up to one section plus the closing
// line.
std::string generated_document(std::size_t target_bytes) {
  std::mt19937 rng(42);
  // Returning the pointer is sound after the initializer list is gone, because each option is a
  // string literal with static lifetime.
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
    // Each section gets 4 paragraphs of 5 phrases, 20 random picks in all, and then one block
    // drawn from the larger structures below.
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

// `text` is held by reference and must outlive the run. `definitions` is built once, outside the
// timed loop, and starts empty.
void parse(benchmark::State& state, const std::string& text, bool dtx = false) {
  VerbatimDefinitions definitions;
  for (auto _ : state) {
    // The result is local to the iteration, so destroying it is timed along with the parse.
    auto document = quorlix::parser::parse_pass(text, definitions, false, dtx);
    benchmark::DoNotOptimize(document.root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// `head`, `unit` repeated up to about `size` bytes, then `tail`.
std::string repeat(std::string_view head, std::string_view unit, std::size_t size,
                   std::string_view tail = {}) {
  // `unit` must not be empty, or the loop may never end. Room for `tail` is kept in the loop
  // condition, so the result stays within `size` unless `head` and `tail` alone exceed it. With a
  // 2-byte head, a 10-byte unit, a 2-byte tail and 1,048,576 bytes, 104,857 units fit and the text
  // is 1,048,574 bytes long.
  std::string s(head);
  while (s.size() + unit.size() + tail.size() <= size) s += unit;
  s += tail;
  return s;
}

struct Hostile {
  const char* name;
  std::string text;
  bool dtx = false;  // parsed as a documented source
};

// Shapes whose every position starts a look-ahead that runs far: inside
// math, inside one brace group, inside a trivia run, and the nested forms.
std::vector<Hostile> hostile_inputs(std::size_t kSize) {
  // Length follows from `depth` alone, not from `kSize`: 100,000 levels of `\foo[` and `]` around
  // `x` give 600,001 bytes whatever `--hostile-bytes` says.
  auto nested = [](std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  return {
      {"comment_lines_between_words", repeat("a\n", "% comment\n", kSize, "b\n")},
      {"dtx_comment_lines", repeat("a\n", "%\n", kSize, "b\n")},
      {"unclosed_brackets", repeat("", "\\foo[", kSize)},
      {"unclosed_brackets_in_math", repeat("$", "\\foo[", kSize, "$")},
      {"unclosed_brackets_in_group", repeat("{", "\\foo[ a", kSize, "}")},
      {"unclosed_begins_in_group", repeat("{", "\\begin{center}", kSize, "}")},
      {"left_without_right_in_math", repeat("$", "\\left( a ", kSize, "$")},
      {"left_without_right_in_equation",
       repeat("\\begin{equation}", "\\left( a\n", kSize, "\\end{equation}")},
      {"unclosed_paren_math", repeat("", "\\(a ", kSize)},
      {"unclosed_paren_math_in_group", repeat("{", "\\(\\begin{x}", kSize, "}")},
      {"unclosed_display_dollars", repeat("", "$$ a $ ", kSize)},
      {"paren_math_over_blank_lines_in_environments",
       repeat("{", "\\(\\begin{x}\n\n", kSize, "\\)}")},
      {"nested_brackets", nested(100000, "\\foo[", "x", "]")},
      {"nested_left_right", "$" + nested(100000, "\\left(", "x", "\\right)") + "$"},
      {"nested_paren_math_in_groups", nested(100000, "{\\(", "x", "}")},
      {"expl_long_line", repeat("\\ExplSyntaxOn ", "\\(\\x ", kSize)},
      // Code blocks of documented sources, where braces pair within a block.
      {"code_block_brackets", repeat("%    \\begin{macrocode}\n}", "\\foo[", kSize,
                                     "\n%    \\end{macrocode}\n"), true},
      {"code_block_paren_math", repeat("%    \\begin{macrocode}\n}", "\\(a ", kSize,
                                       "\n%    \\end{macrocode}\n"), true},
  };
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // This default applies when the option is absent. A value that is not a number reads as 0, which
  // leaves the repeated texts with just their head and tail.
  std::size_t hostile_bytes = 1 << 20;
  // `Initialize` has already removed the flags it knows, so this option is recognised only as the
  // first argument left. Anywhere later it would be opened as a file. 16 is the length of the
  // prefix, so the digits start there.
  if (argc > 1 && std::strncmp(argv[1], "--hostile-bytes=", 16) == 0) {
    hostile_bytes = std::strtoull(argv[1] + 16, nullptr, 10);
    // Dropping the option by shifting both variables lets the file loop below still start at index
    // 1.
    --argc;
    ++argv;
  }
  // Static storage lets the lambda use the text without capturing it.
  static std::string generated = generated_document(1 << 20);
  benchmark::RegisterBenchmark("parse_pass/generated_1MB",
                               [](benchmark::State& s) { parse(s, generated); });
  static std::vector<Hostile> hostile = hostile_inputs(hostile_bytes);
  // Each lambda keeps a reference to its vector element, so `hostile` must not be changed or
  // resized after this loop.
  for (const Hostile& h : hostile) {
    benchmark::RegisterBenchmark((std::string("parse_pass/hostile/") + h.name).c_str(),
                                 [&h](benchmark::State& s) { parse(s, h.text, h.dtx); })
        ->Unit(benchmark::kMillisecond);
  }
  static std::vector<std::string> files;
  // The lambdas below refer to elements of `files`, and a reallocation would leave them dangling.
  // `argc` is at least one more than the number of files, so `push_back` never has to grow the
  // vector.
  files.reserve(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // One unreadable file ends the program before anything has been measured.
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
  // The registered lambdas first run here, so all the texts they refer to must still exist at this
  // point.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
