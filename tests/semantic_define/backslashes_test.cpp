// The block-wise backslash scan and the text clues built on it, against plain
// searches over every byte.
#include "semantic/define/backslashes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/define/document_signatures.h"
#include "semantic/parse_latex.h"
#include "signature/signature.h"
#include "support/texlive_cache.h"

namespace quorlix::semantic {
namespace {

// A linear congruential step modulo 2^64. The low bits of such a generator repeat after short
// periods, so the top 31 are returned, which matters because callers reduce the result with small
// moduli. A fixed seed replays the same texts, so a failing round can be reproduced.
std::uint64_t next(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return state >> 33;
}

// Fragments of real-looking packages: definers (also as prefixes of longer
// names), the markers, the built-in verbatim commands, and filler.
constexpr std::array<std::string_view, 34> kFragments{
    "\\",          "\\\\",       "def",         "\\def",       "\\edef",       "\\newcommand",
    "\\renewenvironment", "\\DeclareDocumentCommand", "\\NewDocumentEnvironment", "\\Declare",
    "\\catcode",   "12",         "1",           "2",           "\\@makeother", "\\@sanitize",
    "\\dospecials", "\\@make",   "\\verb",      "\\url",       "\\lstinline",  "\\path",
    "\\code",      "\\cod",      "\\begin{x}",  "{",           "}",            " ",
    "\n",          "%",          "abc",         "@",           "\\relax",      "\\p"};

// Joins 0 to 39 parts without separators, so neighbours form new cases: "\\" before "def" makes a
// definer, "1" before "2" makes "12", and "\\def" before "abc" makes a longer name.
std::string generated_text(std::uint64_t& state) {
  std::string text;
  const std::uint64_t parts = next(state) % 40;
  for (std::uint64_t i = 0; i < parts; ++i) {
    if (next(state) % 4 == 0) {
      // One part in four is a filler run of 0 to 69 bytes, which also shifts the later backslashes
      // to varying offsets.
      text.append(next(state) % 70, 'x');  // runs past whole blocks
    } else {
      text.append(kFragments[next(state) % kFragments.size()]);
    }
  }
  return text;
}

// A prefix test, so `\define` counts as `def`. For a backslash in the last byte, substr starts at
// the end and gives an empty view, which matches no name.
bool followed_by(std::string_view text, std::size_t backslash, std::string_view name) {
  return text.substr(backslash + 1).starts_with(name);
}

// Some backslash is followed by the name of a definition command.
bool plain_may_hold_definitions(std::string_view text) {
  static constexpr std::array<std::string_view, 18> kDefiners{
      "newcommand",         "renewcommand",         "providecommand",         "DeclareRobustCommand",
      "def",                "edef",                 "gdef",                   "xdef",
      "newenvironment",     "renewenvironment",     "NewDocumentCommand",     "RenewDocumentCommand",
      "ProvideDocumentCommand", "DeclareDocumentCommand", "NewDocumentEnvironment",
      "RenewDocumentEnvironment", "ProvideDocumentEnvironment", "DeclareDocumentEnvironment"};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Backslashes are not paired up: in `\\def` the second one is followed by `def` and counts,
    // although TeX would read a control symbol and then letters.
    if (text[i] != '\\') continue;
    for (std::string_view name : kDefiners) {
      if (followed_by(text, i, name)) return true;
    }
  }
  return false;
}

// A definer, and some backslash followed by a built-in verbatim command, a
// marker, or `catcode` where the text holds "12".
bool plain_text_clues(std::string_view text) {
  // The definer is required first, but the two finds may stand anywhere in the text and in either
  // order.
  if (!plain_may_hold_definitions(text)) return false;
  std::vector<std::string_view> names{"@makeother", "@sanitize", "dospecials"};
  // "12" may be anywhere, even far from the `\catcode` it enables.
  if (text.find("12") != std::string_view::npos) names.push_back("catcode");
  // Taken from the built-in table, so this reference search follows changes to that table.
  for (const auto& [name, signature] : signature::builtin_signatures().commands) {
    if (signature.verbatim) names.push_back(name);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    for (std::string_view name : names) {
      if (followed_by(text, i, name)) return true;
    }
  }
  return false;
}

std::vector<std::uint32_t> plain_backslashes(std::string_view text) {
  std::vector<std::uint32_t> at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') at.push_back(static_cast<std::uint32_t>(i));
  }
  return at;
}

TEST(Backslashes, EveryOneInOrderAndTheScanStopsWhenAsked) {
  std::uint64_t state = 20261228;
  for (int round = 0; round < 20000; ++round) {
    // At every alignment, and with a backslash as the last byte.
    const std::string buffer = "\\" + generated_text(state) + (round % 3 == 0 ? "\\" : "");
    // Dropping zero or one byte moves the start of the scanned text against the buffer; the buffer
    // holds at least one byte, so the offset stays in range.
    const std::string_view text = std::string_view(buffer).substr(next(state) % 2);
    const std::vector<std::uint32_t> expected = plain_backslashes(text);
    std::vector<std::uint32_t> found;
    define::for_each_backslash(text, [&](std::uint32_t at) { found.push_back(at); });
    ASSERT_EQ(found, expected) << text;
    // The index of the backslash at which the callback asks to stop; the test for empty avoids a
    // modulo by zero.
    const std::size_t stop = expected.empty() ? 0 : next(state) % expected.size();
    found.clear();
    const bool whole = define::for_each_backslash_while(text, [&](std::uint32_t at) {
      found.push_back(at);
      // With stop = 2 the calls return true, true, false, so three positions are recorded.
      return found.size() <= stop;
    });
    // The scan reports completion only if the callback never refused. Refusing at the very last
    // backslash still counts as stopped, so true is expected only when there are none.
    ASSERT_EQ(whole, expected.empty()) << text;
    // The minimum covers a text without backslashes, where stop + 1 is 1 but nothing was found.
    ASSERT_EQ(found, std::vector<std::uint32_t>(expected.begin(), expected.begin() +
                                                    static_cast<std::ptrdiff_t>(
                                                        std::min(expected.size(), stop + 1))))
        << text;
  }
}

TEST(Backslashes, TextCluesAgreeWithAPlainSearch) {
  std::uint64_t state = 77;
  int yes = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = generated_text(state);
    ASSERT_EQ(define::may_hold_definitions(text), plain_may_hold_definitions(text)) << text;
    const bool clues = text_may_hold_verbatim_definitions(text);
    ASSERT_EQ(clues, plain_text_clues(text)) << text;
    yes += clues;
  }
  // Both answers must be common among the 20000 texts; otherwise the agreement above could come
  // from a function that gives one constant result.
  EXPECT_GT(yes, 1000);
  EXPECT_LT(yes, 19000);
}

TEST(Backslashes, TextCluesAgreeWithAPlainSearchOnRealTexts) {
  const std::string root = test::texlive_root();
  std::error_code error;
  // The error_code overload reports a missing directory as false instead of throwing, so machines
  // without the sources skip the test.
  if (!std::filesystem::is_directory(root, error)) GTEST_SKIP() << "no TeX Live sources here";
  struct File {
    std::string path;
  };
  // The callback both fills in the entry and decides by extension whether it is kept.
  const std::vector<File> files =
      test::collect_files<File>({root}, [](const std::filesystem::path& path, File& file) {
        const std::string ext = path.extension().string();
        file.path = path.string();
        return ext == ".sty" || ext == ".cls" || ext == ".tex" || ext == ".dtx";
      });
  std::string text;
  // Takes every 37th file (0, 37, 74, ...), a fixed sample that bounds the cost of the
  // byte-by-byte reference search.
  for (std::size_t i = 0; i < files.size(); i += 37) {
    if (!test::read_source_file(files[i].path, false, text)) continue;
    ASSERT_EQ(define::may_hold_definitions(text), plain_may_hold_definitions(text)) << files[i].path;
    ASSERT_EQ(text_may_hold_verbatim_definitions(text), plain_text_clues(text)) << files[i].path;
  }
}

}  // namespace
}  // namespace quorlix::semantic
