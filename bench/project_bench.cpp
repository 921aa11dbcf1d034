// The project model on a generated project of 2,000 files: 40 documents,
// each including 36 chapter files with labels, references, citations and
// glossary entries; 519 packages that load one another (a few in cycles),
// with definitions and declared options; one bibliography of 600 entries.
//
// - FirstAnswer: a fresh database answers the six entry points (the
//   signatures in scope of a document, the documentation associations and
//   the glossary keys of every file, labels, citations and package options
//   of the project); every file is parsed.
// - AfterEdit: one chapter's text changes (a label renamed), then labels,
//   citations and the signatures in scope of a document answer again. The
//   event sink checks that only the edited file's queries and project-wide
//   ones run (`runs` per edit). AfterCommentEdit: a comment appended
//   instead, which changes no fact, so the three are only verified.
// - NoEdit: the same three, and all six entry points, asked again with no
//   change: every answer comes from storage.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "incremental/database.h"
#include "incremental/fact_queries.h"
#include "incremental/latex_queries.h"
#include "incremental/scope_signatures.h"
#include "project/queries.h"

namespace {

using namespace quorlix;
using namespace quorlix::incremental;
using project::graph::Project;
using project::graph::ProjectFile;

constexpr int kDocuments = 40;
constexpr int kChaptersPerDocument = 36;
constexpr int kPackages = 519;
constexpr int kEntries = 600;

std::string numbered(std::string_view prefix, int i) {
  std::string digits = std::to_string(i);
  return std::string(prefix) + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
}

std::string package_name(int i) { return numbered("pkg", i); }
std::string chapter_name(int d, int c) { return numbered("doc", d) + "-" + numbered("ch", c); }

// Each package loads two packages below it and declares options and
// commands; every 50th also loads one above it, closing a cycle.
std::string package_text(int i) {
  std::string t = "\\NeedsTeXFormat{LaTeX2e}\n\\ProvidesPackage{" + package_name(i) + "}[2024/01/01 v1.0]\n";
  if (i >= 2) t += "\\RequirePackage{" + package_name(i / 2) + "," + package_name(i - 1) + "}\n";
  if (i % 50 == 7 && i + 3 < kPackages) t += "\\RequirePackage{" + package_name(i + 3) + "}\n";
  for (int o = 0; o < 3; ++o) t += "\\DeclareOption{opt" + std::to_string(o) + "}{\\def\\p@opt{" + std::to_string(o) + "}}\n";
  t += "\\ProcessOptions\\relax\n";
  for (int c = 0; c < 5; ++c) {
    t += "\\newcommand{\\" + package_name(i) + "cmd" + std::to_string(c) + "}[" + std::to_string(c % 3) + "]{x}\n";
  }
  t += "\\newenvironment{" + package_name(i) + "env}{\\begin{center}}{\\end{center}}\n\\endinput\n";
  return t;
}

std::string document_text(int d) {
  std::string t = "\\documentclass{article}\n\\usepackage{" + package_name(kPackages - 1 - d) + "," +
                  package_name(d * 11) + "}\n\\newcommand{\\doccmd}{y}\n\\begin{document}\n";
  for (int c = 0; c < kChaptersPerDocument; ++c) t += "\\input{" + chapter_name(d, c) + "}\n";
  t += "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n";
  return t;
}

// About 2 KB: prose with labels, references to the neighbours' labels,
// citations and a glossary entry. `version` renames the first label.
std::string chapter_text(int d, int c, int version) {
  std::string self = chapter_name(d, c);
  std::string t = "\\section{Chapter " + std::to_string(c) + "}\\label{" + self + (version ? ":v" : ":s") + "}\n";
  for (int p = 0; p < 6; ++p) {
    t += "\\subsection{Part " + std::to_string(p) + "}\\label{" + self + ":p" + std::to_string(p) + "}\n";
    t += "Some prose about the topic of this part, with a formula $a_" + std::to_string(p) +
         " = b^2 + c$ and a reference to \\ref{" + chapter_name(d, (c + 1) % kChaptersPerDocument) + ":p" +
         std::to_string(p) + "}, as \\cite{key" + std::to_string((d * 37 + c * 5 + p) % kEntries) +
         "} shows in detail, and \\gls{g" + std::to_string(c) + "}.\n";
    t += "A second sentence follows, so that the paragraph has some body to parse; see also "
         "\\eqref{" + self + ":p" + std::to_string((p + 1) % 6) + "}.\n\n";
  }
  t += "\\newglossaryentry{" + self + "g}{name={term},description={a term}}\n";
  return t;
}

std::string bib_text() {
  std::string t;
  for (int e = 0; e < kEntries; ++e) {
    t += "@article{key" + std::to_string(e) + ",\n  author = {A. Author and B. Writer},\n  title = {Title " +
         std::to_string(e) + "},\n  journal = {Journal},\n  year = " + std::to_string(1990 + e % 30) + "\n}\n\n";
  }
  return t;
}

struct Events {
  std::int64_t runs = 0;
  std::int64_t foreign = 0;  // events for a file other than the edited one
  std::optional<SourceFile> edited;
};

void on_event(void* context, const QueryEvent& event) {
  auto* e = static_cast<Events*>(context);
  ++e->runs;
  if (event.file && event.file != e->edited) ++e->foreign;
}

struct Setup {
  Database db;
  std::vector<SourceFile> all;
  std::vector<SourceFile> chapters;
  std::vector<std::string> chapter_texts[2];
  SourceFile root;
  Project project;
  Events events;

  Setup() {
    base::Vec<ProjectFile> files;
    auto add = [&](std::string path, const std::string& text, FileKind kind) {
      SourceFile f = db.new_source_file(base::Path(path), base::to_string(text));
      files.push_back(ProjectFile{base::Path(path), f, kind});
      all.push_back(f);
      return f;
    };
    for (int i = 0; i < kPackages; ++i) add(package_name(i) + ".sty", package_text(i), FileKind::Sty);
    for (int d = 0; d < kDocuments; ++d) {
      SourceFile f = add(numbered("doc", d) + ".tex", document_text(d), FileKind::Tex);
      if (d == 0) root = f;
      for (int c = 0; c < kChaptersPerDocument; ++c) {
        chapter_texts[0].push_back(chapter_text(d, c, 0));
        chapter_texts[1].push_back(chapter_text(d, c, 1));
        chapters.push_back(add(chapter_name(d, c) + ".tex", chapter_texts[0].back(), FileKind::Tex));
      }
    }
    add("refs.bib", bib_text(), FileKind::Bib);
    project = db.intern_project(std::move(files));
    db.set_event_sink(on_event, &events);
  }

  void ask_three() {
    benchmark::DoNotOptimize(project::labels::resolved_labels(db, project));
    benchmark::DoNotOptimize(project::citations::resolved_citations(db, project));
    benchmark::DoNotOptimize(scope_signatures(db, {project, root}));
  }

  void ask_all() {
    benchmark::DoNotOptimize(scope_signatures(db, {project, root}));
    for (SourceFile f : all) {
      benchmark::DoNotOptimize(doc_associations(db, f));
      benchmark::DoNotOptimize(file_glossary_keys(db, f));
    }
    benchmark::DoNotOptimize(project::labels::resolved_labels(db, project));
    benchmark::DoNotOptimize(project::citations::resolved_citations(db, project));
    benchmark::DoNotOptimize(project::options::resolved_package_options(db, project));
  }
};

static_assert(kPackages + kDocuments * (1 + kChaptersPerDocument) + 1 == 2000);

void BM_FirstAnswer(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Setup>();
    state.ResumeTiming();
    s->ask_all();
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstAnswer)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each edit renames the first label of one chapter (a different chapter
// each time), so its labels change and label resolution runs again; its
// includes, citations and package loads stay equal and stop there.
void BM_AfterEdit(benchmark::State& state) {
  Setup s;
  s.ask_all();
  std::vector<int> version(s.chapters.size(), 0);
  std::int64_t runs = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    std::size_t c = (n++ * 7919) % s.chapters.size();
    version[c] ^= 1;
    s.events.edited = s.chapters[c];
    s.events.runs = 0;
    s.events.foreign = 0;
    s.db.set_text(s.chapters[c], base::to_string(s.chapter_texts[version[c]][c]));
    s.ask_three();
    runs += s.events.runs;
    if (s.events.foreign != 0) {
      state.SkipWithError("a query of another file ran after the edit");
      break;
    }
  }
  state.counters["runs"] = benchmark::Counter(static_cast<double>(runs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AfterEdit)->Unit(benchmark::kMillisecond);

// A comment appended to one chapter: its parse and the readers of the parse
// run and come out equal, so the three answers are only verified.
void BM_AfterCommentEdit(benchmark::State& state) {
  Setup s;
  s.ask_all();
  std::int64_t runs = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    std::size_t c = (n * 7919) % s.chapters.size();
    s.events.edited = s.chapters[c];
    s.events.runs = 0;
    s.events.foreign = 0;
    s.db.set_text(s.chapters[c], base::to_string(s.chapter_texts[0][c] + "% edit " + std::to_string(n++) + "\n"));
    s.ask_three();
    runs += s.events.runs;
    if (s.events.foreign != 0) {
      state.SkipWithError("a query of another file ran after the edit");
      break;
    }
  }
  state.counters["runs"] = benchmark::Counter(static_cast<double>(runs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AfterCommentEdit)->Unit(benchmark::kMillisecond);

void BM_NoEditThree(benchmark::State& state) {
  Setup s;
  s.ask_all();
  s.events.runs = 0;
  for (auto _ : state) s.ask_three();
  if (s.events.runs != 0) state.SkipWithError("a query ran without an edit");
}
BENCHMARK(BM_NoEditThree)->Unit(benchmark::kMicrosecond);

void BM_NoEditAll(benchmark::State& state) {
  Setup s;
  s.ask_all();
  s.events.runs = 0;
  for (auto _ : state) s.ask_all();
  if (s.events.runs != 0) state.SkipWithError("a query ran without an edit");
}
BENCHMARK(BM_NoEditAll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
