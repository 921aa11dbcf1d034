// Rules that hold for every text: the tree's text is the input, the tokens
// tile it, every node's range covers its children exactly, errors lie inside
// the text; over random texts, broken bytes and the real bibliographies when
// they are at hand. Deep and long texts parse, walk and are released on an
// ordinary thread stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bib/grammar.h"
#include "bib/semantic.h"
#include "bib/tree_builder.h"
#include "bib_generator.h"
#include "bib_support.h"
#include "support/hostile_inputs.h"
#include "support/texlive_cache.h"
#include "support/stack.h"

namespace quorlix::test {
namespace {

const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p{
      "@", "@", "@article", "@string", "@STRING", "@preamble", "@comment", "@Comment", "{", "{", "}", "}",
      "(", ")", ",", ",", "=", "#", "\"", "key", "Key", "title", "jan", "2020", "007", " ", "  ", "\t",
      "\n", "\r\n", "\r", "% c", "M\xC3\xBCller", "\xC4\xB0", "\xFF", "\xC3", "x=y", "a # b", "{x}"};
  return p;
}

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) out += pieces()[pick(rng)];
  return out;
}

void check_text(const std::string& text) {
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  ASSERT_EQ(check_bib_document(text, doc), "") << testing::PrintToString(text);
  base::TreeView view(doc.root);
  bib::semantic::Model model = bib::semantic::bib_semantic_model(view.root());
  EXPECT_EQ(check_bib_model(text, model), "") << testing::PrintToString(text);
  // A second parse gives the same model: nothing hangs on hash order.
  bib::ParsedBibDocument again = bib::parse_bib(text);
  base::TreeView again_view(again.root);
  EXPECT_TRUE(bib::semantic::bib_model_equal(model, bib::semantic::bib_semantic_model(again_view.root())));
}

TEST(BibProperty, RandomTexts) {
  std::mt19937 rng(20261227);
  for (int i = 0; i < 3000; ++i) check_text(random_text(rng, 40));
}

// parse_bib cuts its tokens as it goes and builds the tree directly; the
// grammar's steps over the lexer's list, replayed as events, must give the
// same tree and the same errors for every text.
void check_roads_agree(const std::string& text) {
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  base::Vec<bib::BibToken> tokens = bib::lex_bib(text);
  bib::BibParserState state(text, tokens);
  bib::bib_entries(state);
  base::GreenRoot replayed = bib::build_bib_tree(text, tokens, state.events);
  ASSERT_EQ(render_bib(replayed), render_bib(doc.root)) << testing::PrintToString(text);
  // The replayed tree does not mark the nodes that hold only tokens, so the
  // model walks all of it: the marks must not change the model.
  base::TreeView view(doc.root);
  base::TreeView replayed_view(replayed);
  EXPECT_TRUE(bib::semantic::bib_model_equal(bib::semantic::bib_semantic_model(view.root()),
                                             bib::semantic::bib_semantic_model(replayed_view.root())))
      << testing::PrintToString(text);
  ASSERT_EQ(state.errors.size(), doc.errors.size()) << testing::PrintToString(text);
  for (std::size_t i = 0; i < doc.errors.size(); ++i) {
    ASSERT_EQ(std::string_view(doc.errors[i].message), state.errors[i].message);
    ASSERT_EQ(doc.errors[i].start, state.errors[i].start);
    ASSERT_EQ(doc.errors[i].end, state.errors[i].end);
  }
}

TEST(BibProperty, ScanningAgreesWithTheTokenList) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) check_roads_agree(random_text(rng, 40));
  // Generated bibliographies cut off anywhere end inside every construct.
  const std::string full = BibGenerator(3).bibliography(6000);
  std::uniform_int_distribution<std::size_t> cut(0, full.size());
  for (int i = 0; i < 200; ++i) check_roads_agree(full.substr(0, cut(rng)));
}

// The forms of `=` and of `,` between fields that the parser writes
// without scanning, beside the near forms that it must not take for them:
// blanks or none, line ends of each kind, and the text ending anywhere.
TEST(BibProperty, SeparatorFormsAgreeWithTheTokenList) {
  const char* const heads[] = {"@a{k,\n  t", "@a{k,t", "@a(k,\r\n\tt"};
  const char* const equals[] = {" = ", "=", " =", "= ", "  =\t ", " = \n", "=\r\n", " \n= ", "\t=", " ", ""};
  const char* const values[] = {"{v}", "v", "\"v\"", "1", ""};
  const char* const commas[] = {",\n  ", ",\n", ", \n\t", ",\r\n  ", ",\r", ",\n\n  ", ",\n  \n", ",", ", ", ""};
  const char* const tails[] = {"u = w}", "}", ")", "@b{", ""};
  for (const char* head : heads)
    for (const char* eq : equals)
      for (const char* value : values)
        for (const char* comma : commas)
          for (const char* tail : tails) {
            const std::string text = std::string(head) + eq + value + comma + tail;
            check_roads_agree(text);
            check_text(text);
          }
}

// The builder shares words, one-word nodes and small nodes through caches
// that keep one element per slot. Thousands of distinct names and values,
// repeated out of order, push one another out; every token must still hold
// the text at its own place, and equal texts must parse alike wherever the
// cache stands.
TEST(BibProperty, SharingKeepsEveryTokensText) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> pick(0, 4999);
  std::uniform_int_distribution<int> width(0, 20);
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "@misc{k" + std::to_string(i) + ",\n";
    for (int f = 0; f < 4; ++f) {
      const int n = pick(rng);
      // Names of 1 to 20 bytes, so some are too long to be shared.
      std::string name = "f" + std::to_string(n) + std::string(static_cast<std::size_t>(width(rng)) % 12, 'x');
      text += std::string(static_cast<std::size_t>(width(rng)), ' ') + name + " = " +
              (f % 2 == 0 ? "w" + std::to_string(pick(rng)) : "{" + std::to_string(pick(rng)) + "}") + ",\n";
    }
    text += "}\n";
  }
  bib::ParsedBibDocument doc = bib::parse_bib(text);
  EXPECT_EQ(check_bib_document(text, doc), "");
  EXPECT_TRUE(doc.errors.empty());
  check_roads_agree(text);
}

TEST(BibProperty, RandomBytes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 64);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += static_cast<char>(byte(rng));
    check_text(text);
  }
}


TEST(BibProperty, RealBibliographies) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(texlive_root(), ec)) GTEST_SKIP() << "no TeX Live cache (tools/fetch_texlive.sh)";
  std::vector<std::string> paths;
  for (fs::recursive_directory_iterator it(texlive_root(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && !it->is_symlink() && it->path().extension() == ".bib") {
      paths.push_back(it->path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  // A few megabytes are enough here; the real-document check reads them all.
  std::size_t bytes = 0;
  for (const std::string& path : paths) {
    if (bytes > (4u << 20)) break;
    std::string text;
    if (!test::read_source_file(path, false, text)) continue;
    SCOPED_TRACE(path);
    check_text(text);
    bytes += text.size();
  }
  if (paths.empty()) GTEST_SKIP() << "no .bib file in the TeX Live cache";
}

using quorlix::test::run_with_stack;

TEST(BibProperty, DeepAndLongTextsOnAnEightMiBStack) {
  const std::size_t depth = 100000;
  struct Case {
    const char* name;
    std::string text;
    std::size_t errors;
  };
  const Case cases[] = {
      {"nested braces", "@misc{k, a = " + nested(depth, "{", "x", "}") + "}", 0},
      // One error per group cut off, then the entry.
      {"unclosed nested braces", "@misc{k, a = " + nested(depth, "{", "x", ""), depth + 1},
      {"nested braces in a comment", "@comment{" + nested(depth, "{", "", "}") + "}", 0},
      {"a megabyte of @", std::string(1u << 20, '@'), 1u << 20},
      {"many fields", repeat("@misc{k", ", a = b", 1u << 20, "}"), 0},
      {"many concatenations", repeat("@misc{k, a = b", " # c", 1u << 20, "}"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_with_stack(8u << 20, [&] {
      bib::ParsedBibDocument doc = bib::parse_bib(c.text);
      EXPECT_EQ(check_bib_document(c.text, doc), "");
      EXPECT_EQ(doc.errors.size(), c.errors);
      base::TreeView view(doc.root);
      std::size_t nodes = 0;
      base::for_each_node_preorder(view.root(), [&](base::SyntaxNode) { ++nodes; });
      EXPECT_GT(nodes, 0u);
      bib::semantic::Model model = bib::semantic::bib_semantic_model(view.root());
      EXPECT_LE(model.entries.size(), 1u);
    });
  }
}

}  // namespace
}  // namespace quorlix::test
