// Parsing throughput on mathematics: a generated 1 MB document that is mostly
// inline and display math, equation and alignment environments, scripts,
// fractions, matrices and \left/\right pairs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parser/parse_pass.h"
#include "quorlix.h"
#include "support/utf16.h"

namespace {

// A small deterministic generator (xorshift), so that every run parses the
// same text.
struct MathWriter {
  // Must not be zero: xorshift maps zero to zero, and every draw would then be the same.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::string out;

  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // N comes from the array itself, so a list can gain or lose entries without a bound to update
  // here.
  template <std::size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[next() % N];
  }

  void atom() {
    static const char* const kAtoms[] = {"x", "y", "z", "a_i", "b_{ij}", "\\alpha", "\\beta",
                                         "\\lambda_k", "n", "2", "\\pi", "f(x)", "e^{x}",
                                         "\\sum_{k=1}^{n} k", "\\int_0^1 t\\,dt"};
    out += pick(kAtoms);
  }
  void term() {
    // Values 4 and 5 both reach the default, so about one term in three is a plain atom. Each case
    // closes what it opens, which keeps the braces and the \left and \right pairs balanced.
    switch (next() % 6) {
      case 0:
        out += "\\frac{";
        atom();
        out += "}{";
        atom();
        out += "}";
        break;
      case 1:
        out += "\\left(";
        atom();
        out += " + ";
        atom();
        out += "\\right)^{2}";
        break;
      case 2:
        out += "\\sqrt[3]{";
        atom();
        out += "}";
        break;
      case 3:
        atom();
        out += "^{";
        atom();
        out += "}_{";
        atom();
        out += "}";
        break;
      default:
        atom();
    }
  }
  void expression() {
    static const char* const kOps[] = {" + ", " - ", " = ", " \\leq ", " < ", "+", "=",
                                       " \\cdot ", " \\times "};
    int n = 2 + static_cast<int>(next() % 5);
    for (int i = 0; i < n; ++i) {
      // An operator goes before each term but the first, so the 2 to 6 terms are joined by 1 to 5
      // operators.
      if (i > 0) out += pick(kOps);
      term();
    }
  }
  void paragraph() {
    static const char* const kWords[] = {"Let", "then", "we", "have", "for", "all", "where",
                                         "so", "that", "holds", "and", "hence"};
    int n = 6 + static_cast<int>(next() % 8);
    for (int i = 0; i < n; ++i) {
      out += pick(kWords);
      out += ' ';
      if (next() % 3 == 0) {
        out += '$';
        expression();
        out += "$ ";
      }
    }
    out += "\n\n";
  }
  void display() {
    switch (next() % 5) {
      case 0:
        out += "\\begin{equation}\n  ";
        expression();
        out += "\n\\end{equation}\n\n";
        break;
      case 1:
        out += "\\begin{align}\n";
        for (int r = 0; r < 3; ++r) {
          out += "  ";
          term();
          out += " &= ";
          expression();
          // The row break only separates rows, so the last one, r = 2, gets a bare newline.
          out += r < 2 ? " \\\\\n" : "\n";
        }
        out += "\\end{align}\n\n";
        break;
      case 2:
        out += "\\[\n  \\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix} ";
        expression();
        out += "\n\\]\n\n";
        break;
      case 3:
        out += "$$ ";
        expression();
        out += " $$\n\n";
        break;
      default:
        out += "\\(";
        expression();
        out += "\\) ";
        paragraph();
    }
  }
  // Overwrites out, so a second call would start a new document but go on with the random
  // sequence. The size is checked only after a whole paragraph and display, so the text can pass
  // the target but no formula is cut short.
  std::string document(std::size_t bytes) {
    out = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n\n";
    while (out.size() < bytes) {
      paragraph();
      display();
    }
    out += "\\end{document}\n";
    return out;
  }
};

// Built on the first call and then shared. Both benchmarks fetch it before their loops, so
// generating the text is not timed and they parse the same bytes.
const std::string& math_document() {
  static const std::string text = MathWriter{}.document(1 << 20);
  return text;
}

void parse_pass_math(benchmark::State& state) {
  const std::string& text = math_document();
  quorlix::parser::VerbatimDefinitions none;
  for (auto _ : state) {
    quorlix::ParsedDocument doc = quorlix::parser::parse_pass(text, none, false, false);
    // doc goes out of scope at the end of each pass, so the time to destroy it counts as well.
    benchmark::DoNotOptimize(doc.root.node());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Converts the text once before the loop, so only the parse and the release of the tree are timed.
void parse_utf16_math(benchmark::State& state) {
  const std::string& text = math_document();
  std::vector<std::uint16_t> units = quorlix::test::to_utf16(text);
  for (auto _ : state) {
    QuorlixTree* tree = nullptr;
    if (quorlix_parse_utf16(units.data(), units.size(), &tree) != QUORLIX_OK) {
      // SkipWithError does not leave the loop by itself, so the break is needed.
      state.SkipWithError("parse failed");
      break;
    }
    quorlix_tree_free(tree);
  }
  // Counted in UTF-8 bytes, not UTF-16 units, so the rate compares directly with that of
  // parse_pass_math.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(parse_pass_math)->Name("parse_pass/math_1MB")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_utf16_math)->Name("parse_utf16/math_1MB")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
