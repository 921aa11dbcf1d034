// The cost of building each built-in table on its first use. The globals
// build once per process, so each benchmark builds a fresh table from the
// embedded data through the same loader.
#include <benchmark/benchmark.h>

#include "signature/embedded_data.h"
#include "signature/name_tables.h"
#include "signature/signature_file.h"

namespace {

using namespace quorlix::signature;

// The embedded text is fetched before the loop, so the timing covers the load and, because `db`
// goes out of scope in each iteration, the table's destruction too.
void BM_BuiltinSignatures(benchmark::State& state) {
  std::string_view text = embedded::signatures_json();
  for (auto _ : state) {
    SignatureDb db = load_signature_table(text, "bundled data/signatures.json must be valid");
    benchmark::DoNotOptimize(db.commands.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuiltinSignatures)->Unit(benchmark::kMicrosecond);

void BM_CwlSignatures(benchmark::State& state) {
  auto deflated = embedded::cwl_signatures_deflate();
  for (auto _ : state) {
    SignatureDb db = load_deflated_signature_table(deflated);
    benchmark::DoNotOptimize(db.commands.size());
  }
  // The rate counts compressed input bytes, while BM_CwlInflate and BM_CwlParse count inflated
  // ones. Compare the three by time per iteration, not by bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * deflated.size()));
}
BENCHMARK(BM_CwlSignatures)->Unit(benchmark::kMicrosecond);

// The two halves of the generated table's build.
void BM_CwlInflate(benchmark::State& state) {
  auto deflated = embedded::cwl_signatures_deflate();
  // Declared outside the loop because `inflated` is gone when an iteration ends, yet the byte
  // count below needs its size.
  std::size_t inflated_size = 0;
  for (auto _ : state) {
    Inflated inflated = inflate_raw(deflated);
    inflated_size = inflated.text.size();
    benchmark::DoNotOptimize(inflated.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated_size));
}
BENCHMARK(BM_CwlInflate)->Unit(benchmark::kMicrosecond);

void BM_CwlParse(benchmark::State& state) {
  // Inflating once, ahead of the loop, keeps decompression out of the parse time. `inflated` stays
  // alive for the whole run because every iteration reads its text.
  Inflated inflated = inflate_raw(embedded::cwl_signatures_deflate());
  for (auto _ : state) {
    ReadResult<SignatureDb> db = parse_signature_db(inflated.text);
    benchmark::DoNotOptimize(db.value->commands.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated.text.size()));
}
BENCHMARK(BM_CwlParse)->Unit(benchmark::kMicrosecond);

// `Load` is deduced, so loaders that return different table types can share one timing loop.
// Taking the address of `table` asks nothing of its type, such as a `commands` member. The loader
// alone decides the format: the name lists below are passed through here with parse_name_list.
template <class Load>
void json_table(benchmark::State& state, std::string_view text, Load load) {
  for (auto _ : state) {
    auto table = load(text);
    benchmark::DoNotOptimize(&table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ArgEnums(benchmark::State& state) {
  json_table(state, embedded::arg_enums_json(), load_arg_enums);
}
BENCHMARK(BM_ArgEnums)->Unit(benchmark::kMicrosecond);

void BM_ColorTable(benchmark::State& state) {
  json_table(state, embedded::colors_json(), load_color_table);
}
BENCHMARK(BM_ColorTable)->Unit(benchmark::kMicrosecond);

void BM_TikzLibraries(benchmark::State& state) {
  json_table(state, embedded::tikz_libraries_json(), load_tikz_libraries);
}
BENCHMARK(BM_TikzLibraries)->Unit(benchmark::kMicrosecond);

void BM_ClassNames(benchmark::State& state) {
  json_table(state, embedded::class_names_txt(), parse_name_list);
}
BENCHMARK(BM_ClassNames)->Unit(benchmark::kMicrosecond);

void BM_PackageNames(benchmark::State& state) {
  json_table(state, embedded::package_names_txt(), parse_name_list);
}
BENCHMARK(BM_PackageNames)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to the program's `main`, so it has to stand outside the unnamed namespace. It runs the
// benchmarks that the BENCHMARK lines registered during static initialization.
BENCHMARK_MAIN();
