// Parsing throughput of the C interface: a generated 1 MB article and every
// file named on the command line (UTF-8, converted to UTF-16 beforehand, as a
// host holds its text). Google Benchmark's own flags still apply.
//
//   quorlix_parse_bench [--benchmark_filter=...] [file.tex ...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace {

struct Input {
  std::string utf8;
  std::vector<std::uint16_t> units;
};

// Bytes the handle holds: its arrays, its text and messages, and the tree.
double handle_bytes(const QuorlixTree* tree) {
  std::size_t bytes = sizeof(QuorlixTree) + tree->nodes.capacity() * sizeof(QuorlixNode) +
                      tree->text.capacity() +
                      tree->diagnostic_messages.capacity() * sizeof(QuorlixTree::Message) +
                      tree->diagnostics.capacity() * sizeof(QuorlixDiagnostic) +
                      tree->root.tree()->memory_bytes();
  for (const auto& m : tree->diagnostic_messages) bytes += m.text.capacity();
  return static_cast<double>(bytes);
}

void parse(benchmark::State& state, const Input* input) {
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
                          static_cast<std::int64_t>(input->utf8.size()));

  quorlix_parse_utf16(input->units.data(), input->units.size(), &tree);
  uint32_t records = 0;
  uint32_t diagnostics = 0;
  quorlix_tree_nodes(tree, &records);
  quorlix_tree_diagnostics(tree, &diagnostics);
  state.counters["handle_bytes_per_byte"] =
      handle_bytes(tree) / static_cast<double>(input->utf8.size() ? input->utf8.size() : 1);
  state.counters["records"] = records;
  state.counters["diagnostics"] = diagnostics;
  quorlix_tree_free(tree);
}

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

  // Inputs live until the benchmarks have run.
  std::vector<Input> inputs;
  inputs.reserve(static_cast<std::size_t>(argc));
  inputs.push_back(Input{quorlix::test::LatexGenerator(42).document(1 << 20), {}});
  std::vector<std::string> names = {"parse/generated_1MB"};
  for (int i = 1; i < argc; ++i) {
    Input input;
    if (!read_file(argv[i], input.utf8)) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 1;
    }
    if (quorlix::base::find_invalid_utf8(input.utf8) != std::string_view::npos) {
      std::cerr << argv[i] << " is not valid UTF-8\n";
      return 1;
    }
    inputs.push_back(std::move(input));
    names.push_back(std::string("parse/") + argv[i]);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].units = quorlix::test::to_utf16(inputs[i].utf8);
    benchmark::RegisterBenchmark(names[i].c_str(), parse, &inputs[i])->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
