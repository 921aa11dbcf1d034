// The built-in signature tables as loaded from the library's own data, and the
// loaders' fatal reports on damaged copies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "signature/embedded_data.h"
#include "signature/signature_file.h"

namespace quorlix::signature {
namespace {

// "opt, req/prose": bare kinds, or req/opt with a content.
base::Vec<ArgSpec> args_of(std::string_view list) {
  // Splits on commas, so `opt, req/prose` gives a bracketed spec with the default content and then
  // a required one with Prose. The specs keep the order of the list, since signatures compare
  // their arguments by position.
  base::Vec<ArgSpec> out;
  std::istringstream in{std::string(list)};
  std::string item;
  while (std::getline(in, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    // Skipping empty items lets a trailing comma pass. `none` is the readable way for a row to say
    // that the command takes no arguments.
    if (item.empty() || item == "none") continue;
    ArgSpec arg;
    // Only the prefix decides the kind: an item that does not start with `req` becomes bracketed,
    // so exactly one of the two fields is set.
    arg.required = item.starts_with("req");
    arg.bracketed = !arg.required;
    // The content suffix is independent of the kind. Without one the content stays at its default,
    // which the cwl test below pins as Opaque.
    if (item.ends_with("/prose")) arg.content = ArgContent::Prose;
    if (item.ends_with("/tokenList")) arg.content = ArgContent::TokenList;
    out.push_back(arg);
  }
  return out;
}

std::vector<std::string> names_of(std::string_view list) {
  // Extraction splits on runs of whitespace. Rows that continue over two string literals therefore
  // need the space before the first closing quote: without it `autocite` and `footcite` would join
  // into one name.
  std::vector<std::string> out;
  std::istringstream in{std::string(list)};
  std::string name;
  while (in >> name) out.push_back(name);
  return out;
}

// One row stands for all the commands that share a signature; the test expands `names` and looks
// up each one separately.
struct CommandRow {
  const char* names;
  const char* args;
  const char* flags;  // inline, verbatim, delimited, rule
};

// The rows of the hand-curated table, as the table's documentation gives them.
const CommandRow kCommands[] = {
    {"frac DeclareOption href newglossaryentry", "req, req", ""},
    {"sqrt includegraphics usepackage documentclass loadglsentries", "opt, req", ""},
    {"textbf textit textrm emph underline thanks", "req/prose", "inline"},
    {"texttt ExecuteOptions label DocInput DescribeMacro DescribeEnv StopEventually", "req", ""},
    {"footnote footnotetext", "opt, req/prose", "inline"},
    {"caption title author date", "opt, req/prose", ""},
    {"NeedsTeXFormat ProvidesPackage ProvidesClass ProvidesFile", "req, opt", ""},
    {"ProvidesExplPackage ProvidesExplClass ProvidesExplFile", "req, req, req, req", ""},
    {"ProcessOptions", "none", ""},
    {"newcommand renewcommand", "req, opt, req", ""},
    {"ref eqref cref Cref autoref nameref pageref vref Vref labelcref", "req", "inline"},
    {"crefrange Crefrange", "req, req", "inline"},
    {"longnewglossaryentry multicolumn", "req, req, req", ""},
    {"newacronym newabbreviation", "opt, req, req, req", ""},
    {"cite", "opt, req/tokenList", "inline"},
    {"nocite", "req/tokenList", ""},
    {"citep citet citealp citealt citeauthor citeyear citeyearpar parencite textcite autocite "
     "footcite smartcite",
     "opt, opt, req/tokenList", "inline"},
    {"verb verb* url", "none", "verbatim delimited"},
    {"lstinline", "opt", "verbatim delimited"},
    {"mintinline", "opt, req", "verbatim delimited"},
    {"path code", "none", "verbatim"},
    {"hline hdashline morecmidrules", "none", "rule"},
    {"toprule midrule bottomrule addlinespace", "opt", "rule"},
    {"cmidrule", "opt, req", "rule"},
    {"cline", "req", "rule"},
    {"specialrule", "req, req, req", "rule"},
};

// `prose_body` and `block` are expected values in their own right and are not derived from
// `flags`. The `math` row, for instance, has no `block` word and still expects `block` to be true.
struct EnvironmentRow {
  const char* names;
  const char* args;
  const char* flags;  // as in the file: noIndent list block float theorem align ...
  bool prose_body;
  bool block;
};

const EnvironmentRow kEnvironments[] = {
    {"document appendix", "none", "noIndent", true, true},
    {"itemize enumerate description", "none", "list", true, true},
    {"figure figure* table table*", "none", "block float", true, true},
    {"center flushleft flushright quote quotation verse abstract titlepage frame tikzpicture",
     "none", "block", true, true},
    {"theorem lemma proof corollary proposition definition remark example", "none",
     "block theorem", true, true},
    {"tabular array", "opt, req", "align block", true, true},
    {"tabular*", "req, opt, req", "align block", true, true},
    {"minipage", "opt, req", "block", true, true},
    {"multicols thebibliography environment", "req", "block", true, true},
    {"verbatim verbatim* alltt oldcomments Code CodeInput CodeOutput Sinput Soutput Scode", "none",
     "verbatimBody block", false, true},
    {"Verbatim Verbatim* lstlisting", "opt", "verbatimBody block", false, true},
    {"minted", "opt, req", "verbatimBody block", false, true},
    {"macro function variable", "req", "verbatimArg block", true, true},
    {"macrocode macrocode*", "none", "code block", false, true},
    {"math displaymath equation equation* gather gather* multline multline*", "none", "math", false,
     true},
    {"align align* alignat alignat* flalign flalign* eqnarray eqnarray* aligned alignedat split "
     "cases dcases matrix pmatrix bmatrix Bmatrix vmatrix Vmatrix smallmatrix",
     "none", "math align", false, true},
};

// A word has to match in full, so `verbatim` is not found in `verbatimBody block`, and
// `verbatimBody` and `verbatimArg` stay distinct.
bool has_flag(std::string_view flags, std::string_view flag) {
  for (const std::string& f : names_of(flags)) {
    if (f == flag) return true;
  }
  return false;
}

TEST(BuiltinSignatures, EveryCommandRow) {
  const SignatureDb& db = builtin_signatures();
  std::size_t rows = 0;
  const char* sections[] = {"part",      "chapter",   "section",     "subsection",
                            "subsubsection", "paragraph", "subparagraph"};
  // The index doubles as the expected `sectioning` value: `part` is 0, `section` is 2 and
  // `subparagraph` is 6. Reordering the array would change the expected levels.
  for (std::uint8_t level = 0; level < 7; ++level) {
    const CommandSignature* s = command_signature(db, sections[level]);
    // ASSERT leaves the test at once, which protects the dereference below; the streamed name
    // tells which entry is absent.
    ASSERT_NE(s, nullptr) << sections[level];
    CommandSignature expected;
    expected.args = args_of("opt, req/prose");
    expected.sectioning = level;
    EXPECT_EQ(*s, expected) << sections[level];
    ++rows;
  }
  for (const CommandRow& row : kCommands) {
    for (const std::string& name : names_of(row.names)) {
      const CommandSignature* s = command_signature(db, name);
      ASSERT_NE(s, nullptr) << name;
      // Starting from a default signature means that fields no column mentions, such as
      // `sectioning` for these rows, are expected at their defaults.
      CommandSignature expected;
      expected.args = args_of(row.args);
      expected.inline_ = has_flag(row.flags, "inline");
      expected.verbatim = has_flag(row.flags, "verbatim");
      expected.verbatim_delimited = has_flag(row.flags, "delimited");
      expected.rule = has_flag(row.flags, "rule");
      EXPECT_EQ(*s, expected) << name;
      ++rows;
    }
  }
  // The 7 sectioning commands and the 85 names in the rows make 92. Every name was found above and
  // none is repeated, so an equal table size means the table holds nothing beyond the rows. A new
  // command needs a row and a change to both numbers.
  EXPECT_EQ(rows, 92u);
  EXPECT_EQ(db.commands.size(), 92u);
  EXPECT_TRUE(db.command_sources.empty());
}

TEST(BuiltinSignatures, EveryEnvironmentRow) {
  const SignatureDb& db = builtin_signatures();
  std::size_t rows = 0;
  for (const EnvironmentRow& row : kEnvironments) {
    for (const std::string& name : names_of(row.names)) {
      const EnvironmentSignature* s = environment_signature(db, name);
      ASSERT_NE(s, nullptr) << name;
      EnvironmentSignature expected;
      expected.args = args_of(row.args);
      expected.verbatim_body = has_flag(row.flags, "verbatimBody");
      expected.verbatim_arg = has_flag(row.flags, "verbatimArg");
      expected.math = has_flag(row.flags, "math");
      expected.code = has_flag(row.flags, "code");
      expected.align = has_flag(row.flags, "align");
      expected.no_indent = has_flag(row.flags, "noIndent");
      expected.list = has_flag(row.flags, "list");
      // `outline` holds a single value, so float and theorem exclude each other; a row with
      // neither word expects the default.
      if (has_flag(row.flags, "float")) expected.outline = Outline::Float;
      if (has_flag(row.flags, "theorem")) expected.outline = Outline::Theorem;
      expected.prose_body = row.prose_body;
      expected.block = row.block;
      EXPECT_EQ(*s, expected) << name;
      ++rows;
    }
  }
  // Works like the command count: the rows hold 81 distinct names, all found, so a table of 81
  // entries has no extra ones.
  EXPECT_EQ(rows, 81u);
  EXPECT_EQ(db.environments.size(), 81u);
  EXPECT_TRUE(db.environment_sources.empty());
}

TEST(BuiltinSignatures, WhatTheLexerAndGrammarRelyOn) {
  const SignatureDb& db = builtin_signatures();
  // The star is part of the key, so `verb*` needs an entry of its own and is not reached through
  // `verb`.
  const CommandSignature* verb_star = command_signature(db, "verb*");
  ASSERT_NE(verb_star, nullptr);
  EXPECT_TRUE(verb_star->verbatim && verb_star->verbatim_delimited && verb_star->args.empty());
  const CommandSignature* path = command_signature(db, "path");
  ASSERT_NE(path, nullptr);
  // `verbatim` without `verbatim_delimited` is a valid combination, so code that reads these flags
  // must not infer one from the other.
  EXPECT_TRUE(path->verbatim);
  EXPECT_FALSE(path->verbatim_delimited);
  const EnvironmentSignature* minted = environment_signature(db, "minted");
  ASSERT_NE(minted, nullptr);
  EXPECT_TRUE(minted->verbatim_body);
  EXPECT_EQ(minted->args, args_of("opt, req"));
  const EnvironmentSignature* cases = environment_signature(db, "cases");
  ASSERT_NE(cases, nullptr);
  EXPECT_TRUE(cases->math && cases->align);
  // Holds for the whole curated table, whereas the cwl table below expects `block` to be false for
  // all its environments.
  for (const auto& [name, env] : db.environments) EXPECT_TRUE(env.block) << name.view();
  // Names are exact: `Verbatim` and `verbatim` differ, `Section` is unknown.
  EXPECT_NE(*environment_signature(db, "Verbatim"), *environment_signature(db, "verbatim"));
  EXPECT_EQ(command_signature(db, "Section"), nullptr);
  // The same table on every access.
  EXPECT_EQ(&builtin_signatures(), &db);
}

TEST(CwlSignatures, FormOfTheGeneratedTable) {
  const SignatureDb& db = cwl_signatures();
  EXPECT_EQ(db.commands.size(), 10699u);
  EXPECT_EQ(db.environments.size(), 256u);
  EXPECT_TRUE(db.command_sources.empty() && db.environment_sources.empty());

  // Slot n counts the commands with n arguments, from 0 to 10.
  std::size_t by_count[11] = {};
  std::size_t opt = 0;
  std::size_t arguments = 0;
  // Used by both loops below, so `opt` and `arguments` add up over commands and environments
  // together. It also checks that no argument has a content kind and that exactly one of
  // `required` and `bracketed` is set.
  auto bare = [&](const base::Vec<ArgSpec>& args) {
    for (const ArgSpec& a : args) {
      EXPECT_EQ(a.content, ArgContent::Opaque);
      EXPECT_NE(a.required, a.bracketed);
      opt += a.bracketed;
      ++arguments;
    }
  };
  for (const auto& [name, s] : db.commands) {
    ASSERT_FALSE(name.empty());
    for (char c : name.view()) {
      // The cast is needed because std::isalpha is undefined for negative values, which a plain
      // char can hold. Unlike environments, commands here may not carry a star.
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << name.view();
    }
    // Has to be an ASSERT and come before the increment: an eleventh argument would index past the
    // end of `by_count`.
    ASSERT_LE(s.args.size(), 10u) << name.view();
    ++by_count[s.args.size()];
    bare(s.args);
    // With the arguments cleared, one comparison against a default signature finds a stray flag
    // without naming each field.
    CommandSignature flags_only = s;
    flags_only.args.clear();
    EXPECT_EQ(flags_only, CommandSignature{}) << name.view();
  }
  // These add up to the 10699 commands. Weighted by slot, 2489*1 + 1011*2 + 412*3 and so on up to
  // 2*10, they give 6751, the commands' share of the argument total below.
  const std::size_t expected_by_count[11] = {6572, 2489, 1011, 412, 140, 44, 14, 5, 5, 5, 2};
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(by_count[i], expected_by_count[i]) << i << " arguments";

  std::size_t starred = 0;
  std::size_t env_by_count[4] = {};
  for (const auto& [name, s] : db.environments) {
    std::string_view n = name.view();
    // One trailing star is removed before the letter check, so `tabular*` is checked as `tabular`.
    // A name that is only a star becomes empty and fails.
    if (n.ends_with('*')) {
      ++starred;
      n.remove_suffix(1);
    }
    ASSERT_FALSE(n.empty());
    for (char c : n) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << name.view();
    ASSERT_LE(s.args.size(), 3u) << name.view();
    ++env_by_count[s.args.size()];
    bare(s.args);
    EXPECT_TRUE(s.prose_body) << name.view();
    EXPECT_FALSE(s.block) << name.view();
    EnvironmentSignature flags_only = s;
    flags_only.args.clear();
    // Already checked to be true above, so it is reset here; otherwise no entry could equal the
    // default signature.
    flags_only.prose_body = false;
    EXPECT_EQ(flags_only, EnvironmentSignature{}) << name.view();
  }
  // The counts of the file as generated.
  EXPECT_EQ(starred, 40u);
  // 193 + 56 + 6 + 1 gives the 256 environments, and 56*1 + 6*2 + 1*3 gives their 71 arguments.
  const std::size_t expected_env_by_count[4] = {193, 56, 6, 1};
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(env_by_count[i], expected_env_by_count[i]) << i;
  EXPECT_EQ(arguments, 6751u + 71u);
  // 58 of the 6822 arguments are bracketed; the others are required, as each spec is exactly one
  // of the two.
  EXPECT_EQ(opt, 58u);

  // Telling rows: the names matter, the arguments differ from the curated table.
  EXPECT_EQ(command_signature(db, "frac")->args, args_of("req, req"));
  // The curated table gives `cite` an optional argument and a token list, so this line would fail
  // if the two tables were mixed up.
  EXPECT_EQ(command_signature(db, "cite")->args, args_of("req"));
  EXPECT_EQ(command_signature(db, "multicolumn")->args, args_of("req, req, req"));
  EXPECT_EQ(environment_signature(db, "tabular")->args, args_of("req"));
  EXPECT_EQ(environment_signature(db, "tabular*")->args, args_of("req, req"));
  EXPECT_NE(command_signature(db, "A"), nullptr);  // the first name in byte order
  EXPECT_NE(environment_signature(db, "BVerbatim"), nullptr);
  EXPECT_EQ(&cwl_signatures(), &db);
}

TEST(BuiltinSignatures, FirstAccessFromManyThreadsBuildsOneTable) {
  // Run in a freshly started child so that the tables are still unbuilt
  // when the threads start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the child's result: 0 for one complete table of each kind, 1 for
  // differing addresses, 2 for a wrong size. std::_Exit ends the child on the spot, without static
  // destructors.
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        const SignatureDb* builtin[kThreads] = {};
        const SignatureDb* cwl[kThreads] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
          // Each thread reports in and spins until all eight have started, so the first calls come
          // as close together as possible. `i` is captured by value because the loop goes on
          // changing it, and each thread writes only its own slots, so no lock is needed.
          threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            builtin[i] = &builtin_signatures();
            cwl[i] = &cwl_signatures();
          });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kThreads; ++i) {
          // Reading the slots without atomics is fine here because the joins above order the
          // threads' writes before these reads.
          if (builtin[i] != builtin[0] || cwl[i] != cwl[0]) std::_Exit(1);
        }
        std::_Exit(builtin[0]->commands.size() == 92 && cwl[0]->commands.size() == 10699 ? 0
                                                                                         : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string deflate_raw(std::string_view text) {
  // Negative window bits select raw deflate, with no zlib header or checksum, and 15 gives a 32
  // KiB window. This is the form inflate_raw reads.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can take all
  // the input and return Z_STREAM_END. A smaller buffer would need a loop.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The bound is usually larger than the result; without this cut, unused zero bytes would follow
  // the stream.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::span<const unsigned char> bytes(const std::string& s) {
  // A view without ownership: the string must outlive it. The temporaries passed in the tests live
  // until the end of the full expression, which covers the call.
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(DeflatedSignatures, InflatesWhatWasDeflated) {
  // JSON allows whitespace after the value, so the same text can be padded to a large size and
  // still load as a table with one command.
  std::string text = R"({"_comment": "c", "commands": {"x": {"args": ["req"]}}})";
  text.append(100000, ' ');  // well past the first output buffer
  Inflated inflated = inflate_raw(bytes(deflate_raw(text)));
  EXPECT_TRUE(inflated.error.empty());
  EXPECT_EQ(std::string_view(inflated.text), text);
  SignatureDb db = load_deflated_signature_table(bytes(deflate_raw(text)));
  EXPECT_EQ(db.commands.size(), 1u);
}

TEST(SignatureLoadersDeathTest, DamagedCopiesAreFatalWithTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string text(embedded::signatures_json());
  std::string damaged = text;
  // The quoted word is 8 characters long, and only its case changes. Field names are matched
  // exactly, so `Inline` counts as unknown.
  damaged.replace(damaged.find("\"inline\""), 8, "\"Inline\"");
  // Line and column are matched as patterns, so edits to the bundled data do not disturb this
  // check.
  EXPECT_DEATH(load_signature_table(damaged, "bundled data/signatures.json must be valid"),
               "bundled data/signatures.json must be valid: unknown field `Inline`, expected one "
               "of `args`, `sectioning`, `verbatim`, `verbatimDelimited`, `rule`, `inline` at "
               "line [0-9]+ column [0-9]+");
  // The table itself is intact here; the failure comes from the text after its end.
  EXPECT_DEATH(load_signature_table(text + " x", "bundled data/signatures.json must be valid"),
               "bundled data/signatures.json must be valid: trailing characters at line");

  const std::string deflated(reinterpret_cast<const char*>(embedded::cwl_signatures_deflate().data()),
                             embedded::cwl_signatures_deflate().size());
  // Half of the stream stops before its final block ends. Only the fixed prefix of the message is
  // checked, not the reason after it.
  EXPECT_DEATH(load_deflated_signature_table(bytes(deflated.substr(0, deflated.size() / 2))),
               "bundled cwl_signatures.deflate must inflate: ");
  // The low three bits of 0xff mark a final block of the reserved type 3, so inflating fails at
  // the first block header.
  EXPECT_DEATH(load_deflated_signature_table(bytes(std::string("\xff\xff\xff\xff garbage"))),
               "bundled cwl_signatures.deflate must inflate: ");
  // 0xC3 opens a two-byte UTF-8 sequence, but a quote follows instead of a continuation byte. The
  // data inflates without trouble and fails at the encoding check.
  EXPECT_DEATH(load_deflated_signature_table(bytes(deflate_raw("{\"_comment\": \"\xc3\"}"))),
               "data/cwl_signatures.json must be UTF-8: ");
  // Column 19 is the space before the `[`, which is the 20th character: a wrong opening bracket is
  // reported at the position reached before it is consumed.
  EXPECT_DEATH(load_deflated_signature_table(bytes(deflate_raw("{\"commands\": {\"x\": []}}"))),
               "bundled data/cwl_signatures.json must be valid: invalid type: sequence, expected "
               "struct RawCommand at line 1 column 19");
}

}  // namespace
}  // namespace quorlix::signature
