// The library's parse road against the reference road of tests/support:
// every tree, error, pass count, node record and diagnostic must be equal,
// over generated, hostile, randomly assembled and real texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/hostile_inputs.h"
#include "support/texlive_cache.h"
#include "support/latex_generator.h"
#include "support/road_compare.h"
#include "support/utf16.h"

namespace quorlix {
namespace {

namespace fs = std::filesystem;

// Both drivers with every combination of lexer options, and the C road.
void expect_same_roads(const std::string& text) {
  for (int options = 0; options < 4; ++options) {
    const std::string diff = test::compare_parses(text, (options & 1) != 0, (options & 2) != 0);
    ASSERT_EQ(diff, "") << "options " << options;
  }
  const std::vector<std::uint16_t> units = test::to_utf16(text);
  ASSERT_EQ(test::compare_utf16(units.data(), units.size()), "");
}

TEST(RoadDifferential, GeneratedDocuments) {
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    const std::string text = test::LatexGenerator(seed).document(seed < 20 ? 4096 * seed : 300'000);
    SCOPED_TRACE(seed);
    expect_same_roads(text);
  }
}

TEST(RoadDifferential, HostileInputs) {
  for (const test::Hostile& h : test::kHostileInputs) {
    SCOPED_TRACE(h.name);
    expect_same_roads(h.make(h.scales ? 12'000 : 0));
  }
}

// Pieces that reach every part of the grammar and the lexer, definitions
// that make a second pass, and characters of one to four bytes.
const std::vector<std::string_view> kPieces = {
    "a", "word ", " ", "\t", "\n", "\n\n", "\r\n", "%c\n", "% x\n", "\\section", "\\section*",
    "{", "}", "[", "]", "$", "$$", "\\(", "\\)", "\\[", "\\]", "\\left(", "\\right)", "\\left.",
    "^", "_", "x^2", "a_{i}", "&", "#1", "~", "\\\\", "\\\\[2pt]", "\\item", "\\begin{itemize}",
    "\\end{itemize}", "\\begin{align}", "\\end{align}", "\\begin{verbatim}x\n", "\\end{verbatim}",
    "\\begin{x}", "\\end{y}", "\\begin{document}", "\\end{document}", "\\verb|a{|", "\\verb*!x!",
    "\\path{a%b}", "\\url{x}", "\\lstinline|q|", "\\begin{lstlisting}[language=C]\n",
    "\\end{lstlisting}", "\\makeatletter", "\\makeatother", "\\@foo", "\\ExplSyntaxOn",
    "\\ExplSyntaxOff", "\\foo_bar:n", "\\MakeShortVerb{\\|}", "|v|", "\\DeleteShortVerb\\|",
    "%    \\begin{macrocode}\n", "%    \\end{macrocode}\n", "%<*driver>", "^^A note", "% doc\n",
    "\\newcommand{\\path}[1]{#1}", "\\def\\url#1{#1}",
    "\\newcommand{\\name}[1]{\\begingroup\\catcode`\\%=12 \\relax}", "\\name{x}{y%z}",
    "\\NewDocumentEnvironment{code}{o}{\\@sanitize}{}", "\\begin{code}[a]x%y\n",
    "\\end{code}", "\\newenvironment{box}{}{}", "\\newcommand{\\foo}{bar}", "\\label{a}",
    "\\ref{a}", "\\cite{k}", "\\frac{a}{b}", "\\sqrt[3]{x}", "a+b=c", "\\alpha", "\\\\*",
    "\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9D\x84\x9E", "\\\xC3\xA9"};

TEST(RoadDifferential, AssembledTexts) {
  std::mt19937 rng(20261227);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (std::size_t n = rng() % (i < 2800 ? 60 : 2000); n > 0; --n) {
      text += kPieces[rng() % kPieces.size()];
    }
    SCOPED_TRACE(text);
    expect_same_roads(text);
  }
}

// Texts large enough that the handle gets its tree with the parse, written
// in the walk that writes the records: one with characters of one to four
// bytes among the pieces, one of ASCII only.
TEST(RoadDifferential, LargeAssembledTexts) {
  std::mt19937 rng(20261228);
  for (const bool ascii_only : {false, true}) {
    std::string text;
    while (text.size() < 600'000) {
      const std::string_view piece = kPieces[rng() % kPieces.size()];
      if (ascii_only && std::any_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) != 0; })) {
        continue;
      }
      text += piece;
    }
    SCOPED_TRACE(ascii_only);
    expect_same_roads(text);
  }
}

// A sample of the TeX Live sources that the real-document check reads, with
// the lexer options of each file's kind; skipped where they are absent.
TEST(RoadDifferential, RealDocumentSample) {
  const fs::path root = test::texlive_root();
  std::error_code error;
  if (root.empty() || !fs::is_directory(root, error)) GTEST_SKIP() << "no TeX Live sources here";
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string ext = it->path().extension().string();
    if (ext == ".tex" || ext == ".sty" || ext == ".cls" || ext == ".dtx" || ext == ".ltx") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t compared = 0;
  for (std::size_t i = 0; i < files.size(); i += 37) {
    std::string text;
    if (!test::read_source_file(files[i].string(), false, text)) continue;
    if (base::find_invalid_utf8(text) != std::string::npos) continue;
    SCOPED_TRACE(files[i].string());
    const std::string ext = files[i].extension().string();
    const bool at_letter = ext == ".sty" || ext == ".cls";
    const bool dtx = ext == ".dtx";
    ASSERT_EQ(test::compare_parses(text, at_letter, dtx), "");
    if (at_letter || dtx) {
      ASSERT_EQ(test::compare_parses(text, false, false), "");
    }
    const std::vector<std::uint16_t> units = test::to_utf16(text);
    ASSERT_EQ(test::compare_utf16(units.data(), units.size()), "");
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace quorlix
