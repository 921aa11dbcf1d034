// The semantic model: latency on a document with thousands of labels and
// references, and throughput on a large generated document and on files
// named on the command line (`quorlix_semantic_bench FILE...`). Documents are
// parsed once, outside the timing; each iteration makes a view of the tree
// and builds the model, as a completion call does.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/syntax_tree.h"
#include "semantic/model.h"
#include "semantic/parse_latex.h"
#include "support/latex_generator.h"

namespace {

using quorlix::base::GreenRoot;
using quorlix::base::TreeView;

// `n` paragraphs, each with one label and one reference to another label;
// every seventh reference names no label.
std::string labels_and_references(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    int target = static_cast<int>((static_cast<long long>(i) * 7919) % n);
    text += "Some text before \\label{sec:" + std::to_string(i) + "} and a pointer to \\ref{";
    text += i % 7 == 0 ? "missing:" + std::to_string(i) : "sec:" + std::to_string(target);
    text += "} done.\n\n";
  }
  return text;
}

void run_model(benchmark::State& state, const GreenRoot& root, std::size_t bytes) {
  std::size_t labels = 0;
  std::size_t references = 0;
  for (auto _ : state) {
    // A caller makes a view of the shared tree for each model it builds.
    TreeView view(root);
    quorlix::semantic::SemanticModel model = quorlix::semantic::semantic_model(view.root());
    labels = model.labels.size();
    references = model.references.size();
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["labels"] = static_cast<double>(labels);
  state.counters["references"] = static_cast<double>(references);
}

void BM_LabelsAndReferences(benchmark::State& state) {
  std::string text = labels_and_references(static_cast<int>(state.range(0)));
  GreenRoot root = quorlix::semantic::parse_latex(text).root;
  run_model(state, root, text.size());
}
BENCHMARK(BM_LabelsAndReferences)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_GeneratedDocument(benchmark::State& state) {
  std::string text =
      quorlix::test::LatexGenerator(42).document(static_cast<std::size_t>(state.range(0)));
  GreenRoot root = quorlix::semantic::parse_latex(text).root;
  run_model(state, root, text.size());
}
BENCHMARK(BM_GeneratedDocument)->Arg(600 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Whatever Google Benchmark did not take is a file to measure.
  std::vector<GreenRoot> roots;
  roots.reserve(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    roots.push_back(quorlix::semantic::parse_latex(text).root);
    const GreenRoot& root = roots.back();
    std::size_t bytes = text.size();
    benchmark::RegisterBenchmark(
        (std::string("BM_File/") + argv[i]).c_str(),
        [&root, bytes](benchmark::State& state) { run_model(state, root, bytes); })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
