// BibTeX throughput: `parse_bib` followed by `bib_semantic_model`, as the
// project model runs them on a file, over the real bibliographies (every .bib
// file below the folders named, gzip-compressed ones too; by default the TeX
// Live cache that tools/fetch_texlive.sh fills), over a generated 10 MB
// bibliography, and over 1 MiB of each hostile input. Google Benchmark's own
// flags still apply.
//
//   quorlix_bib_bench [--benchmark_filter=...] [file.bib | folder ...]
//
// bib_parse and bib_model time the two halves alone (the model over trees
// parsed beforehand).
//
// Counters: tree_bytes_per_byte is what the trees hold per source byte over
// the whole input; entries, duplicates and undefined_refs come from the models.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bib/grammar.h"
#include "bib/semantic.h"
#include "bib/bib_generator.h"
#include "support/texlive_cache.h"
#include "support/hostile_inputs.h"

namespace {

namespace fs = std::filesystem;
using quorlix::test::nested;
using quorlix::test::repeat;

struct Input {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
};

void run_model(const quorlix::bib::ParsedBibDocument& doc, quorlix::bib::semantic::Model& out) {
  quorlix::base::TreeView view(doc.root);
  out = quorlix::bib::semantic::bib_semantic_model(view.root());
}

void parse_and_model(benchmark::State& state, const Input* input) {
  for (auto _ : state) {
    for (const std::string& text : input->texts) {
      quorlix::bib::ParsedBibDocument doc = quorlix::bib::parse_bib(text);
      quorlix::bib::semantic::Model model;
      run_model(doc, model);
      benchmark::DoNotOptimize(model.entries.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->bytes));
  std::size_t held = 0, entries = 0, duplicates = 0, undefined = 0, errors = 0;
  for (const std::string& text : input->texts) {
    quorlix::bib::ParsedBibDocument doc = quorlix::bib::parse_bib(text);
    held += doc.root.tree()->memory_bytes();
    errors += doc.errors.size();
    quorlix::bib::semantic::Model model;
    run_model(doc, model);
    entries += model.entries.size();
    for (const auto& e : model.entries) duplicates += e.duplicate;
    for (const auto& r : model.string_refs) undefined += !r.defined;
  }
  state.counters["tree_bytes_per_byte"] =
      static_cast<double>(held) / static_cast<double>(std::max<std::size_t>(input->bytes, 1));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["duplicates"] = static_cast<double>(duplicates);
  state.counters["undefined_refs"] = static_cast<double>(undefined);
  state.counters["errors"] = static_cast<double>(errors);
  if (input->texts.size() > 1) state.counters["files"] = static_cast<double>(input->texts.size());
}

void parse_only(benchmark::State& state, const Input* input) {
  for (auto _ : state) {
    for (const std::string& text : input->texts) {
      quorlix::bib::ParsedBibDocument doc = quorlix::bib::parse_bib(text);
      benchmark::DoNotOptimize(doc.root.node());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->bytes));
}

// The model alone, over trees parsed before the timing starts.
void model_only(benchmark::State& state, const Input* input) {
  std::vector<quorlix::bib::ParsedBibDocument> docs;
  docs.reserve(input->texts.size());
  for (const std::string& text : input->texts) docs.push_back(quorlix::bib::parse_bib(text));
  for (auto _ : state) {
    for (const quorlix::bib::ParsedBibDocument& doc : docs) {
      quorlix::bib::semantic::Model model;
      run_model(doc, model);
      benchmark::DoNotOptimize(model.entries.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->bytes));
}

bool read_file(const fs::path& path, std::string& out) {
  return quorlix::test::read_source_file(path.string(), out);
}

bool is_bib(const fs::path& path) {
  std::string name = path.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.ends_with(".bib") || name.ends_with(".bib.gz");
}

bool add_file(const fs::path& path, Input& input) {
  std::string text;
  if (!read_file(path, text)) return false;
  input.bytes += text.size();
  input.texts.push_back(std::move(text));
  return true;
}

std::string default_root() { return quorlix::test::texlive_root(); }

Input hostile(std::string text) {
  Input input;
  input.bytes = text.size();
  input.texts.push_back(std::move(text));
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // leaves the arguments it does not know

  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) roots.emplace_back(argv[i]);
  std::error_code error;
  if (roots.empty() && fs::is_directory(default_root(), error)) roots.push_back(default_root());

  // Inputs live until the benchmarks have run.
  std::vector<std::pair<std::string, Input>> inputs;
  {
    Input generated;
    std::string text = quorlix::test::BibGenerator(42).bibliography(10'000'000);
    generated.bytes = text.size();
    generated.texts.push_back(std::move(text));
    inputs.emplace_back("generated_10MB", std::move(generated));
  }
  for (const std::string& root : roots) {
    const fs::path path(root);
    Input input;
    if (fs::is_directory(path, error)) {
      std::vector<fs::path> files;
      for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file() && !it->is_symlink() && is_bib(it->path())) files.push_back(it->path());
      }
      std::sort(files.begin(), files.end());  // the same order in every run
      for (const fs::path& file : files) {
        if (!add_file(file, input)) {
          std::cerr << "cannot read " << file << "\n";
          return 1;
        }
      }
      inputs.emplace_back("corpus:" + path.string(), std::move(input));
    } else {
      if (!add_file(path, input)) {
        std::cerr << "cannot read " << root << "\n";
        return 1;
      }
      inputs.emplace_back(path.string(), std::move(input));
    }
  }
  // Each about 1 MiB: units of ten bytes make 100,000 fields or
  // concatenations, padded with blanks to the full size.
  const std::size_t mib = 1u << 20;
  auto padded = [mib](std::string text, std::string_view tail) {
    if (text.size() + tail.size() < mib) text.append(mib - text.size() - tail.size(), ' ');
    text += tail;
    return text;
  };
  inputs.emplace_back("hostile/unclosed_braces", hostile(repeat("@misc{k, a = ", "{a ", mib)));
  // One quoted string that never closes holds the rest of the text, closing
  // braces and `@` included.
  inputs.emplace_back("hostile/unclosed_quote", hostile(repeat("@misc{k, a = \"", "x } @y ", mib)));
  inputs.emplace_back("hostile/at_run", hostile(std::string(mib, '@')));
  inputs.emplace_back("hostile/nested_braces_100000",
                      hostile(padded("@misc{k, a = " + nested(100000, "{", "x", "}"), "}")));
  inputs.emplace_back("hostile/fields_100000",
                      hostile(padded(repeat("@misc{k", ", ab = cde", 7 + 100000 * 10), "}")));
  inputs.emplace_back("hostile/concatenations_100000",
                      hostile(padded(repeat("@misc{k, a = b", " # abcdefg", 14 + 100000 * 10), "}")));

  // On a busy machine the fastest of several repetitions is the figure that
  // says most about the code: run with --benchmark_repetitions=N.
  auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  for (const auto& [name, input] : inputs) {
    benchmark::RegisterBenchmark(("bib_parse_model/" + name).c_str(), parse_and_model, &input)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", fastest);
    if (!name.starts_with("hostile/")) {
      benchmark::RegisterBenchmark(("bib_parse/" + name).c_str(), parse_only, &input)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", fastest);
      benchmark::RegisterBenchmark(("bib_model/" + name).c_str(), model_only, &input)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", fastest);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
