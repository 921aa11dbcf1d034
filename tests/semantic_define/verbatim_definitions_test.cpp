// The driver's search for verbatim definitions against the signatures road
// it stands in for: `verbatim_definitions_of(document_signatures(root))`,
// over generated texts full of definitions, redefinitions and uses, and over
// the real TeX Live sources where they are unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "parser/parse_pass.h"
#include "semantic/define/document_signatures.h"
#include "semantic/define/verbatim_definitions.h"
#include "semantic/define/verbatim_filter.h"
#include "semantic/parse_latex.h"
#include "support/texlive_cache.h"

namespace quorlix::semantic::define {
namespace {

using Args = std::vector<signature::ArgSpec>;

// Two sets of definitions are equal here when their names and argument specs match; canonical()
// sorts each list by name, so the order in which a road found them does not count. The argument
// order within one entry does.
struct Canonical {
  std::vector<std::pair<std::string, Args>> commands;
  std::vector<std::pair<std::string, Args>> environments;
  std::vector<std::string> overridden;
  friend bool operator==(const Canonical&, const Canonical&) = default;
};

Canonical canonical(const parser::VerbatimDefinitions& d) {
  Canonical c;
  for (const auto& [name, args] : d.commands) c.commands.emplace_back(name, Args(args.begin(), args.end()));
  for (const auto& [name, args] : d.environments) {
    c.environments.emplace_back(name, Args(args.begin(), args.end()));
  }
  for (const auto& name : d.overridden_commands) c.overridden.emplace_back(name);
  // Only the names are compared, and std::sort does not keep the order of ties, so a repeatable
  // result needs each name to occur once in its list.
  auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(c.commands.begin(), c.commands.end(), by_name);
  std::sort(c.environments.begin(), c.environments.end(), by_name);
  std::sort(c.overridden.begin(), c.overridden.end());
  return c;
}

// Prints argument counts, not the specs: a command foo with two arguments becomes `foo/2`.
// Equality is stricter, so two sets can differ and still print alike. Empty lists leave just the
// three labels, the form that FindsChainsOfUsesAndLastDefinitions expects for "nothing found".
std::string describe(const Canonical& c) {
  std::string out = "commands:";
  for (const auto& [name, args] : c.commands) out += " " + name + "/" + std::to_string(args.size());
  out += " environments:";
  for (const auto& [name, args] : c.environments) out += " " + name + "/" + std::to_string(args.size());
  out += " overridden:";
  for (const auto& name : c.overridden) out += " " + name;
  return out;
}

// The three roads over the first pass of `text`: the search on its tree and
// on its steps, and the signatures of its tree; empty when they agree.
std::string difference(const std::string& text, bool at_letter, bool dtx) {
  // An empty set makes this a first pass: the text is lexed with the built-in verbatim commands
  // only, the state in which the driver looks for definitions.
  const parser::VerbatimDefinitions none;
  ParsedDocument document = parser::parse_pass(text, none, at_letter, dtx);
  base::TreeView view(document.root);
  const Canonical fast = canonical(verbatim_definitions(view.root()));
  const Canonical full = canonical(verbatim_definitions_of(document_signatures(view.root())));
  const Canonical steps = canonical(
      verbatim_definitions(text, parser::parse_pass_steps(text, none, at_letter, dtx)));
  // The signatures are the yardstick: both other roads are held against `full`, so the search and
  // the steps also agree with each other when this returns "".
  if (fast == full && steps == full) return {};
  return "search: " + describe(fast) + "\nsteps: " + describe(steps) +
         "\nsignatures: " + describe(full);
}

// Texts made of definitions of a few names, by every definer, with bodies
// that change character codes, use one another, nest further definitions,
// redefine built-in verbatim and sectioning commands, and break off.
class DefinitionTexts {
 public:
  // The seed must not be zero: the shifts and xors in pick() would keep a zero state at zero, and
  // every draw would then be 0.
  explicit DefinitionTexts(std::uint64_t seed) : state_(seed) {}

  std::string text() {
    std::string out;
    const int items = 1 + pick(12);
    for (int i = 0; i < items; ++i) item(out, 0);
    return out;
  }

 private:
  // One xorshift step, then the remainder, giving 0 to n - 1; n must not be 0. From state 1 the
  // three lines give 8193, 8257 and 1082269761, so pick(12) returns 9. Each draw moves the shared
  // state, so adding or removing a draw anywhere changes all the texts after it.
  std::uint32_t pick(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % n);
  }
  template <std::size_t N>
  const char* one_of(const char* const (&options)[N]) {
    return options[pick(N)];
  }

  // The names are chosen to collide: `fo`, `foo`, `foobar` and `Foo` catch matching by prefix or
  // without case, and `foo@x` is one control word only where `@` is a letter; elsewhere it reads
  // as \foo followed by `@x`.
  static constexpr const char* kCommands[] = {
      "foo", "bar", "baz", "qux", "foo@x", "@foo", "url", "path", "verb", "lstinline",
      "section", "chapter", "foobar", "fo", "emph", "Foo"};
  static constexpr const char* kEnvironments[] = {"code", "box", " code ", "lstlisting", "verbatim",
                                                  "alt", "code*"};

  void name(std::string& out) {
    out += '\\';
    out += one_of(kCommands);
  }

  void body(std::string& out, int depth) {
    const int parts = pick(5);
    for (int i = 0; i < parts; ++i) {
      // Below depth 3, draws 14 to 16 reach the default case and nest a whole item; from depth 3
      // on they cannot be drawn. Case 12 still recurses at any depth, but with two parts on
      // average and a chance of 1 in 14 for each, the nesting dies out.
      switch (pick(depth < 3 ? 17 : 14)) {
        case 0: out += "\\dospecials "; break;
        case 1: out += "\\@makeother\\%"; break;
        case 2: out += "\\@sanitize"; break;
        case 3: out += "\\catcode`\\^^M=12 "; break;
        case 4: out += "\\catcode`\\&=4 "; break;
        case 5: out += "12pt"; break;
        case 6: name(out); break;
        // What follows the name decides which command it is: `\foo` with `x` becomes \foox, and
        // with `@` it is another name only where `@` is a letter. A space, `{}` or `\\` ends the
        // name.
        case 7: name(out); out += one_of({"@", "x", " ", "{}", "\\\\"}); break;
        case 8: out += one_of({"\\@startsection{section}{1}{}", "\\secdef\\a\\b", "\\@dblarg"}); break;
        case 9: out += "#1"; break;
        case 10: out += "\\begin{" ; out += one_of(kEnvironments); out += "}x\\end{code}"; break;
        // A lone brace, a comment or a blank line may end the surrounding group early or carry it
        // past its own `}`, so the roads must also agree on where a broken body stops.
        case 11: out += one_of({"{", "}", "[", "]", "%\\dospecials\n", "\n\n", "\\\\", "\\relax"}); break;
        case 12: out += "{"; body(out, depth + 1); out += "}"; break;
        case 13: out += "text"; break;
        default: item(out, depth + 1); break;
      }
    }
  }

  void group(std::string& out, int depth) {
    out += '{';
    body(out, depth);
    // One group in twelve on average stays open and takes in whatever text comes next.
    if (pick(12) != 0) out += '}';
  }

  void parameters(std::string& out) {
    switch (pick(6)) {
      case 0: out += "[1]"; break;
      case 1: out += "[2][x]"; break;
      case 2: out += "[0]"; break;
      case 3: out += " [1] "; break;
      default: break;
    }
  }

  // A defined command's name, in braces or bare.
  void defined_name(std::string& out) {
    const bool braced = pick(2) == 0;
    if (braced) out += '{';
    name(out);
    if (braced) out += '}';
  }

  // What may come between a definer and what it reads.
  void filler(std::string& out) {
    out += one_of({"", " ", "%c\n", "\n", "x", "#", "#1 x", "\relax", "[1]", "{}", "$x$"});
  }

  // Calls group(), which calls body(), which may come back here one level deeper. The depth is
  // passed on unchanged; only body() raises it.
  void item(std::string& out, int depth) {
    switch (pick(16)) {
      case 0:
      case 1:
        out += one_of({"\\newcommand", "\\renewcommand", "\\providecommand", "\\DeclareRobustCommand"});
        defined_name(out);
        parameters(out);
        group(out, depth);
        break;
      case 2:
      case 3:
      case 4:
        out += one_of({"\\def", "\\gdef", "\\edef", "\\xdef"});
        name(out);
        // Covers no parameter, one, two, one delimited by a full stop, a bare space, and one in
        // brackets.
        out += one_of({"", "#1", "#1#2", "#1.", " ", "[#1]"});
        group(out, depth);
        break;
      case 5:
      case 6:
        out += one_of({"\\newenvironment{", "\\renewenvironment{"});
        out += one_of(kEnvironments);
        out += '}';
        parameters(out);
        // The first group is the begin code and the second the end code; markers in the second
        // must not make the environment verbatim.
        group(out, depth);
        group(out, depth);
        break;
      case 7:
        out += one_of({"\\NewDocumentCommand", "\\RenewDocumentCommand", "\\ProvideDocumentCommand",
                       "\\DeclareDocumentCommand"});
        defined_name(out);
        // The empty choice leaves out the argument list, so the body's group stands where the list
        // is expected.
        out += one_of({"{m}", "{o m}", "{}", "{v}", "{O{x} m m}", ""});
        group(out, depth);
        break;
      case 8:
        out += one_of({"\\NewDocumentEnvironment{", "\\DeclareDocumentEnvironment{"});
        out += one_of(kEnvironments);
        out += '}';
        out += one_of({"{m}", "{o}", "{}", ""});
        group(out, depth);
        group(out, depth);
        break;
      case 9: name(out); out += "{arg}"; break;
      // The two names are drawn apart, so most of these environments end under a different name
      // than they began with.
      case 10: out += "\\begin{"; out += one_of(kEnvironments); out += "}body\\end{"; out += one_of(kEnvironments); out += "}"; break;
      case 11: out += one_of({"\n", "\n\n", " % \\def\\foo{\\dospecials}\n", "\\makeatletter\n", "}"}); break;
      // A definer with nothing after it: it meets the next item, a closing brace or the end of the
      // text.
      case 12: out += one_of({"\\newcommand", "\\def", "\\newenvironment", "\\NewDocumentCommand"}); break;
      case 13:
      case 14:
        // A definer whose name or body is not where it looks first, or is
        // another definer.
        out += one_of({"\\def", "\\newcommand", "\\NewDocumentCommand", "\\gdef"});
        filler(out);
        if (pick(3) == 0) {
          out += one_of({"\\def", "\\newcommand", "\\newenvironment{code}"});
        } else {
          name(out);
        }
        filler(out);
        if (pick(2) == 0) group(out, depth);
        break;
      default: out += "word "; break;
    }
  }

  std::uint64_t state_;
};

TEST(VerbatimDefinitions, AgreesWithTheSignaturesOnGeneratedTexts) {
  // The fixed seed makes a failing text number come back on every run.
  DefinitionTexts texts(0x5eed);
  int verbatim = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string text = texts.text();
    // The options overlap on purpose: text 10 has both, as 10 % 3 is 1 and 10 % 7 is 3, and so has
    // each 21st text after it.
    const bool at_letter = i % 3 == 1;
    const bool dtx = i % 7 == 3;
    const std::string diff = difference(text, at_letter, dtx);
    ASSERT_EQ(diff, "") << "text #" << i << ":\n" << text;
    const parser::VerbatimDefinitions none;
    ParsedDocument document = parser::parse_pass(text, none, at_letter, dtx);
    base::TreeView view(document.root);
    // difference() returns only a message, so the text is parsed again to learn whether it defined
    // anything verbatim.
    verbatim += verbatim_definitions(view.root()).empty() ? 0 : 1;
  }
  // The texts must exercise the search, not only its empty answer.
  EXPECT_GT(verbatim, 1000);
}

TEST(VerbatimDefinitions, FindsChainsOfUsesAndLastDefinitions) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // A command with arguments becomes verbatim through a parameterless
      // one whose body changes character codes, used two levels down.
      {"\\def\\a{\\dospecials}\\def\\b{\\a}\\newcommand\\c[1]{\\b}",
       "commands: c/1 environments: overridden:"},
      // The last definition counts: \a is plain again.
      {"\\def\\a{\\dospecials}\\def\\a{x}\\newcommand\\c[1]{\\a}", "commands: environments: overridden:"},
      // A use of `\a@x` is no use of `\a`.
      {"\\def\\a{\\dospecials}\\newcommand\\c[1]{\\a@x}", "commands: environments: overridden:"},
      // An environment's begin code uses it.
      {"\\def\\a{\\@makeother}\\newenvironment{code}{\\a}{}", "commands: environments: code/0 overridden:"},
      // A redefined built-in verbatim command, and one made verbatim.
      {"\\newcommand\\url[1]{#1}\\newcommand\\path[1]{\\dospecials}",
       "commands: path/1 environments: overridden: url"},
      // A parameterless sectioning redefinition keeps the built-in signature.
      {"\\renewcommand\\path{\\@startsection}", "commands: environments: overridden:"},
  };
  for (const Case& c : cases) {
    const parser::VerbatimDefinitions none;
    ParsedDocument document = parser::parse_pass(c.text, none, false, false);
    base::TreeView view(document.root);
    // The expected strings are written by hand because agreement alone would also hold if all the
    // roads shared one mistake; the next check then compares the roads.
    EXPECT_EQ(describe(canonical(verbatim_definitions(view.root()))), c.expected) << c.text;
    EXPECT_EQ(difference(c.text, false, false), "") << c.text;
  }
}

TEST(VerbatimDefinitions, AgreesWithTheSignaturesOnRealSources) {
  namespace fs = std::filesystem;
  const std::string root = test::texlive_root();
  std::error_code error;
  // With the error code passed in, a missing directory gives false instead of an exception, and
  // the test is skipped.
  if (!fs::is_directory(root, error)) GTEST_SKIP() << "no TeX Live sources under " << root;
  struct Entry {
    fs::path path;
  };
  const std::vector<Entry> files = test::collect_files<Entry>({root}, [](const fs::path& path, Entry& entry) {
    const std::string ext = path.extension().string();
    if (ext != ".sty" && ext != ".cls" && ext != ".tex" && ext != ".ltx" && ext != ".dtx") return false;
    entry.path = path;
    return true;
  });
  int compared = 0;
  std::string text;
  for (const Entry& file : files) {
    if (!test::read_source_file(file.path.string(), text)) continue;
    // This test needs only the text and comes before the parse, while the token test below needs
    // the first pass. Files that either one turns away are not compared, so a wrong refusal would
    // not show here.
    if (!text_may_hold_verbatim_definitions(text)) continue;
    const bool at_letter = file.path.extension() != ".tex";
    const bool dtx = file.path.extension() == ".dtx";
    base::Vec<parser::Token> tokens;
    const parser::VerbatimDefinitions none;
    ParsedDocument document = parser::parse_pass(text, none, at_letter, dtx, tokens);
    if (!tokens_may_hold_verbatim_definitions(tokens)) continue;
    base::TreeView view(document.root);
    const Canonical fast = canonical(verbatim_definitions(view.root()));
    const Canonical full = canonical(verbatim_definitions_of(document_signatures(view.root())));
    // EXPECT, not ASSERT, so one differing file does not hide the others.
    EXPECT_EQ(fast, full) << file.path << "\nsearch: " << describe(fast) << "\nsignatures: " << describe(full);
    const Canonical steps = canonical(
        verbatim_definitions(text, parser::parse_pass_steps(text, none, at_letter, dtx)));
    EXPECT_EQ(steps, full) << file.path << "\nsteps: " << describe(steps);
    ++compared;
  }
  // Fails the test if the filters or unreadable files left nothing to compare.
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace quorlix::semantic::define
