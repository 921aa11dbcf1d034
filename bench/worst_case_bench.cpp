// Hostile inputs for quorlix_parse_utf16: about 1 MiB each of the constructs
// whose look-ahead or nesting could make a parse slow or deep (unclosed
// brackets, braces and math, \left without \right, \begin without \end,
// long trivia, deep nesting). Each should parse in well under a second.
//
// A text whose time grows faster than linearly would take hours at 1 MiB, so
// every input is first timed at 64 KiB (and, when that looks slow, at
// 256 KiB); when the growth predicts more than --budget seconds (default 20)
// at full size, the benchmark reports the prediction as its error instead of
// running.
//
//   quorlix_worst_case_bench [--budget SECONDS] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "quorlix.h"
#include "support/utf16.h"

namespace {

constexpr std::size_t kFullSize = std::size_t{1} << 20;

// `head`, then `unit` repeated until the text reaches `size` bytes, then
// `tail`.
std::string repeat(std::string_view head, std::string_view unit, std::size_t size,
                   std::string_view tail = {}) {
  std::string s(head);
  s.reserve(size + unit.size() + tail.size());
  while (s.size() + unit.size() + tail.size() <= size) s += unit;
  s += tail;
  return s;
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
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

const Hostile kInputs[] = {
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

struct Prepared {
  std::string name;
  std::size_t bytes = 0;
  std::vector<std::uint16_t> units;
  std::string skip;  // non-empty: why the full-size run is skipped
};

double parse_seconds(const std::vector<std::uint16_t>& units) {
  QuorlixTree* tree = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  if (quorlix_parse_utf16(units.data(), units.size(), &tree) != QUORLIX_OK) return -1;
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  quorlix_tree_free(tree);
  return s;
}

// Times the input at 64 KiB, and at 256 KiB when that looks slow, and
// predicts the full size from the growth between the two.
std::string predict_skip(const Hostile& h, double budget) {
  constexpr std::size_t kSmall = kFullSize / 16;
  double t_small = parse_seconds(quorlix::test::to_utf16(h.make(kSmall)));
  if (t_small * 256 <= budget) return {};  // even quadratic growth fits
  constexpr std::size_t kMedium = kFullSize / 4;
  double t_medium = parse_seconds(quorlix::test::to_utf16(h.make(kMedium)));
  double exponent = std::log(std::max(t_medium, 1e-9) / std::max(t_small, 1e-9)) / std::log(4.0);
  double predicted = t_medium * std::pow(4.0, std::max(exponent, 1.0));
  if (predicted <= budget) return {};
  char message[200];
  std::snprintf(message, sizeof message,
                "skipped: %.3f s at 64 KiB, %.3f s at 256 KiB, time grows as size^%.2f, "
                "predicted %.0f s at 1 MiB",
                t_small, t_medium, exponent, predicted);
  return message;
}

void parse(benchmark::State& state, const Prepared* input) {
  if (!input->skip.empty()) {
    state.SkipWithError(input->skip.c_str());
    return;
  }
  QuorlixTree* tree = nullptr;
  for (auto _ : state) {
    if (quorlix_parse_utf16(input->units.data(), input->units.size(), &tree) != QUORLIX_OK) {
      state.SkipWithError("the text was refused");
      return;
    }
    benchmark::DoNotOptimize(tree);
    quorlix_tree_free(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->bytes));
  quorlix_parse_utf16(input->units.data(), input->units.size(), &tree);
  std::uint32_t records = 0;
  std::uint32_t diagnostics = 0;
  quorlix_tree_nodes(tree, &records);
  quorlix_tree_diagnostics(tree, &diagnostics);
  quorlix_tree_free(tree);
  state.counters["records"] = records;
  state.counters["diagnostics"] = diagnostics;
  state.counters["KiB"] = static_cast<double>(input->bytes) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  double budget = 20;
  // Only the inputs the filter selects are prepared and probed; read before
  // Google Benchmark takes its flags out of argv.
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--budget") == 0 && i + 1 < argc) budget = std::atof(argv[i + 1]);
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
  }
  std::regex selected(filter.empty() ? "." : filter, std::regex::extended);
  benchmark::Initialize(&argc, argv);

  std::vector<Prepared> inputs;
  inputs.reserve(std::size(kInputs));
  for (const Hostile& h : kInputs) {
    Prepared p;
    p.name = std::string("worst_case/") + h.name;
    if (!std::regex_search(p.name, selected)) continue;
    if (h.scales) p.skip = predict_skip(h, budget);
    if (p.skip.empty()) {
      std::string text = h.make(kFullSize);
      p.bytes = text.size();
      p.units = quorlix::test::to_utf16(text);
    }
    inputs.push_back(std::move(p));
  }
  for (const Prepared& p : inputs) {
    benchmark::RegisterBenchmark(p.name.c_str(), parse, &p)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
