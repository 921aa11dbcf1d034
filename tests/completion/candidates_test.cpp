// The candidate lists: their sources, the sorted lists without duplicates,
// the lists kept in table order, and the environment snippet.
#include "completion/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/parse_latex.h"
#include "signature/name_tables.h"

namespace quorlix::completion {
namespace {

using semantic::SemanticModel;
using signature::SignatureDb;
namespace tables = signature;

// Checks completion_candidates by building a context, a signature table and a semantic model, then
// comparing the labels that come back with an expected list. For commands and environments that
// list is computed independently: the name iterators are drained, and the names are sorted and
// stripped of repeats. Labels and colours are checked against lists written out by hand, and the
// fixed tables against a plain prefix filter that keeps their order. The helpers copy names into
// std::string, so comparisons go by content.
std::vector<std::string> labels_of(const base::Vec<CompletionCandidate>& candidates) {
  std::vector<std::string> out;
  for (const CompletionCandidate& c : candidates) out.emplace_back(c.label.view());
  return out;
}

// Only the kind and prefix are set. The other members keep their defaults, and tests that depend
// on is_end, file_kind, family or values assign them afterwards.
CompletionContext context(ContextKind kind, std::string_view prefix) {
  CompletionContext c;
  c.kind = kind;
  c.prefix = base::to_string(prefix);
  return c;
}

// The parsed document and its view end with this call, so callers work with the returned model
// alone.
SemanticModel model_of(std::string_view text) {
  ParsedDocument doc = semantic::parse_latex(text);
  base::TreeView view(doc.root);
  return semantic::semantic_model(view.root());
}

// A document table whose names overlap the built-in ones, sort before and
// after them, and include the empty name.
SignatureDb document_table() {
  // `section` and `textbf` test the removal of repeats across tables. `AAAfirst` tests byte order,
  // in which capitals come before small letters. The empty name can match only the empty prefix.
  SignatureDb db;
  for (std::string_view name : {"section", "secx", "", "zzzlast", "AAAfirst", "textbf", "se"}) {
    tables::define_command(db, name, {});
  }
  for (std::string_view name : {"itemize", "itemizx", "", "zzzenv", "Ab"}) {
    tables::define_environment(db, name, {});
  }
  return db;
}

// The lists as their definition states them: every matching name of the
// three tables, sorted by bytes, each once.
template <class Matches, class Next>
std::vector<std::string> defined_list(Matches matches, Next next) {
  // The iterator state is taken by value and advanced by each call to next until it gives nothing.
  std::vector<std::string> names;
  while (auto name = next(matches)) names.emplace_back(name->view());
  // Sorting has to come first, because std::unique drops only neighbouring repeats. With `section`
  // in two tables, the two copies must stand side by side before one can go.
  std::stable_sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(CommandCandidates, SortedUnionOfTheThreeTablesForEveryPrefix) {
  const SignatureDb document = document_table();
  const SemanticModel model;
  // Besides ordinary prefixes, these cover a full name, a name with one letter too many, and the
  // byte 0xFF, which can't occur in UTF-8 text. `zzzz` shares three letters with `zzzlast` but
  // must not match it.
  std::vector<std::string> prefixes = {"", "sec", "se", "s", "text", "zzz", "zzzz", "AAA",
                                       "@",  "\xFF", "section", "sectionx"};
  for (char c = 'a'; c <= 'z'; ++c) prefixes.emplace_back(1, c);
  for (char c = 'A'; c <= 'Z'; ++c) prefixes.emplace_back(1, c);
  for (const std::string& prefix : prefixes) {
    auto got = completion_candidates(context(ContextKind::Command, prefix), document, model);
    auto want = defined_list(command_name_matches(document, prefix),
                             [](CommandNameMatches& m) { return next_command_name_match(m); });
    EXPECT_EQ(labels_of(got), want) << "prefix " << prefix;
    // A command is offered as its bare label: no separate insert text and no snippet.
    for (const CompletionCandidate& c : got) {
      ASSERT_EQ(c.kind, CandidateKind::Command);
      ASSERT_FALSE(c.insert_text.has_value());
      ASSERT_FALSE(c.is_snippet);
    }
  }
}

TEST(CommandCandidates, PrefixRules) {
  const SignatureDb none;
  const SemanticModel model;
  auto sec = labels_of(completion_candidates(context(ContextKind::Command, "sec"), none, model));
  ASSERT_FALSE(sec.empty());
  EXPECT_TRUE(std::is_sorted(sec.begin(), sec.end()));
  // In a sorted list equal names are neighbours, so finding no equal pair rules out repeats
  // anywhere.
  EXPECT_EQ(std::adjacent_find(sec.begin(), sec.end()), sec.end());
  EXPECT_NE(std::find(sec.begin(), sec.end(), "section"), sec.end());
  for (const std::string& name : sec) EXPECT_EQ(name.substr(0, 3), "sec");

  // A document command takes its sorted place.
  SignatureDb document;
  // `secx` has to be absent from the built-in tables. If it were there, the insertion into `want`
  // would make a second copy and the comparison would fail.
  tables::define_command(document, "secx", {});
  auto with = labels_of(completion_candidates(context(ContextKind::Command, "sec"), document, model));
  std::vector<std::string> want = sec;
  want.insert(std::upper_bound(want.begin(), want.end(), "secx"), "secx");
  EXPECT_EQ(with, want);

  // Case-sensitive.
  auto upper = labels_of(completion_candidates(context(ContextKind::Command, "Sec"), none, model));
  EXPECT_EQ(std::find(upper.begin(), upper.end(), "section"), upper.end());

  // The empty prefix offers every name of the built-in tables.
  auto all = completion_candidates(context(ContextKind::Command, ""), none, model);
  // The bound is loose so that the tables can grow, yet high enough to catch a list that is cut
  // short.
  EXPECT_GT(all.size(), 10000u);
}

TEST(EnvironmentCandidates, SnippetAfterBeginOnly) {
  const SignatureDb document = document_table();
  const SemanticModel model;
  // The two contexts differ in is_end alone, so a difference in the results can come only from
  // that flag.
  CompletionContext begin = context(ContextKind::Environment, "ite");
  CompletionContext end = begin;
  end.is_end = true;
  auto after_begin = completion_candidates(begin, document, model);
  auto after_end = completion_candidates(end, document, model);
  auto want = defined_list(environment_name_matches(document, "ite"),
                           [](EnvironmentNameMatches& m) { return next_environment_name_match(m); });
  EXPECT_EQ(labels_of(after_begin), want);
  EXPECT_EQ(labels_of(after_end), want);
  // One name is a common environment and the other comes from the document table. Without these
  // checks, two equally empty lists would pass.
  ASSERT_NE(std::find(want.begin(), want.end(), "itemize"), want.end());
  ASSERT_NE(std::find(want.begin(), want.end(), "itemizx"), want.end());
  for (const CompletionCandidate& c : after_begin) {
    EXPECT_EQ(c.kind, CandidateKind::Environment);
    ASSERT_TRUE(c.insert_text.has_value());
    EXPECT_TRUE(c.is_snippet);
    std::string name(c.label.view());
    // The insert text starts with the name, not with `\begin{`, because that part is already
    // typed. `$0` marks where the cursor ends up, on the indented line between the two commands.
    EXPECT_EQ(std::string(*c.insert_text), name + "}\n\t$0\n\\end{" + name + "}");
  }
  for (const CompletionCandidate& c : after_end) {
    EXPECT_EQ(c.kind, CandidateKind::Environment);
    EXPECT_FALSE(c.insert_text.has_value());
    EXPECT_FALSE(c.is_snippet);
  }
  // The empty prefix also brings in the document's empty environment name, and `equation*` shows
  // that a star is matched as an ordinary character.
  for (std::string_view prefix : {"", "A", "z", "e", "equation*"}) {
    EXPECT_EQ(labels_of(completion_candidates(context(ContextKind::Environment, prefix), document,
                                              model)),
              defined_list(environment_name_matches(document, prefix),
                           [](EnvironmentNameMatches& m) { return next_environment_name_match(m); }))
        << prefix;
  }
  EXPECT_EQ(std::string(environment_snippet("itemize")), "itemize}\n\t$0\n\\end{itemize}");
}

TEST(NameIterators, YieldEveryTableInTurnWithDuplicates) {
  SignatureDb document;
  tables::define_command(document, "section", {});
  tables::define_command(document, "mycmd", {});
  CommandNameMatches matches = command_name_matches(document, "");
  std::size_t count = 0;
  std::size_t sections = 0;
  std::size_t mine = 0;
  while (auto name = next_command_name_match(matches)) {
    ++count;
    // The comparison adds 1 or 0, so each table that holds the name contributes one to the sum.
    sections += name->view() == "section";
    mine += name->view() == "mycmd";
  }
  // The iterator doesn't merge anything: both document names count in full, even though `section`
  // may occur in the other tables as well.
  EXPECT_EQ(count, tables::builtin_signatures().commands.size() + 2 +
                       tables::cwl_signatures().commands.size());
  EXPECT_EQ(sections, 1u + tables::builtin_signatures().commands.contains("section") +
                          tables::cwl_signatures().commands.contains("section"));
  EXPECT_EQ(mine, 1u);
  // Once exhausted, it stays so.
  EXPECT_EQ(next_command_name_match(matches), std::nullopt);

  // `Reddish` matches and comes last, after the built-in colours. The document's `red` doesn't
  // match `Red`, since case counts.
  SemanticModel model = model_of("\\colorlet{Reddish}{red}\\definecolor{red}{rgb}{1,0,0}");
  // The iterator holds a pointer to the model, so the model must outlive it.
  ColorNameMatches colors{&model, "Red"};
  std::vector<std::string> got;
  while (auto name = next_color_name_match(colors)) got.emplace_back(name->view());
  EXPECT_EQ(got, (std::vector<std::string>{"Red", "RedOrange", "RedViolet", "Reddish"}));
}

TEST(LabelCandidates, SortedOnce) {
  const SignatureDb none;
  // The source order is b, a, a, ab, B. Sorting by bytes puts B first, and the repeated `a`
  // appears once.
  SemanticModel model = model_of("\\label{b}\\label{a}\\label{a}\\label{ab}\\label{B}");
  EXPECT_EQ(labels_of(completion_candidates(context(ContextKind::Label, ""), none, model)),
            (std::vector<std::string>{"B", "a", "ab", "b"}));
  auto a = completion_candidates(context(ContextKind::Label, "a"), none, model);
  EXPECT_EQ(labels_of(a), (std::vector<std::string>{"a", "ab"}));
  for (const CompletionCandidate& c : a) EXPECT_EQ(c.kind, CandidateKind::Label);
  EXPECT_TRUE(completion_candidates(context(ContextKind::Label, "c"), none, model).empty());
}

TEST(ColorCandidates, BuiltinAndDocumentColoursSortedOnce) {
  const SignatureDb none;
  // `red` repeats a built-in name, while `myblue` and `Rz` are new. That is why the full list
  // below grows by two and not three.
  SemanticModel model =
      model_of("\\definecolor{red}{rgb}{1,0,0}\\colorlet{myblue}{blue}\\providecolor{Rz}{gray}{0}");
  EXPECT_EQ(labels_of(completion_candidates(context(ContextKind::ColorName, "R"), none, model)),
            (std::vector<std::string>{"RawSienna", "Red", "RedOrange", "RedViolet", "Rhodamine",
                                      "RoyalBlue", "RoyalPurple", "RubineRed", "Rz"}));
  EXPECT_EQ(labels_of(completion_candidates(context(ContextKind::ColorName, "re"), none, model)),
            (std::vector<std::string>{"red"}));
  auto all = completion_candidates(context(ContextKind::ColorName, ""), none, model);
  EXPECT_EQ(all.size(), 87u + 2);  // `red` is built in already
  auto labels = labels_of(all);
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
  auto my = std::find(labels.begin(), labels.end(), "myblue");
  ASSERT_NE(my, labels.end());
  // `myblue` must land between two built-in names, so the document's colours are merged into the
  // list and not appended to it.
  EXPECT_EQ(*(my - 1), "magenta");
  EXPECT_EQ(*(my + 1), "olive");
  for (const CompletionCandidate& c : all) EXPECT_EQ(c.kind, CandidateKind::Color);
}

TEST(ListCandidates, TableOrderKept) {
  const SignatureDb none;
  const SemanticModel model;
  // Stands in for the expected result by scanning the table from front to back. A name shorter
  // than the prefix gives a shorter substr and so fails the comparison.
  auto names_with = [](const tables::NameList& list, std::string_view prefix) {
    std::vector<std::string> out;
    for (std::string_view name : list) {
      if (name.substr(0, prefix.size()) == prefix) out.emplace_back(name);
    }
    return out;
  };

  CompletionContext classes = context(ContextKind::PackageName, "b");
  // The file kind chooses the table: Class selects the class names, and the three kinds tried
  // further down all select the package names.
  classes.file_kind = FileRefKind::Class;
  auto got = completion_candidates(classes, none, model);
  // The common classes, then the long tail: not one sorted run.
  auto class_labels = labels_of(got);
  EXPECT_EQ(class_labels, names_with(tables::class_names(), "b"));
  // Guards the test itself: if the matching classes happened to be sorted, the comparison above
  // couldn't tell table order from sorted order.
  EXPECT_FALSE(std::is_sorted(class_labels.begin(), class_labels.end()));
  EXPECT_NE(std::find(class_labels.begin(), class_labels.end(), "book"), class_labels.end());
  for (const CompletionCandidate& c : got) EXPECT_EQ(c.kind, CandidateKind::Package);

  for (FileRefKind kind : {FileRefKind::Package, FileRefKind::Graphics, FileRefKind::TexSource}) {
    CompletionContext packages = context(ContextKind::PackageName, "ams");
    packages.file_kind = kind;
    auto p = labels_of(completion_candidates(packages, none, model));
    EXPECT_EQ(p, names_with(tables::package_names(), "ams"));
    EXPECT_NE(std::find(p.begin(), p.end(), "amsmath"), p.end());
  }
  CompletionContext all_packages = context(ContextKind::PackageName, "");
  // Equal sizes show that the empty prefix drops no entry.
  EXPECT_EQ(completion_candidates(all_packages, none, model).size(), tables::package_names().size());

  auto models = completion_candidates(context(ContextKind::ColorModel, "H"), none, model);
  // Byte order would give HSB, HTML, Hsb, so this result also proves that no sorting takes place.
  EXPECT_EQ(labels_of(models), (std::vector<std::string>{"Hsb", "HSB", "HTML"}));
  for (const CompletionCandidate& c : models) EXPECT_EQ(c.kind, CandidateKind::ColorModel);
  EXPECT_EQ(completion_candidates(context(ContextKind::ColorModel, ""), none, model).size(), 12u);

  CompletionContext tikz = context(ContextKind::TikzLibrary, "arrows");
  // A copy that differs only in its family. The prefix `sn` finds nothing under the default family
  // but finds `snakes` under Pgf.
  CompletionContext pgf = tikz;
  pgf.family = LibraryFamily::Pgf;
  EXPECT_EQ(labels_of(completion_candidates(tikz, none, model)),
            (std::vector<std::string>{"arrows", "arrows.meta"}));
  EXPECT_EQ(labels_of(completion_candidates(context(ContextKind::TikzLibrary, "sn"), none, model)),
            std::vector<std::string>{});
  pgf.prefix = base::to_string("sn");
  auto snakes = completion_candidates(pgf, none, model);
  EXPECT_EQ(labels_of(snakes), std::vector<std::string>{"snakes"});
  EXPECT_EQ(snakes[0].kind, CandidateKind::TikzLibrary);

  CompletionContext values = context(ContextKind::ArgumentValue, "");
  // The values come from the context itself. `plain` is listed twice on purpose: repeats stay, and
  // so does their order.
  for (std::string_view v : {"plain", "empty", "plainer", "plain"}) values.values.push_back(v);
  EXPECT_EQ(labels_of(completion_candidates(values, none, model)),
            (std::vector<std::string>{"plain", "empty", "plainer", "plain"}));
  values.prefix = base::to_string("pl");
  auto pl = completion_candidates(values, none, model);
  EXPECT_EQ(labels_of(pl), (std::vector<std::string>{"plain", "plainer", "plain"}));
  EXPECT_EQ(pl[0].kind, CandidateKind::ArgumentValue);
  values.prefix = base::to_string("x");
  EXPECT_TRUE(completion_candidates(values, none, model).empty());
}

TEST(ListCandidates, FromAList) {
  // For the prefix `a`, `A` fails on case and the empty name is too short, which leaves a, ab, a.
  // The empty prefix takes all six, the empty name included.
  const std::string_view names[] = {"b", "a", "ab", "a", "A", ""};
  auto got = candidates_from_list(names, "a", CandidateKind::ColorModel);
  EXPECT_EQ(labels_of(got), (std::vector<std::string>{"a", "ab", "a"}));
  for (const CompletionCandidate& c : got) {
    EXPECT_EQ(c.kind, CandidateKind::ColorModel);
    EXPECT_FALSE(c.insert_text.has_value());
    EXPECT_FALSE(c.is_snippet);
  }
  EXPECT_EQ(candidates_from_list(names, "", CandidateKind::Label).size(), 6u);
  EXPECT_TRUE(candidates_from_list(names, "abc", CandidateKind::Label).empty());
}

TEST(Candidates, ContextsWithoutCandidates) {
  const SignatureDb document = document_table();
  // The model is given a label, a citation and an acronym, all named `a`, and the document table
  // is filled too. The empty results therefore come from the context kind and not from a lack of
  // names.
  SemanticModel model = model_of("\\label{a}\\cite{a}\\newacronym{a}{A}{Aa}");
  for (ContextKind kind : {ContextKind::CitationKey, ContextKind::GlossaryKey,
                           ContextKind::FilePath, ContextKind::NoContext}) {
    EXPECT_TRUE(completion_candidates(context(kind, ""), document, model).empty());
    EXPECT_TRUE(completion_candidates(context(kind, "a"), document, model).empty());
  }
}

}  // namespace
}  // namespace quorlix::completion
