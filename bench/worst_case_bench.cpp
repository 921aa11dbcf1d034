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
#include "support/hostile_inputs.h"
#include "support/utf16.h"

namespace {

constexpr std::size_t kFullSize = std::size_t{1} << 20;

using quorlix::test::Hostile;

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
  inputs.reserve(std::size(quorlix::test::kHostileInputs));
  for (const Hostile& h : quorlix::test::kHostileInputs) {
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
