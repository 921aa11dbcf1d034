// The parse road of quorlix_parse_utf16 split into its phases, each timed on
// its own over the same inputs: the conversion from UTF-16, lexing, the
// grammar building the tree as it parses (as parse_pass runs it), the
// collection of verbatim definitions (with its walk over the first tree) and
// the flattening into the handle's records. The grammar writing its event
// list and the replay of that list (the road the tests compare against) are
// timed apart.
// The inputs are the generated 1 MB article, or every .tex file below the
// folders named on the command line, taken together.
//
//   quorlix_phase_bench [--benchmark_filter=...] [folder | file.tex ...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "ffi/tree_handle.h"
#include "parser/grammar.h"
#include "parser/lexer.h"
#include "parser/parse_pass.h"
#include "parser/parser_state.h"
#include "semantic/parse_latex.h"
#include "support/latex_generator.h"
#include "support/utf16.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlix;

struct Text {
  std::string utf8;
  std::vector<std::uint16_t> units;
};

std::vector<Text> g_texts;
std::size_t g_bytes = 0;

// What each phase needs, made once outside the timing.
struct Prepared {
  base::Vec<parser::Token> tokens;
  base::UninitVec<std::uint32_t> starts;
  base::Vec<parser::ExplSwitch> expl_switches;
  base::Vec<parser::ParseEvent> events;
  ParsedDocument document;
};

std::vector<Prepared>& prepared() {
  static std::vector<Prepared> all = [] {
    std::vector<Prepared> out;
    const parser::VerbatimDefinitions none;
    for (const Text& t : g_texts) {
      Prepared p;
      parser::LexedText lexed = parser::lex_with_offsets(t.utf8, none, false, false);
      p.tokens = std::move(lexed.tokens);
      p.starts = std::move(lexed.starts);
      p.expl_switches = std::move(lexed.expl_switches);
      parser::ParserState state(p.tokens, none);
      parser::prepare_parser_state(state);
      parser::parse_content(state, parser::ContentMode::Document);
      p.events = std::move(state.events);
      p.document = semantic::parse_latex(t.utf8);
      out.push_back(std::move(p));
    }
    return out;
  }();
  return all;
}

void finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(g_bytes));
}

void conversion(benchmark::State& state) {
  for (auto _ : state) {
    for (const Text& t : g_texts) {
      base::String utf8;
      base::utf16_to_utf8(t.units.data(), t.units.size(), utf8);
      benchmark::DoNotOptimize(utf8.data());
    }
  }
  finish(state);
}

void lexing(benchmark::State& state) {
  const parser::VerbatimDefinitions none;
  for (auto _ : state) {
    for (const Text& t : g_texts) {
      auto lexed = parser::lex_with_offsets(t.utf8, none, false, false);
      benchmark::DoNotOptimize(lexed.tokens.data());
    }
  }
  finish(state);
}

void grammar(benchmark::State& state) {
  const parser::VerbatimDefinitions none;
  auto& all = prepared();
  for (auto _ : state) {
    for (const Prepared& p : all) {
      // The offsets and switches come from the lexer, as in parse_pass.
      parser::ParserState s(p.tokens, none);
      s.starts = p.starts;
      s.expl_switches = p.expl_switches;
      parser::parse_content(s, parser::ContentMode::Document);
      benchmark::DoNotOptimize(s.events.data());
    }
  }
  finish(state);
}

// The grammar driving the tree builder, from the lexer's output.
void grammar_and_tree(benchmark::State& state) {
  const parser::VerbatimDefinitions none;
  auto& all = prepared();
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Prepared& p = all[i];
      const std::size_t nodes = p.tokens.size() / 5;
      base::GreenBuilder builder(g_texts[i].utf8, base::expected_tree_bytes(p.tokens.size(), nodes + 1));
      builder.reserve(p.tokens.size(), nodes);
      builder.start_node(syntax::raw(syntax::SyntaxKind::Root));
      parser::ParserState s(p.tokens, none);
      s.starts = p.starts;
      s.expl_switches = p.expl_switches;
      s.builder = &builder;
      parser::parse_content(s, parser::ContentMode::Document);
      builder.finish_node();
      base::GreenRoot root = builder.finish();
      benchmark::DoNotOptimize(root.node());
    }
  }
  finish(state);
}

void tree_building(benchmark::State& state) {
  auto& all = prepared();
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      base::GreenRoot root = parser::build_tree(g_texts[i].utf8, all[i].tokens, all[i].events);
      benchmark::DoNotOptimize(root.node());
    }
  }
  finish(state);
}

void verbatim_definitions(benchmark::State& state) {
  auto& all = prepared();
  for (auto _ : state) {
    for (const Prepared& p : all) {
      base::TreeView view(p.document.root);
      auto definitions = semantic::collect_verbatim_definitions(view.root());
      benchmark::DoNotOptimize(definitions.commands.size());
    }
  }
  finish(state);
}

void flattening(benchmark::State& state) {
  auto& all = prepared();
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      ParsedDocument copy{{}, all[i].document.root};
      // As quorlix_parse_utf16 does: the conversion has told whether the
      // text is ASCII.
      const bool multi_byte = g_texts[i].units.size() != g_texts[i].utf8.size();
      QuorlixTree* tree =
          ffi::build_tree_handle(base::to_string(g_texts[i].utf8), std::move(copy), multi_byte);
      benchmark::DoNotOptimize(tree);
      ffi::free_handle(tree);
    }
  }
  finish(state);
}

void whole(benchmark::State& state) {
  for (auto _ : state) {
    for (const Text& t : g_texts) {
      QuorlixTree* tree = nullptr;
      quorlix_parse_utf16(t.units.data(), t.units.size(), &tree);
      quorlix_tree_free(tree);
    }
  }
  finish(state);
}

bool add_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  Text t{buffer.str(), {}};
  if (base::find_invalid_utf8(t.utf8) != std::string_view::npos) return true;  // left out
  t.units = test::to_utf16(t.utf8);
  g_bytes += t.utf8.size();
  g_texts.push_back(std::move(t));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().extension() == ".tex") files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(path);
    }
    for (const fs::path& f : files) {
      if (!add_file(f)) {
        std::cerr << "cannot read " << f << "\n";
        return 1;
      }
    }
  }
  if (g_texts.empty()) {
    Text t{test::LatexGenerator(42).document(1 << 20), {}};
    t.units = test::to_utf16(t.utf8);
    g_bytes = t.utf8.size();
    g_texts.push_back(std::move(t));
  }
  benchmark::RegisterBenchmark("phase/conversion", conversion)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/lexing", lexing)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/grammar_and_tree", grammar_and_tree)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/event_grammar", grammar)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/event_replay", tree_building)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/verbatim_definitions", verbatim_definitions)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/flattening", flattening)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("phase/whole_parse_utf16", whole)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
