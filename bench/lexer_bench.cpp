// Lexing throughput: a generated 1 MB document, a generated 1 MB documented
// source (documentation lines, macrocode blocks, guards, `|\foo|` short
// verbatim), two texts that stress the verbatim look-aheads, and every file
// named on the command line. Google Benchmark's
// own flags still apply; `--dtx` and `--at-letter` set the lexer options for
// the named files.
//
//   quorlix_lexer_bench [--benchmark_filter=...] [--dtx] [--at-letter] [file ...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/lexer.h"
#include "support/latex_generator.h"

namespace {

// One benchmark: a text and the lexer options to read it with. main fills it by position, so the
// order of the fields matters: {name, text, false, true} leaves at_letter off and sets dtx.
struct Input {
  std::string name;
  std::string text;
  bool at_letter = false;
  bool dtx = false;
};

// Lexes the whole text once per iteration. The token list is built and destroyed inside the loop,
// so both count in the time. The input is held by pointer and must outlive the run.
void lex_input(benchmark::State& state, const Input* input) {
  const quorlix::parser::VerbatimDefinitions none;
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto list = quorlix::parser::lex(input->text, none, input->at_letter, input->dtx);
    tokens = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  // With no tokens the divisor becomes 1, so an empty text gives 0 / 1 = 0 instead of 0 / 0.
  state.counters["bytes_per_token"] =
      static_cast<double>(input->text.size()) / static_cast<double>(tokens ? tokens : 1);
}

// A documented source in the style of the LaTeX kernel's .dtx files.
class DtxGenerator {
 public:
  explicit DtxGenerator(std::uint64_t seed) : state_(seed) {}

  // Appends whole macro sections until the target is reached, so no macrocode block is cut short
  // and the result can run past target_bytes. The extra 4096 bytes reserved leave room for that.
  std::string source(std::size_t target_bytes) {
    std::string out;
    out.reserve(target_bytes + 4096);
    out +=
        "% \\iffalse meta-comment\n%<*driver>\n\\documentclass{ltxdoc}\n\\begin{document}\n"
        "  \\DocInput{sample.dtx}\n\\end{document}\n%</driver>\n% \\fi\n%\n";
    int macro = 0;
    while (out.size() < target_bytes) {
      ++macro;
      // The running number keeps the macro names distinct, as the words hold no digits.
      const std::string name = "sample@" + word() + std::to_string(macro);
      out += "% \\subsection{" + word() + " " + word() + "}\n";
      // The count is drawn once, in the initialiser: 2 + pick(5) gives 2 to 6 lines. In the
      // condition it would be drawn again on every pass.
      for (int line = 0, lines = 2 + pick(5); line < lines; ++line) doc_line(out);
      out += "%\n% \\begin{macro}{\\" + name + "}\n";
      out += "% \\changes{v1.0}{2024/01/01}{" + word() + " " + word() + "} ^^A " + word() + "\n";
      out += "%    \\begin{macrocode}\n%<*package>\n";
      for (int line = 0, lines = 3 + pick(8); line < lines; ++line) code_line(out, name);
      out += "%</package>\n%    \\end{macrocode}\n% \\end{macro}\n%\n";
    }
    return out;
  }

 private:
  std::uint64_t state_;

  // SplitMix64: the state steps by a constant and a mixed copy of it is returned. It relies on
  // unsigned wraparound, and any seed works, zero included.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive, as zero would divide by zero.
  int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  std::string word() {
    static constexpr const char* kWords[] = {
        "token", "list",  "expand", "macro", "argument", "group",  "register", "value",
        "font",  "space", "count",  "box",   "output",   "kernel", "hook",     "package"};
    // The bound must match the 16 entries of kWords; a larger one would read past the array.
    return kWords[pick(16)];
  }

  void doc_line(std::string& out) {
    out += "%";
    for (int w = 0, words = 6 + pick(8); w < words; ++w) {
      out += ' ';
      // Values 4 to 9 reach the default, so about six words in ten are plain.
      switch (pick(10)) {
        case 0: out += "|\\" + word() + "|"; break;
        case 1: out += "\\cs{" + word() + "}"; break;
        case 2: out += "\\meta{" + word() + "}"; break;
        case 3: out += "$n+1$"; break;
        default: out += word(); break;
      }
    }
    out += pick(6) == 0 ? " ^^A " + word() + "\n" : ".\n";
  }

  void code_line(std::string& out, const std::string& name) {
    switch (pick(6)) {
      case 0: out += "\\def\\" + name + "#1{\\@" + word() + "{#1}\\relax}\n"; break;
      case 1: out += "\\newcommand\\" + word() + "[2]{#1 and #2}\n"; break;
      case 2: out += "  \\expandafter\\let\\csname " + word() + "\\endcsname\\relax\n"; break;
      case 3: out += "\\catcode`\\@=11 % " + word() + "\n"; break;
      case 4: out += "  \\ifx\\@" + word() + "\\@empty \\else \\" + name + "{x}\\fi\n"; break;
      default: out += "  \\setbox\\z@\\hbox{\\" + word() + "}%\n"; break;
    }
  }
};

// Returns false only when the file cannot be opened, and then leaves out untouched; an empty file
// gives an empty string and true. Binary mode keeps line endings as they are on disk.
bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // leaves the arguments it does not know

  bool dtx = false;
  bool at_letter = false;
  std::vector<const char*> paths;
  // Options count wherever they stand, even after a file name, because the inputs are built once
  // this loop is over. Anything else is taken as a path.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dtx") == 0) {
      dtx = true;
    } else if (std::strcmp(argv[i], "--at-letter") == 0) {
      at_letter = true;
    } else {
      paths.push_back(argv[i]);
    }
  }

  // Inputs live until the benchmarks have run.
  std::vector<Input> inputs;
  inputs.reserve(paths.size() + 4);
  inputs.push_back({"lex/generated_document_1MB", quorlix::test::LatexGenerator(42).document(1 << 20)});
  inputs.push_back({"lex/generated_dtx_1MB", DtxGenerator(7).source(1 << 20), false, true});
  // Texts that would be quadratic with a scan per attempt: many verbatim
  // environments, and many verbatim arguments that never close.
  std::string environments;
  while (environments.size() < (1 << 20)) environments += "\\begin{verbatim}\n x } % \\end{verb}\n\\end{verbatim}\n";
  inputs.push_back({"lex/verbatim_environments_1MB", std::move(environments)});
  std::string unclosed;
  while (unclosed.size() < (1 << 20)) unclosed += "\\path{a \\url[x]{b ";
  inputs.push_back({"lex/unclosed_arguments_1MB", std::move(unclosed)});
  for (const char* path : paths) {
    Input input{std::string("lex/") + path, {}, at_letter, dtx};
    if (!read_file(path, input.text)) {
      std::cerr << "cannot read " << path << "\n";
      return 1;
    }
    inputs.push_back(std::move(input));
  }
  for (const Input& input : inputs) {
    // The benchmark keeps a pointer into inputs, so the vector must not grow from here until the
    // run is over.
    benchmark::RegisterBenchmark(input.name.c_str(), lex_input, &input)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
