// Throughput of the two-pass driver on a generated 1 MB article:
//   one_pass           the article as is: its definitions make nothing
//                      verbatim, so it is parsed once (plus the look at its
//                      definitions);
//   unused_definition  the same article after one verbatim-like environment
//                      definition that the article never uses: the second
//                      pass would repeat the first, and is spared;
//   second_pass        the same definition used once, at the end of the
//                      article's body: the driver parses it twice;
//   second_pass_early  the same with the use right after the definition;
//   parse_pass         one bare pass, for reference;
//   collect            the look at the definitions of the first tree alone;
//   c_*                the article cases through quorlix_parse_utf16, from
//                      UTF-16 to the handle's records, as a host calls it.
// The counters tell which pass the result is and how many passes ran. Every
// file named on the command line gets a driver and a collect case of its own
// (as a package: `@` is a letter), and a case through quorlix_parse_utf16.
//
//   quorlix_two_pass_bench [benchmark flags] [file ...]
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "parser/parse_pass.h"
#include "quorlix.h"
#include "semantic/parse_latex.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace {

void driver_with(benchmark::State& state, const std::string* text, bool at_letter) {
  int passes = 0;
  int passes_run = 0;
  for (auto _ : state) {
    quorlix::semantic::TracedParse traced =
        quorlix::semantic::parse_latex_traced(*text, at_letter, false);
    passes = traced.passes;
    passes_run = traced.passes_run;
    benchmark::DoNotOptimize(traced.document.root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
  state.counters["passes"] = passes;
  state.counters["passes_run"] = passes_run;
}

void driver(benchmark::State& state, const std::string* text) { driver_with(state, text, false); }

void package_driver(benchmark::State& state, const std::string* text) {
  driver_with(state, text, true);
}

void bare_pass(benchmark::State& state, const std::string* text) {
  const quorlix::parser::VerbatimDefinitions none;
  for (auto _ : state) {
    quorlix::ParsedDocument document = quorlix::parser::parse_pass(*text, none, false, false);
    benchmark::DoNotOptimize(document.root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
}

void c_road(benchmark::State& state, const std::vector<std::uint16_t>* units) {
  for (auto _ : state) {
    QuorlixTree* tree = nullptr;
    if (quorlix_parse_utf16(units->data(), units->size(), &tree) != QUORLIX_OK) {
      state.SkipWithError("quorlix_parse_utf16 failed");
      break;
    }
    benchmark::DoNotOptimize(tree);
    quorlix_tree_free(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(units->size()));
}

void collect_with(benchmark::State& state, const std::string* text, bool at_letter) {
  const quorlix::parser::VerbatimDefinitions none;
  quorlix::ParsedDocument document = quorlix::parser::parse_pass(*text, none, at_letter, false);
  for (auto _ : state) {
    quorlix::base::TreeView view(document.root);
    quorlix::parser::VerbatimDefinitions found =
        quorlix::semantic::collect_verbatim_definitions(view.root());
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
}

void collect(benchmark::State& state, const std::string* text) { collect_with(state, text, false); }

void package_collect(benchmark::State& state, const std::string* text) {
  collect_with(state, text, true);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string article = quorlix::test::LatexGenerator(42).document(1 << 20);
  const std::string definition = "\\newenvironment{code}{\\begingroup\\dospecials}{\\endgroup}\n";
  const std::string use = "\\begin{code}\nint main() { return 0; } % not a comment\n\\end{code}\n";
  const std::string unused = definition + article;
  std::string used_late = definition + article;
  used_late.insert(used_late.rfind("\\end{document}"), use);
  const std::string used_early = definition + use + article;
  benchmark::RegisterBenchmark("two_pass/one_pass_1MB", driver, &article)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/unused_definition_1MB", driver, &unused)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/second_pass_1MB", driver, &used_late)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/second_pass_early_1MB", driver, &used_early)
      ->Unit(benchmark::kMillisecond);
  const std::vector<std::uint16_t> article_units = quorlix::test::to_utf16(article);
  const std::vector<std::uint16_t> used_late_units = quorlix::test::to_utf16(used_late);
  const std::vector<std::uint16_t> used_early_units = quorlix::test::to_utf16(used_early);
  benchmark::RegisterBenchmark("two_pass/c_one_pass_1MB", c_road, &article_units)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/c_second_pass_1MB", c_road, &used_late_units)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/c_second_pass_early_1MB", c_road, &used_early_units)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/parse_pass_1MB", bare_pass, &article)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("two_pass/collect_1MB", collect, &article)
      ->Unit(benchmark::kMillisecond);
  std::vector<std::unique_ptr<std::string>> files;
  std::vector<std::unique_ptr<std::vector<std::uint16_t>>> file_units;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    files.push_back(std::make_unique<std::string>(buffer.str()));
    benchmark::RegisterBenchmark((std::string("two_pass/driver/") + argv[i]).c_str(), package_driver,
                                 files.back().get())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("two_pass/collect/") + argv[i]).c_str(), package_collect,
                                 files.back().get())
        ->Unit(benchmark::kMillisecond);
    file_units.push_back(
        std::make_unique<std::vector<std::uint16_t>>(quorlix::test::to_utf16(*files.back())));
    benchmark::RegisterBenchmark((std::string("two_pass/c/") + argv[i]).c_str(), c_road,
                                 file_units.back().get())
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
