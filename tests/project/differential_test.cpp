// A long-lived database against fresh ones: random edits (texts, paths, files
// added to and dropped from the project, earlier file lists restored) over
// generated projects of up to 50 files, and after every step each of the 21
// queries, for every file, the project and every (project, file) pair, must
// answer what a database built from scratch from the same inputs answers.
// Results are compared by their content: hash containers by lookup, the
// cycle lists as sets, trees by kinds and token texts. Asked twice with no
// change in between, the long-lived database runs no body the second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/syntax_tree.h"
#include "incremental/bib_queries.h"
#include "incremental/database.h"
#include "incremental/fact_queries.h"
#include "incremental/latex_queries.h"
#include "incremental/scope_signatures.h"
#include "project/queries.h"

namespace quorlix::incremental {
namespace {

using project::graph::Project;
using project::graph::ProjectFile;

// ------------------------------------------------------------------ random

struct Rng {
  // Each draw advances this one value, so an added or removed draw shifts everything generated
  // after it for the same seed.
  std::uint64_t state;
  // splitmix64: the same sequence on every platform.
  std::uint64_t next() {
    // Adding an odd constant takes the state through all 2^64 values before it repeats, whatever
    // the seed, and the two multiply steps below scatter neighbouring states.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be zero, since the remainder would then be undefined; callers
  // check for empty lists first.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // below(100) gives 0 to 99, so 8 percent means the values 0 to 7. Every call uses up one draw.
  bool chance(unsigned percent) { return below(100) < percent; }
  // Returns a reference into items, which must not be empty. A value repeated in the list is
  // picked more often, which is how kDirs favours the top directory.
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }
};

// ---------------------------------------------------------- generated text

// Names are drawn from small pools so that includes, packages, labels,
// citations and definitions of different files meet often.
const std::vector<std::string> kDirs = {"", "", "", "", "", "sub/", "sub/", "sub/deep/", "sub//", "./"};
const std::vector<std::string> kTexNames = {"main", "intro", "ch1", "ch2", "ch3", "appendix", "notes"};
const std::vector<std::string> kStyNames = {"pkga", "pkgb", "pkgc", "pkgd", "pkge"};
const std::vector<std::string> kClsNames = {"mycls", "othercls"};
// These stems also occur among the .sty and .cls names, so a documented source and a package or
// class of the same name can stand side by side.
const std::vector<std::string> kDtxNames = {"pkgc", "pkgd", "mycls"};
const std::vector<std::string> kBibNames = {"refs", "more"};

// Only 0 to 5 can come up, so a label, key or macro made with it is soon defined twice, or defined
// in one file and used in another.
std::string num(Rng& r) { return std::to_string(r.below(6)); }

// The draw runs from 0 to 37 and each result has its own line, with 37 going to the default. Most
// lines are a command that some query reads; the others are empty arguments, broken braces and
// commands hidden in comments or verbatim text.
std::string tex_line(Rng& r) {
  switch (r.below(38)) {
    case 0: return "\\documentclass{" + r.pick(kClsNames) + "}";
    case 1: return "\\documentclass[a4paper]{article}";
    case 2: return "\\usepackage{" + r.pick(kStyNames) + "," + r.pick(kStyNames) + "}";
    case 3: return "\\usepackage[opt" + num(r) + "]{" + r.pick(kStyNames) + "}";
    case 4: return "\\usepackage{}";
    case 5: return "\\begin{document}";
    case 6: return "\\end{document}";
    case 7: return "\\input{" + r.pick(kTexNames) + "}";
    case 8: return "\\input{sub/" + r.pick(kTexNames) + "}";
    case 9: return "\\include{" + r.pick(kTexNames) + "}";
    case 10: return "\\input{../" + r.pick(kTexNames) + ".tex}";
    case 11: return "\\input{}";
    case 12: return "\\subfile{" + r.pick(kTexNames) + "}";
    case 13: return "\\section{Part " + num(r) + "}\\label{l" + num(r) + "}";
    case 14: return "See \\ref{l" + num(r) + "} and \\eqref{l" + num(r) + "}.";
    case 15: return "\\cref{l" + num(r) + ",l" + num(r) + "}";
    // One key starts in lower case and the other in upper case, as in the entries bib_line writes.
    // Citation resolution lowercases entry keys, so such spellings can meet.
    case 16: return "As \\cite{key" + num(r) + "} shows, \\citep{Key" + num(r) + "}.";
    case 17: return "\\nocite{*}";
    case 18: return "\\bibliography{" + r.pick(kBibNames) + "," + r.pick(kBibNames) + "}";
    case 19: return "\\addbibresource{" + r.pick(kBibNames) + ".bib}";
    case 20: return "\\bibliography{}";
    case 21: return "\\newcommand{\\mac" + num(r) + "}[2]{x #1 #2}";
    case 22: return "\\renewcommand\\mac" + num(r) + "{y}";
    case 23: return "\\newenvironment{env" + num(r) + "}{\\begin{center}}{\\end{center}}";
    case 24: return "\\def\\mac" + num(r) + "#1{#1}";
    case 25: return "\\newglossaryentry{g" + num(r) + "}{name={g},description={d}}";
    case 26: return "\\newacronym{a" + num(r) + "}{A}{Acro}";
    case 27: return "\\definecolor{c" + num(r) + "}{rgb}{1,0,0}";
    case 28: return "Some text with $x^" + num(r) + "$ math.";
    case 29: return "% a comment \\input{ch1}";
    // Leaves a group open, which swallows the lines after it until a lone closing brace from the
    // next case happens to follow.
    case 30: return "\\verb|\\label{v}| and {unbalanced";
    case 31: return "}";
    case 32: return "\\begin{itemize}\\item \\label{l" + num(r) + "} x\\end{itemize}";
    case 33: return "\\import{sub/}{" + r.pick(kTexNames) + "}";
    case 34: return "\\subimport{deep/}{" + r.pick(kTexNames) + "}";
    case 35: return "\\loadglsentries{" + r.pick(kTexNames) + "}";
    case 36: return "\\bibliography{sub/" + r.pick(kBibNames) + "}";
    default: return "\\begin{verbatim}\n\\input{ch2}\n\\end{verbatim}";
  }
}

// is_class matters only for the \Provides line. Shared case labels double the weight of a line:
// \RequirePackage, \DeclareOption and \newcommand each have two chances in 20.
std::string package_line(Rng& r, bool is_class) {
  switch (r.below(20)) {
    case 0: return "\\NeedsTeXFormat{LaTeX2e}";
    case 1: return is_class ? "\\ProvidesClass{" + r.pick(kClsNames) + "}[2020/01/01 v1.0 C]"
                            : "\\ProvidesPackage{" + r.pick(kStyNames) + "}[2020/01/01 v1.0 P]";
    case 2:
    case 3: return "\\RequirePackage{" + r.pick(kStyNames) + "}";
    case 4: return "\\RequirePackage[x]{" + r.pick(kStyNames) + "," + r.pick(kStyNames) + "}";
    case 5: return "\\RequirePackage{xkeyval}";
    case 6:
    case 7: return "\\DeclareOption{opt" + num(r) + "}{\\def\\mac@opt{1}}";
    case 8: return "\\DeclareOption*{}";
    case 9: return "\\ProcessOptions\\relax";
    case 10:
    case 11: return "\\newcommand\\mac" + num(r) + "[1]{#1}";
    case 12: return "\\def\\mac@" + num(r) + "{}";
    case 13: return "\\newenvironment{env" + num(r) + "}{}{}";
    case 14: return "\\LoadClass{article}";
    case 15: return "\\LoadClass{" + r.pick(kClsNames) + "}";
    case 16: return "\\LoadClassWithOptions{" + r.pick(kClsNames) + "}";
    case 17: return "\\input{" + r.pick(kTexNames) + "}";
    case 18: return "\\DeclareOptionX{key" + num(r) + "}{}";
    default: return "% \\usepackage{" + r.pick(kStyNames) + "}";
  }
}

std::string dtx_line(Rng& r) {
  // Drawn before the switch so that a macro environment and the definition inside it carry the
  // same name.
  std::string m = "\\mac" + num(r);
  switch (r.below(12)) {
    case 0: return "% \\iffalse\n%<*driver>\n\\documentclass{ltxdoc}\n%</driver>\n% \\fi";
    case 1: return "% \\DescribeMacro{" + m + "}";
    case 2: return "% \\DescribeEnv{env" + num(r) + "}";
    case 3:
      return "% \\begin{macro}{" + m + "}\n%    \\begin{macrocode}\n\\newcommand" + m +
             "{x}\n%    \\end{macrocode}\n% \\end{macro}";
    case 4:
      return "% \\begin{environment}{env" + num(r) + "}\n%    \\begin{macrocode}\n\\newenvironment{env" +
             num(r) + "}{}{}\n%    \\end{macrocode}\n% \\end{environment}";
    case 5: return "%<*package>\n\\RequirePackage{" + r.pick(kStyNames) + "}\n%</package>";
    case 6: return "%    \\begin{macrocode}\n\\DeclareOption{opt" + num(r) + "}{}\n%    \\end{macrocode}";
    // This opening and the closing in the next case are drawn independently, so documents also
    // have macro environments that never end, or end without a start.
    case 7: return "% \\begin{macro}{" + m + "}";
    case 8: return "% \\end{macro}";
    case 9: return "% |\\verb| text \\label{d" + num(r) + "}";
    // Two of the twelve draws, 10 and 11, fall through to plain package code outside any macrocode
    // block.
    default: return package_line(r, false);
  }
}

std::string bib_line(Rng& r) {
  switch (r.below(9)) {
    case 0:
    case 1: return "@article{key" + num(r) + ", title = {T " + num(r) + "}, year = 2020}";
    case 2: return "@book{Key" + num(r) + ", author = \"A\"}";
    case 3: return "@string{s" + num(r) + " = \"x\"}";
    // The value joins a string name, a quoted text and a month name. Whether s0 to s5 is defined
    // depends on the @string lines drawn elsewhere in the text.
    case 4: return "@misc{key" + num(r) + ", note = s" + num(r) + " # \"y\" # jan}";
    case 5: return "@comment{x}";
    // The braces stay open at the end of the line, so the entry runs into whatever text follows.
    case 6: return "@article{broken" + num(r) + ", title = {unclosed";
    case 7: return "stray text }";
    default: return "@preamble{\"\\newcommand{\\x}{}\"}";
  }
}

std::optional<FileKind> kind_of(std::string_view path) { return file_kind_from_path(base::Path(path)); }

std::string random_line(Rng& r, std::string_view path) {
  // Now and then a line of another kind: a document with package code in it,
  // a package with BibTeX in it.
  std::optional<FileKind> kind = r.chance(8) ? std::optional<FileKind>{} : kind_of(path);
  // A missing kind, whether from the 8 percent draw or an unrecognised path, takes the Tex branch.
  // One in ten lines there is package code.
  switch (kind.value_or(FileKind::Tex)) {
    case FileKind::Sty: return package_line(r, false);
    case FileKind::Cls: return package_line(r, true);
    case FileKind::Dtx: return dtx_line(r);
    case FileKind::Bib: return bib_line(r);
    default: return r.chance(10) ? package_line(r, false) : tex_line(r);
  }
}

std::string random_text(Rng& r, std::string_view path) {
  std::string text;
  // The count, 1 to 12, is drawn once before the loop. It counts pieces, not lines, since a
  // verbatim or macrocode piece spans several.
  for (std::size_t i = 0, n = 1 + r.below(12); i < n; ++i) text += random_line(r, path) + "\n";
  return text;
}

std::string random_path(Rng& r) {
  // The directories include "sub//" and "./", so one place can be spelled in several ways, and two
  // files can end up with the very same path.
  std::string dir = r.pick(kDirs);
  switch (r.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3: return dir + r.pick(kTexNames) + ".tex";
    case 4:
    case 5: return dir + r.pick(kStyNames) + ".sty";
    case 6: return dir + r.pick(kClsNames) + ".cls";
    case 7: return dir + r.pick(kDtxNames) + ".dtx";
    case 8: return dir + r.pick(kBibNames) + ".bib";
    // A tenth of the paths have no extension or an upper-case one, which puts the detection of a
    // file's kind to the test as well.
    default: return dir + r.pick(kTexNames) + (r.chance(50) ? ".TEX" : "");
  }
}

// One line replaced, inserted, removed or repeated, or a comment appended:
// the edits of someone typing, most of which leave most facts alone.
std::string edited_text(Rng& r, const std::string& text, std::string_view path) {
  // Splits at newlines without an empty last piece: "a\nb\n" gives a and b. A last line without a
  // newline is kept too.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // An empty text uses position 0 because below(0) is not allowed. Inserting there still works,
  // while replacing, removing and repeating are skipped when there are no lines.
  std::size_t at = lines.empty() ? 0 : r.below(lines.size());
  switch (r.below(6)) {
    case 0:
      if (!lines.empty()) lines[at] = random_line(r, path);
      break;
    case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), random_line(r, path)); break;
    case 2:
      if (!lines.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 3:
      // The inserted value is an element of the same vector, which insert has to cope with even
      // when it moves or reallocates the elements.
      if (!lines.empty()) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
      break;
    case 4: lines.push_back("% the end " + num(r)); break;
    // One edit in six replaces the whole text instead of a line.
    default: return random_text(r, path);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// ------------------------------------------------------------- the inputs

// Every file ever created stays an input (a file dropped from the project is
// still in the database); a project is a list of entries over them.
struct FileState {
  std::string path;
  std::string text;
};
// file is both an index into EditRun's files and the id of the SourceFile in the database. The
// kind is stored beside the path, so a rename the project does not follow leaves both as they
// were.
struct Entry {
  std::size_t file;
  std::string path;  // as the project knows it; may lag behind the file's own
  FileKind kind;
};
using FileList = std::vector<Entry>;

// Every project entry needs a kind, so a path that does not tell one counts as Tex.
FileKind project_kind(std::string_view path) { return kind_of(path).value_or(FileKind::Tex); }

// Uses the entry's path and kind, not the file's current ones, and keeps the list's order, so a
// mere reordering reaches the database as a different list.
Project intern(Database& db, const FileList& list) {
  base::Vec<ProjectFile> files;
  for (const Entry& e : list) {
    files.push_back(ProjectFile{base::Path(e.path), SourceFile{static_cast<std::uint32_t>(e.file)}, e.kind});
  }
  return db.intern_project(std::move(files));
}

// ------------------------------------------------------------ comparisons

std::string tree_shape(const base::GreenRoot& root) {
  // Trees of two databases are separate objects, so they are compared through this text: each node
  // as its raw kind in parentheses around its children, each token as its raw kind and quoted
  // text.
  base::TreeView view(root);
  std::string out;
  base::PreorderWithTokens walk(view.root());
  while (auto step = walk.next()) {
    if (step->event == base::WalkEvent::Leave) {
      out += ')';
    } else if (step->element.is_token()) {
      out += std::to_string(step->element.raw_kind()) + '"';
      out += step->element.text();
      out += '"';
    } else {
      out += '(' + std::to_string(step->element.raw_kind());
    }
  }
  return out;
}

template <class Errors>
bool same_errors(const Errors& a, const Errors& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].message != b[i].message || a[i].start != b[i].start || a[i].end != b[i].end) return false;
  }
  return true;
}

template <class Parsed>
bool same_parse(const Parsed& a, const Parsed& b) {
  // The errors are compared first, so the two trees are written out only when those agree.
  return same_errors(a.errors, b.errors) && tree_shape(a.root) == tree_shape(b.root);
}

// Maps and sets by lookup, whatever their iteration order.
template <class Map, class Eq>
bool same_map(const Map& a, const Map& b, Eq eq) {
  // Equal sizes make the one-way lookup enough: if each key of a is found in b, then b has no room
  // for another.
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it == b.end() || !eq(value, it->second)) return false;
  }
  return true;
}
template <class Map>
bool same_map(const Map& a, const Map& b) {
  return same_map(a, b, [](const auto& x, const auto& y) { return x == y; });
}
template <class Set>
bool same_set(const Set& a, const Set& b) {
  // As with maps, equal sizes plus a lookup in one direction prove both sets hold the same
  // elements.
  if (a.size() != b.size()) return false;
  for (const auto& key : a) {
    if (!b.contains(key)) return false;
  }
  return true;
}

bool same_signatures(const signature::SignatureDb& a, const signature::SignatureDb& b) {
  return same_map(a.commands, b.commands) && same_map(a.environments, b.environments) &&
         same_map(a.command_sources, b.command_sources) &&
         same_map(a.environment_sources, b.environment_sources);
}

bool same_model(const semantic::SemanticModel& a, const semantic::SemanticModel& b) {
  return a.labels == b.labels && a.references == b.references && a.citations == b.citations &&
         a.glossary_entries == b.glossary_entries && a.colors == b.colors &&
         a.declared_options == b.declared_options && a.package_metadata == b.package_metadata &&
         a.format_requirement == b.format_requirement && a.cites_all == b.cites_all;
}

bool same_bib_model(const bib::semantic::Model& a, const bib::semantic::Model& b) {
  // All three sizes are checked before any loop, because the loops below index b up to the length
  // of a.
  if (a.entries.size() != b.entries.size() || a.strings.size() != b.strings.size() ||
      a.string_refs.size() != b.string_refs.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    if (x.entry_type != y.entry_type || x.key != y.key || x.key_range != y.key_range || x.range != y.range ||
        x.duplicate != y.duplicate) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.strings.size(); ++i) {
    if (a.strings[i].name != b.strings[i].name || a.strings[i].range != b.strings[i].range) return false;
  }
  for (std::size_t i = 0; i < a.string_refs.size(); ++i) {
    const auto &x = a.string_refs[i], &y = b.string_refs[i];
    if (x.name != y.name || x.range != y.range || x.defined != y.defined) return false;
  }
  return true;
}

bool same_option_facts(const std::optional<project::options::PackageOptionFacts>& a,
                       const std::optional<project::options::PackageOptionFacts>& b) {
  // After this line both are present or both are absent, so !a below means that neither file has
  // facts, which counts as equal.
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->path == b->path && a->option_names == b->option_names && a->open == b->open);
}

// The cycles as a sorted list, so that two sets compare regardless of order.
base::Vec<project::graph::Cycle> sorted_cycles(base::Vec<project::graph::Cycle> cycles) {
  // The list arrives by value, so sorting leaves the stored query result untouched. Only the order
  // of the cycles is evened out: the same files listed from another starting point still make a
  // different cycle.
  std::sort(cycles.begin(), cycles.end(), [](const auto& x, const auto& y) {
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end()) < 0;
  });
  return cycles;
}

// Holds what both kinds of graph have in common. The package graph is compared by this alone,
// while the include graph adds its reachable set. Unresolved items must match in order.
template <class Graph>
bool same_graph_core(const Graph& a, const Graph& b) {
  return a.unresolved == b.unresolved && sorted_cycles(a.cycles) == sorted_cycles(b.cycles) &&
         same_map(a.outgoing, b.outgoing) && same_map(a.incoming, b.incoming);
}

bool same_include_graph(const project::graph::IncludeGraph& a, const project::graph::IncludeGraph& b) {
  return same_graph_core(a, b) && same_set(a.reachable, b.reachable);
}

bool same_labels(const project::labels::ResolvedLabels& a, const project::labels::ResolvedLabels& b) {
  // Components are compared by index, so their numbering has to agree as well, not just how the
  // files are grouped.
  if (a.components.size() != b.components.size() || !same_map(a.component_of, b.component_of)) return false;
  for (std::size_t i = 0; i < a.components.size(); ++i) {
    const auto &x = a.components[i], &y = b.components[i];
    if (!same_map(x.definitions, y.definitions) || !same_set(x.references, y.references) ||
        x.complete != y.complete || x.has_document_root != y.has_document_root) {
      return false;
    }
  }
  return true;
}

bool same_citations(const project::citations::ResolvedCitations& a,
                    const project::citations::ResolvedCitations& b) {
  if (a.components.size() != b.components.size() || !same_map(a.component_of, b.component_of)) return false;
  for (std::size_t i = 0; i < a.components.size(); ++i) {
    const auto &x = a.components[i], &y = b.components[i];
    // The bibliography files are compared in list order, the keys by lookup.
    if (x.bib_files != y.bib_files || !same_set(x.keys, y.keys) || x.complete != y.complete ||
        x.has_document_root != y.has_document_root || x.cites_all != y.cites_all) {
      return false;
    }
  }
  return true;
}

bool same_options(const project::options::ResolvedPackageOptions& a,
                  const project::options::ResolvedPackageOptions& b) {
  return same_map(a.by_path, b.by_path, [](const auto& x, const auto& y) { return same_option_facts(x, y); });
}

// ----------------------------------------------------------------- checks

// One question: a query with its key, asked of either database, and how two
// answers compare.
struct Question {
  // Names the query and its file id in failure messages.
  std::string what;
  // Every result type is held as a shared pointer to const void, so that questions of all types
  // fit one vector and an answer stays alive while it is held.
  std::function<std::shared_ptr<const void>(Database&, Project)> ask;
  // Both pointers must come from this question's own ask, because the comparison casts them back
  // to that result type.
  std::function<bool(const void*, const void*)> same;
};

// Wraps a typed query and comparison into a Question. Result is deduced from the shared pointer
// ask returns, so the casts name the type that was stored and a caller cannot state it wrongly.
template <class Ask, class Same>
Question question(std::string what, Ask ask, Same same) {
  using Result = typename std::invoke_result_t<Ask, Database&, Project>::element_type;
  return Question{std::move(what),
                  [ask](Database& db, Project p) -> std::shared_ptr<const void> { return ask(db, p); },
                  [same](const void* a, const void* b) {
                    return same(*static_cast<const Result*>(a), *static_cast<const Result*>(b));
                  }};
}

// Being generic, this one comparison serves every result type that has a suitable ==.
auto equal_values = [](const auto& a, const auto& b) { return a == b; };

// Asks 15 queries of each file. With scope_signatures and the five project queries in questions(),
// that makes the 21 of the opening comment.
void per_file_questions(std::vector<Question>& out, SourceFile f) {
  const std::string id = "(" + std::to_string(f.id) + ")";
  // Adapts a query that takes a file to the shape of ask by ignoring the project. The inner lambda
  // holds query and file by value, since the questions outlive this call.
  auto file_question = [&](const char* name, auto query, auto same) {
    out.push_back(question(name + id, [query, f](Database& db, Project) { return query(db, f); }, same));
  };
  file_question("parsed_document", parsed_document,
                [](const ParsedDocument& a, const ParsedDocument& b) { return same_parse(a, b); });
  file_question("semantic_model", semantic_model, same_model);
  file_question("document_signatures", document_signatures, same_signatures);
  file_question("doc_associations", doc_associations, equal_values);
  file_question("include_edges", include_edges, equal_values);
  file_question("package_edges", package_edges, equal_values);
  file_question("file_labels", file_labels, equal_values);
  file_question("file_refs", file_refs, equal_values);
  file_question("file_glossary_keys", file_glossary_keys, equal_values);
  file_question("file_is_document_root", file_is_document_root, equal_values);
  // The BibTeX queries are put to every file, as are the LaTeX ones, whatever its extension, so
  // each parser also meets text of the other kind.
  file_question("parsed_bib_document", parsed_bib_document,
                [](const auto& a, const auto& b) { return same_parse(a, b); });
  file_question("bib_semantic_model", bib_semantic_model, same_bib_model);
  file_question("file_cite_names", file_cite_names, equal_values);
  file_question("file_cite_facts", file_cite_facts, equal_values);
  file_question("file_package_option_facts", file_package_option_facts, same_option_facts);
}

std::vector<Question> questions(const FileList& list, const std::vector<std::size_t>& outsiders) {
  std::vector<Question> out;
  std::vector<std::size_t> files;
  for (const Entry& e : list) {
    // Collects each file id once, so that a file listed twice would not have its questions
    // doubled.
    if (std::find(files.begin(), files.end(), e.file) == files.end()) files.push_back(e.file);
  }
  for (std::size_t i : files) per_file_questions(out, SourceFile{static_cast<std::uint32_t>(i)});
  // Scope signatures of every project file and of a few files outside it.
  files.insert(files.end(), outsiders.begin(), outsiders.end());
  for (std::size_t i : files) {
    SourceFile f{static_cast<std::uint32_t>(i)};
    out.push_back(question(
        "scope_signatures(" + std::to_string(i) + ")",
        [f](Database& db, Project p) { return scope_signatures(db, {p, f}); }, same_signatures));
  }
  out.push_back(question("project_graph", project::graph::project_graph, same_include_graph));
  out.push_back(question("package_graph", project::graph::package_graph,
                         [](const auto& a, const auto& b) { return same_graph_core(a, b); }));
  out.push_back(question("resolved_labels", project::labels::resolved_labels, same_labels));
  out.push_back(question("resolved_citations", project::citations::resolved_citations, same_citations));
  out.push_back(question("resolved_package_options", project::options::resolved_package_options, same_options));
  return out;
}

// Prints the list and the text of every file, dropped ones included, so that a failure shows all
// the inputs behind it.
std::string describe(const std::vector<FileState>& files, const FileList& list) {
  std::string out = "project:";
  for (const Entry& e : list) {
    out += "\n  #" + std::to_string(e.file) + " as " + e.path + " (kind " +
           std::to_string(static_cast<int>(e.kind)) + ")";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "\n--- #" + std::to_string(i) + " " + files[i].path + "\n" + files[i].text;
  }
  return out;
}

// ------------------------------------------------------------------ runner

struct EditRun {
  Rng rng;
  Database db;
  // Only ever grows. The position of a file is its SourceFile id, which is why dropped files stay
  // here.
  std::vector<FileState> files;
  FileList list;
  std::vector<FileList> history;  // earlier file lists, to come back to

  // Starts with 1 to 50 files in 30 percent of the runs and with 1 to 20 otherwise. rng is set up
  // before the body draws from it.
  explicit EditRun(std::uint64_t seed) : rng{seed} {
    for (std::size_t i = 0, n = 1 + rng.below(rng.chance(30) ? 50 : 20); i < n; ++i) add_file();
  }

  void add_file() {
    std::string path = random_path(rng);
    std::string text = random_text(rng, path);
    SourceFile f = db.new_source_file(base::Path(path), base::to_string(text));
    // Ids must run from 0 without gaps. Entry::file indexes files with them, and a fresh database
    // filled in the same order has to hand out the same ids.
    ASSERT_EQ(f.id, files.size());
    files.push_back({path, text});
    // Any position from the front to just past the end is possible, hence the + 1, which also lets
    // the first file enter an empty list.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(rng.below(list.size() + 1)),
                Entry{f.id, path, project_kind(path)});
  }

  void edit() {
    // Text edits take 55 in 100, renames 15, new files 10, drops 8, restored lists 6 and swapped
    // entries 6. A branch whose condition fails passes the draw on: 75 with 60 files already
    // created drops a file, and 10 with an empty list adds one if there is still room.
    std::size_t choice = rng.below(100);
    if (choice < 55 && !list.empty()) {
      Entry& e = list[rng.below(list.size())];
      FileState& f = files[e.file];
      f.text = edited_text(rng, f.text, f.path);
      // The generator's copy and the database must change together, because the fresh database is
      // built from the copy.
      db.set_text(SourceFile{static_cast<std::uint32_t>(e.file)}, base::to_string(f.text));
    } else if (choice < 70 && !list.empty()) {
      // A rename; the project usually follows it, as a new file list.
      std::size_t at = rng.below(list.size());
      FileState& f = files[list[at].file];
      // Either an unrelated path, which may change the extension, or the old one under a further
      // directory prefix.
      f.path = rng.chance(50) ? random_path(rng) : rng.pick(kDirs) + f.path;
      db.set_path(SourceFile{static_cast<std::uint32_t>(list[at].file)}, base::Path(f.path));
      // In the other fifth of renames the entry keeps the old path and kind, so the project and
      // the file disagree until a later rename is followed.
      if (rng.chance(80)) {
        history.push_back(list);
        list[at].path = f.path;
        list[at].kind = project_kind(f.path);
      }
    } else if (choice < 80 && files.size() < 60 && list.size() < 50) {
      // Saved before add_file, which changes list in place.
      history.push_back(list);
      add_file();
    } else if (choice < 88 && !list.empty()) {
      history.push_back(list);
      // Only the entry goes. The file remains an input, can return with an earlier list, and may
      // be asked about as an outsider in the meantime.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(rng.below(list.size())));
    } else if (choice < 94 && !history.empty()) {
      // Swapping puts the current list in the slot of the restored one, so neither is lost and
      // history does not grow. Restored entries carry the paths they had then, which later renames
      // may have left behind.
      std::swap(list, history[rng.below(history.size())]);
    } else if (list.size() > 1) {
      history.push_back(list);
      // Changes nothing but the order of the list. Both draws may hit the same entry, and then the
      // list stays as it was.
      std::swap(list[rng.below(list.size())], list[rng.below(list.size())]);
    }
  }

  // Files outside the current list, up to two.
  std::vector<std::size_t> outsiders() const {
    std::vector<std::size_t> out;
    // Walks from the newest file to the oldest. The test reads i before lowering it, so the
    // unsigned index stops cleanly: three files give 2, 1, 0.
    for (std::size_t i = files.size(); i-- > 0 && out.size() < 2;) {
      bool listed = std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.file == i; });
      if (!listed) out.push_back(i);
    }
    return out;
  }

  // Asks the long-lived database in a random order, a fresh one in list
  // order, and compares.
  void check(std::uint64_t seed, int step) {
    std::vector<Question> qs = questions(list, outsiders());
    std::vector<std::size_t> order(qs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Swaps each place from the last down to the second with one at or before it. The random order
    // varies which results are already stored when a query that builds on them is asked.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
    Project project = intern(db, list);
    // Indexed by question, not by the order of asking, so the loops below can match them up.
    // Holding the pointers keeps the first results alive for the identity check.
    std::vector<std::shared_ptr<const void>> answers(qs.size());
    for (std::size_t i : order) answers[i] = qs[i].ask(db, project);
    // Asked again with no change, every answer comes from storage.
    std::size_t runs = 0;
    // The sink receives the address of runs as its context and adds one per event. It is set only
    // after the first round, so the work done there is not counted.
    db.set_event_sink([](void* count, const QueryEvent&) { ++*static_cast<std::size_t*>(count); }, &runs);
    for (std::size_t i : order) {
      // Compares pointers, not contents: an equal result that was computed anew would fail here as
      // well.
      if (qs[i].ask(db, project) != answers[i]) ADD_FAILURE() << qs[i].what << " changed without an edit";
    }
    // Removed before runs goes out of scope, as db lives on into the next step.
    db.set_event_sink(nullptr, nullptr);
    EXPECT_EQ(runs, 0u) << "seed " << seed << ", step " << step << ": bodies ran without an edit";

    Database fresh;
    // Creates every file ever made, not just the listed ones, so that ids match and questions
    // about outsiders make sense here too.
    for (const FileState& f : files) fresh.new_source_file(base::Path(f.path), base::to_string(f.text));
    Project fresh_project = intern(fresh, list);
    for (std::size_t i = 0; i < qs.size(); ++i) {
      std::shared_ptr<const void> expected = qs[i].ask(fresh, fresh_project);
      // The first difference ends the check, so one fault is not reported again for each query
      // that builds on it.
      if (!qs[i].same(answers[i].get(), expected.get())) {
        ADD_FAILURE() << "seed " << seed << ", step " << step << ": " << qs[i].what << " differs\n"
                      << describe(files, list);
        return;
      }
    }
  }
};

TEST(DifferentialTest, TheLongLivedDatabaseAnswersAsAFreshOne) {
  constexpr std::uint64_t kSeeds = 12;
  constexpr int kSteps = 40;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    EditRun run(seed);
    // Step 0 compares the starting project before any edit, and fills the database with results
    // that the later edits have to invalidate.
    run.check(seed, 0);
    // With the check at step 0, each seed gives 41 checks, or 492 over the 12 seeds. A failure
    // stops the run at the step that showed it.
    for (int step = 1; step <= kSteps && !::testing::Test::HasFailure(); ++step) {
      // Now and then a burst of edits, so that stored results are checked
      // across many revisions at once.
      std::size_t edits = run.rng.chance(10) ? 5 + run.rng.below(10) : 1 + run.rng.below(3);
      // A tenth of the steps make 5 to 14 edits and the others 1 to 3, with no query asked in
      // between.
      for (; edits > 0; --edits) run.edit();
      run.check(seed, step);
    }
    // Stops at the first failing seed, so the report names one seed and step to repeat.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quorlix::incremental
