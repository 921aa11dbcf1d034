// The query database on 2,000 synthetic files. Two workloads: a chain of
// five cheap per-file queries (the engine's own cost), and the LaTeX
// per-file queries over small generated documents. For each, the cost of
// verifying every stored result after an edit that none of them read, and
// the work after an edit of one file: only that file's queries run (the
// counter `runs` gives the bodies executed per edit).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "incremental/database.h"
#include "incremental/latex_queries.h"
#include "support/latex_generator.h"

namespace {

using namespace quorlix;
using namespace quorlix::incremental;

constexpr int kFiles = 2000;
constexpr int kChain = 5;

bool same(const std::int64_t& a, const std::int64_t& b) { return a == b; }

extern const QueryDef<SourceFile, std::int64_t> kLevel[kChain];

template <int N>
std::int64_t level_body(Database& db, SourceFile f) {
  db.record_query({f, static_cast<QueryKind>(100 + N)});
  if constexpr (N == 0) {
    return static_cast<std::int64_t>(db.text(f)->size());
  } else {
    return *db.query(kLevel[N - 1], f) + 1;
  }
}

const QueryDef<SourceFile, std::int64_t> kLevel[kChain] = {
    {static_cast<QueryKind>(100), "level0", level_body<0>, same},
    {static_cast<QueryKind>(101), "level1", level_body<1>, same},
    {static_cast<QueryKind>(102), "level2", level_body<2>, same},
    {static_cast<QueryKind>(103), "level3", level_body<3>, same},
    {static_cast<QueryKind>(104), "level4", level_body<4>, same},
};

void count_event(void* context, const QueryEvent&) { ++*static_cast<std::int64_t*>(context); }

struct Setup {
  Database db;
  std::vector<SourceFile> files;
  SourceFile unrelated;
  std::int64_t runs = 0;

  template <class Text>
  explicit Setup(Text text) {
    for (int i = 0; i < kFiles; ++i) {
      files.push_back(db.new_source_file(base::Path("dir/f" + std::to_string(i) + ".tex"),
                                         base::to_string(text(i))));
    }
    unrelated = db.new_source_file(base::Path("other.tex"), base::to_string("x"));
    db.set_event_sink(count_event, &runs);
  }
};

std::string chain_text(int i) { return std::string(static_cast<std::size_t>(i % 50), 'x'); }

void ask_chain(Setup& s) {
  for (SourceFile f : s.files) benchmark::DoNotOptimize(s.db.query(kLevel[kChain - 1], f));
}

// Time per stored result (the inverted counter), 10,000 results per pass.
void BM_ChainVerifyAfterUnrelatedEdit(benchmark::State& state) {
  Setup s(chain_text);
  ask_chain(s);
  s.runs = 0;
  int n = 0;
  for (auto _ : state) {
    s.db.set_text(s.unrelated, base::to_string(std::to_string(++n)));
    ask_chain(s);
  }
  state.counters["per_result"] = benchmark::Counter(
      static_cast<double>(kFiles * kChain),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["runs"] = benchmark::Counter(static_cast<double>(s.runs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChainVerifyAfterUnrelatedEdit)->Unit(benchmark::kMicrosecond);

// No change at all: every answer comes from storage.
void BM_ChainAskUnchanged(benchmark::State& state) {
  Setup s(chain_text);
  ask_chain(s);
  for (auto _ : state) ask_chain(s);
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(kFiles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainAskUnchanged)->Unit(benchmark::kMicrosecond);

// An edit of one file (its length changes, never to the length it had, so
// its whole chain runs), then every file's top result again.
void BM_ChainEditOneFile(benchmark::State& state) {
  Setup s(chain_text);
  ask_chain(s);
  s.runs = 0;
  int n = 0;
  for (auto _ : state) {
    ++n;
    SourceFile f = s.files[static_cast<std::size_t>(n * 7919 % kFiles)];
    s.db.set_text(f, base::String(static_cast<std::size_t>(n % 997 + 100), 'y'));
    ask_chain(s);
  }
  state.counters["runs"] = benchmark::Counter(static_cast<double>(s.runs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChainEditOneFile)->Unit(benchmark::kMicrosecond);

// Small generated LaTeX documents, about 2 KB each.
std::string latex_text(int i) {
  return test::LatexGenerator(static_cast<std::uint64_t>(1000 + i)).document(2000) + "\\label{file" +
         std::to_string(i) + "}\n";
}

// Six queries per file: the parse, the model, the signatures and the three
// key lists.
void ask_latex(Setup& s) {
  for (SourceFile f : s.files) {
    benchmark::DoNotOptimize(file_labels(s.db, f));
    benchmark::DoNotOptimize(file_refs(s.db, f));
    benchmark::DoNotOptimize(file_glossary_keys(s.db, f));
    benchmark::DoNotOptimize(document_signatures(s.db, f));
  }
}

void BM_LatexVerifyAfterUnrelatedEdit(benchmark::State& state) {
  Setup s(latex_text);
  ask_latex(s);
  s.runs = 0;
  int n = 0;
  for (auto _ : state) {
    s.db.set_text(s.unrelated, base::to_string(std::to_string(++n)));
    ask_latex(s);
  }
  state.counters["per_result"] = benchmark::Counter(
      static_cast<double>(kFiles * 6), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["runs"] = benchmark::Counter(static_cast<double>(s.runs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LatexVerifyAfterUnrelatedEdit)->Unit(benchmark::kMicrosecond);

// A comment appended to one file: its parse and the two readers of the
// parse run; the key lists stay (the model is equal).
void BM_LatexEditOneFile(benchmark::State& state) {
  Setup s(latex_text);
  ask_latex(s);
  s.runs = 0;
  int n = 0;
  for (auto _ : state) {
    ++n;
    int i = n * 7919 % kFiles;
    s.db.set_text(s.files[static_cast<std::size_t>(i)],
                  base::to_string(latex_text(i) + "% edit " + std::to_string(n) + "\n"));
    ask_latex(s);
  }
  state.counters["runs"] = benchmark::Counter(static_cast<double>(s.runs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LatexEditOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
