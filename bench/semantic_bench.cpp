// The semantic model: latency on a document with thousands of labels and
// references, and throughput on a large generated document and on files
// named on the command line (`quorlix_semantic_bench FILE...`).
//
// The generated documents are built as trees in the shapes the grammar
// gives them (paragraphs, commands with their groups, environments), so the
// figures measure the model alone; files are parsed first.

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
#include "syntax/kind.h"

namespace {

using quorlix::base::GreenBuilder;
using quorlix::base::GreenRoot;
using quorlix::base::TreeView;
using quorlix::syntax::SyntaxKind;

// Writes a tree and keeps the text it stands for.
class TreeWriter {
 public:
  TreeWriter() { b_.start_node(raw(SyntaxKind::Root)); }

  void start(SyntaxKind kind) { b_.start_node(raw(kind)); }
  void finish() { b_.finish_node(); }
  void token(SyntaxKind kind, std::string_view text) {
    b_.token(raw(kind), text);
    bytes_ += text.size();
  }
  void words(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t j = i;
      bool space = text[i] == ' ';
      while (j < text.size() && (text[j] == ' ') == space) ++j;
      token(space ? SyntaxKind::Whitespace : SyntaxKind::Word, text.substr(i, j - i));
      i = j;
    }
  }
  void group(std::string_view text) {
    start(SyntaxKind::BraceGroup);
    token(SyntaxKind::LBrace, "{");
    words(text);
    token(SyntaxKind::RBrace, "}");
    finish();
  }
  // `\name{arg}` as one Command node.
  void command(std::string_view name, std::string_view arg) {
    start(SyntaxKind::Command);
    token(SyntaxKind::ControlWord, name);
    group(arg);
    finish();
  }
  void newline() { token(SyntaxKind::Newline, "\n"); }

  GreenRoot done() {
    b_.finish_node();
    return b_.finish();
  }
  std::size_t bytes() const { return bytes_; }

 private:
  static std::uint16_t raw(SyntaxKind k) { return quorlix::syntax::raw(k); }
  GreenBuilder b_;
  std::size_t bytes_ = 0;
};

// `n` paragraphs, each with one label and one reference to another label.
GreenRoot labels_and_references(int n, std::size_t& bytes) {
  TreeWriter w;
  for (int i = 0; i < n; ++i) {
    w.start(SyntaxKind::Paragraph);
    w.words("Some text before ");
    w.command("\\label", "sec:" + std::to_string(i));
    w.words(" and a pointer to ");
    // Every seventh reference names no label.
    int target = (i * 7919) % n;
    w.command("\\ref",
              i % 7 == 0 ? "missing:" + std::to_string(i) : "sec:" + std::to_string(target));
    w.words(" done.");
    w.finish();
    w.newline();
    w.newline();
  }
  bytes = w.bytes();
  return w.done();
}

// A document of ordinary prose with the usual density of commands: sections,
// emphasis, citations, references, colours, and a few environments.
GreenRoot large_document(std::size_t target_bytes, std::size_t& bytes) {
  TreeWriter w;
  int i = 0;
  while (w.bytes() < target_bytes) {
    std::string n = std::to_string(i++);
    w.command("\\section", "Section " + n);
    w.newline();
    w.command("\\label", "sec:" + n);
    w.newline();
    w.newline();
    w.start(SyntaxKind::Paragraph);
    w.words("The quick brown fox jumps over the lazy dog, as ");
    w.command("\\citet", "knuth84, lamport94");
    w.words(" report in ");
    // \textbf{very \emph{much} so}
    w.start(SyntaxKind::Command);
    w.token(SyntaxKind::ControlWord, "\\textbf");
    w.start(SyntaxKind::BraceGroup);
    w.token(SyntaxKind::LBrace, "{");
    w.words("very ");
    w.command("\\emph", "much");
    w.words(" so");
    w.token(SyntaxKind::RBrace, "}");
    w.finish();
    w.finish();
    w.words(". See ");
    w.command("\\cref", "sec:" + std::to_string(i / 2) + ", fig:" + n);
    w.words(" and the colour ");
    w.command("\\textcolor", "accent");
    w.words(
        " for more. Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
        "eiusmod tempor incididunt ut labore et dolore magna aliqua.");
    w.finish();
    w.newline();
    // \begin{figure}\caption{...}\label{fig:n}\end{figure}
    w.start(SyntaxKind::Environment);
    w.start(SyntaxKind::Begin);
    w.token(SyntaxKind::ControlWord, "\\begin");
    w.start(SyntaxKind::EnvironmentName);
    w.token(SyntaxKind::LBrace, "{");
    w.token(SyntaxKind::Word, "figure");
    w.token(SyntaxKind::RBrace, "}");
    w.finish();
    w.finish();
    w.newline();
    w.start(SyntaxKind::Paragraph);
    w.command("\\caption", "A figure about item " + n);
    w.command("\\label", "fig:" + n);
    w.finish();
    w.newline();
    w.start(SyntaxKind::End);
    w.token(SyntaxKind::ControlWord, "\\end");
    w.start(SyntaxKind::EnvironmentName);
    w.token(SyntaxKind::LBrace, "{");
    w.token(SyntaxKind::Word, "figure");
    w.token(SyntaxKind::RBrace, "}");
    w.finish();
    w.finish();
    w.finish();
    w.newline();
    w.newline();
  }
  bytes = w.bytes();
  return w.done();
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
  std::size_t bytes = 0;
  GreenRoot root = labels_and_references(static_cast<int>(state.range(0)), bytes);
  run_model(state, root, bytes);
}
BENCHMARK(BM_LabelsAndReferences)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_LargeDocument(benchmark::State& state) {
  std::size_t bytes = 0;
  GreenRoot root = large_document(static_cast<std::size_t>(state.range(0)), bytes);
  run_model(state, root, bytes);
}
BENCHMARK(BM_LargeDocument)->Arg(600 * 1024)->Unit(benchmark::kMicrosecond);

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
