// A generated bibliography of any size, the same for the same seed: string
// definitions, entries of the common types with braced, quoted and
// concatenated values, nested braces, comments, preambles and text between
// entries, as real .bib files have them.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace quorlix::test {

// Every choice draws from the one `rng_`, so the text depends on the seed and on the order of the
// calls. A second `bibliography` call on the same object continues the sequence and gives other
// text.
class BibGenerator {
 public:
  explicit BibGenerator(std::uint32_t seed) : rng_(seed) {}

  // `size` is a lower bound: pieces are appended whole until it is reached, so the result may run
  // over by part of the last one. The preamble and the string definitions are there even for size
  // 0.
  std::string bibliography(std::size_t size) {
    std::string out;
    out.reserve(size + 4096);
    out += "% Generated bibliography\n@preamble{ \"\\newcommand{\\noopsort}[1]{}\" }\n\n";
    // Defines j0 to j19 before any entry, so that each `journal = jN` picked in `entry` names a
    // defined string. The 20 here and the `pick(20)` there must agree.
    for (int i = 0; i < 20; ++i) {
      out += "@string{j" + std::to_string(i) + " = \"Journal of " + word() + " " + word() + "\"}\n";
    }
    out += "\n";
    std::size_t n = 0;
    while (out.size() < size) {
      // One piece in twenty on average is a comment, one is loose text and eighteen are entries.
      // Only entries advance `n`, so the key numbers have no gaps from other pieces.
      switch (pick(20)) {
        case 0: out += "@comment{ " + words(6) + " {" + word() + "} }\n\n"; break;
        case 1: out += "Text between entries: " + words(5) + "\n\n"; break;
        default: entry(out, n++); break;
      }
    }
    return out;
  }

 private:
  // Gives 0 to n - 1, both included. `n` must be at least 1, since 0 - 1 wraps to the largest
  // value.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string word() {
    // Braces balance within each word, and the quote of `{\"o}` sits inside braces, so a word can
    // stand in a braced or a quoted value without ending it. The last literal is split because
    // `\x9F` would otherwise take the `e` as another hex digit.
    static const char* const kWords[] = {
        "theory", "analysis", "typesetting", "fonts", "graphs", "parsing", "TeX", "systems",
        "M\xC3\xBCller", "caf\xC3\xA9", "algorithms", "design", "of", "and", "the", "a", "digital",
        "networks", "quantum", "learning", "{LaTeX}", "optimal", "{\\\"o}", "structures", ("Stra\xC3\x9F" "e")};
    return kWords[pick(sizeof kWords / sizeof *kWords)];
  }

  std::string words(std::size_t n) {
    std::string s = word();
    for (std::size_t i = 1; i < n; ++i) s += " " + word();
    return s;
  }

  std::string author() {
    static const char* const kNames[] = {"Knuth, Donald E.", "Lamport, Leslie", "Mittelbach, Frank",
                                         "Beeton, Barbara", "M{\\\"u}ller, J{\\\"o}rg",
                                         "Carlisle, David", "Goossens, Michel", "Fine, Jonathan"};
    // One to three names. The 8 is the length of `kNames` and must change with it.
    std::string s = kNames[pick(8)];
    for (std::size_t k = pick(3); k > 0; --k) s += " and " + std::string(kNames[pick(8)]);
    return s;
  }

  void entry(std::string& out, std::size_t n) {
    static const char* const kTypes[] = {"article", "book", "inproceedings", "misc", "techreport",
                                         "Article", "INCOLLECTION", "phdthesis"};
    bool parens = pick(25) == 0;
    out += "@";
    out += kTypes[pick(8)];
    out += parens ? "(" : "{";
    out += word_key(n) + ",\n";
    out += "  author    = {" + author() + "},\n";
    out += "  title     = {{" + words(2) + "} " + words(3 + pick(6)) + "},\n";
    if (pick(2)) {
      out += "  journal   = j" + std::to_string(pick(20)) + ",\n";
    } else {
      out += "  booktitle = \"Proceedings of the " + words(3) + "\",\n";
    }
    out += "  year      = " + std::to_string(1970 + pick(55)) + ",\n";
    if (pick(2)) out += "  month     = " + std::string(pick(2) ? "jan" : "aug # \"~1\"") + ",\n";
    out += "  pages     = \"" + std::to_string(pick(900)) + "--" + std::to_string(pick(900)) + "\",\n";
    if (pick(3) == 0) out += "  doi       = {10." + std::to_string(1000 + pick(9000)) + "/x." + std::to_string(n) + "},\n";
    if (pick(4) == 0) out += "  note      = {See {\\em also} {" + words(2) + " {" + word() + "}}},\n";
    out += parens ? ")\n\n" : "}\n\n";
  }

  // With n = 12 the repeat picks 0 to 11, say `Key:7`, which differs from `key:7` only in case.
  // The test of `n > 0` keeps `pick` from being called with 0.
  std::string word_key(std::size_t n) {
    // Now and then a key that an earlier entry used, in another case.
    if (n > 0 && pick(50) == 0) return "Key:" + std::to_string(pick(static_cast<std::size_t>(n)));
    return "key:" + std::to_string(n);
  }

  std::mt19937 rng_;
};

}  // namespace quorlix::test
