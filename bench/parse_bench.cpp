// Parsing throughput of the C interface: a generated 1 MB article, every file
// named on the command line, and every folder named there as one corpus of
// all the .tex files below it, parsed one after the other (UTF-8, converted
// to UTF-16 beforehand, as a host holds its text). Google Benchmark's own
// flags still apply.
//
//   quorlix_parse_bench [--benchmark_filter=...] [file.tex | folder ...]
//
// Counters: handle_bytes_per_byte is what the handles hold (records, text,
// messages, tree) per source byte, over the whole input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "support/handle_memory.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace {

namespace fs = std::filesystem;

struct Text {
  std::size_t bytes = 0;
  std::vector<std::uint16_t> units;
};

// One benchmark: one text, or a corpus of many.
struct Input {
  std::vector<Text> texts;
  std::size_t bytes = 0;
  std::size_t skipped = 0;  // files that are not UTF-8
};

using quorlix::test::handle_bytes;

void parse(benchmark::State& state, const Input* input) {
  QuorlixTree* tree = nullptr;
  for (auto _ : state) {
    for (const Text& text : input->texts) {
      if (quorlix_parse_utf16(text.units.data(), text.units.size(), &tree) != QUORLIX_OK) {
        state.SkipWithError("a text was refused");
        return;
      }
      benchmark::DoNotOptimize(tree);
      quorlix_tree_free(tree);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->bytes));

  std::size_t held = 0;
  std::uint64_t records = 0;
  std::uint64_t diagnostics = 0;
  for (const Text& text : input->texts) {
    quorlix_parse_utf16(text.units.data(), text.units.size(), &tree);
    std::uint32_t n = 0;
    quorlix_tree_nodes(tree, &n);
    records += n;
    quorlix_tree_diagnostics(tree, &n);
    diagnostics += n;
    held += handle_bytes(tree);
    quorlix_tree_free(tree);
  }
  state.counters["handle_bytes_per_byte"] =
      static_cast<double>(held) / static_cast<double>(std::max<std::size_t>(input->bytes, 1));
  state.counters["records"] = static_cast<double>(records);
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  if (input->texts.size() > 1) {
    state.counters["files"] = static_cast<double>(input->texts.size());
    state.counters["skipped_not_utf8"] = static_cast<double>(input->skipped);
  }
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// Adds the file; false when it cannot be read. Text that is not UTF-8 is
// counted and left out.
bool add_file(const fs::path& path, Input& input) {
  std::string utf8;
  if (!read_file(path, utf8)) return false;
  if (quorlix::base::find_invalid_utf8(utf8) != std::string_view::npos) {
    ++input.skipped;
    return true;
  }
  input.bytes += utf8.size();
  input.texts.push_back(Text{utf8.size(), quorlix::test::to_utf16(utf8)});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // leaves the arguments it does not know

  // Inputs live until the benchmarks have run.
  std::vector<Input> inputs;
  std::vector<std::string> names;
  {
    Input generated;
    std::string text = quorlix::test::LatexGenerator(42).document(1 << 20);
    generated.bytes = text.size();
    generated.texts.push_back(Text{text.size(), quorlix::test::to_utf16(text)});
    inputs.push_back(std::move(generated));
    names.push_back("parse/generated_1MB");
  }
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    Input input;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".tex") {
          files.push_back(entry.path());
        }
      }
      std::sort(files.begin(), files.end());  // the same order in every run
      for (const fs::path& file : files) {
        if (!add_file(file, input)) {
          std::cerr << "cannot read " << file << "\n";
          return 1;
        }
      }
      names.push_back("parse/corpus:" + path.string());
    } else {
      if (!add_file(path, input) || input.texts.empty()) {
        std::cerr << "cannot read " << argv[i] << " as UTF-8\n";
        return 1;
      }
      names.push_back("parse/" + path.string());
    }
    inputs.push_back(std::move(input));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    benchmark::RegisterBenchmark(names[i].c_str(), parse, &inputs[i])->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
