// The real-file check of the per-file facts, asked through one query
// database: every file under the given folders becomes a `SourceFile`
// (gzip-compressed files are read decompressed, under their name without
// ".gz"); every package and class source (.sty, .cls) gives its
// `package_edges` and `file_package_option_facts`, every documented source
// (.dtx) its `doc_associations`, every bibliography (.bib) its
// `file_cite_names`. Checks what must hold of every result, that each body
// ran once and that asking again is answered from storage, and prints the
// files per kind, the counts of edges, option facts, associations and cite
// names, the time taken and every fault.
//
//   quorlix_realfacts [--threads N] [FOLDER ...]
//
// Without folders it walks $QUORLIX_TEXLIVE_CACHE/root (default
// $HOME/.cache/quorlix/texlive/root), where tools/fetch_texlive.sh unpacks
// Debian's TeX Live packages. Files that are not valid UTF-8 are counted and
// skipped. The threads ask the database at once; a fatal report ends the run.
// Exits non-zero on any fault, and when no file was found.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/syntax_tree.h"
#include "base/text.h"
#include "incremental/bib_queries.h"
#include "incremental/database.h"
#include "incremental/fact_queries.h"
#include "incremental/latex_queries.h"
#include "project/include.h"
#include "project/options.h"
#include "project/package.h"
#include "semantic/doc.h"
#include "semantic/model.h"
#include "syntax/accessors.h"
#include "support/texlive_cache.h"
#include "syntax/kind.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorlix::base::Path;
using quorlix::base::SyntaxNode;
using quorlix::base::TextRange;
namespace package = quorlix::project::package;
namespace options = quorlix::project::options;
namespace doc = quorlix::semantic::doc;
namespace incremental = quorlix::incremental;

// The values serve as indexes into `kKindNames`, `kBodiesPerFile` and the per-kind counters in
// `main`, so the order here must match those tables and `kKinds` must equal the number of
// enumerators.
enum class Kind : std::uint8_t { Sty, Cls, Dtx, Bib };
constexpr std::size_t kKinds = 4;
const char* const kKindNames[kKinds] = {".sty", ".cls", ".dtx", ".bib"};
// The bodies that the first question of a file's facts runs: package and
// class sources `package_edges`, `file_package_option_facts`,
// `parsed_document` and `semantic_model`; documented sources
// `doc_associations` and `parsed_document`; bibliographies
// `file_cite_names`, `bib_semantic_model` and `parsed_bib_document`.
constexpr std::uint64_t kBodiesPerFile[kKinds] = {4, 4, 2, 3};

// `path` is what gets opened on disk and named in fault lines, while `project_path` is what the
// database is told. The two differ only for gzip-compressed files.
struct FileEntry {
  std::string path;
  std::string project_path;  // the path the project model would see: ".gz" removed
  Kind kind;
  bool gzip;
};

// `Pending` is the starting value and also the state of a file that was entered but not yet asked
// about. `enter` leaves it in place on success, and `ask` works on no other state. A file still
// `Pending` at the end is reported as a fault.
enum class Outcome : std::uint8_t { Pending, Done, NotUtf8, Unreadable, Fault };

// What one file gave. Counters are indexed by the enumerations' values.
struct Facts {
  // Indexed by the edge kind in the order that the report in `main` prints: usepackage,
  // RequirePackage, documentclass, LoadClass, LoadClassWithOptions. A further kind would need a
  // larger array here, a longer summing loop and another printed column.
  std::uint64_t package_edges[5] = {};
  std::uint64_t edges_without_path = 0;
  std::uint64_t keyval_edges = 0;  // edges whose target is a key-value option package
  bool has_option_facts = false;
  bool options_open = false;
  std::uint64_t option_names = 0;
  // Indexed by the association kind, printed as macro, environment, DescribeMacro, DescribeEnv.
  // The size is repeated as a literal in the summing loop in `main`.
  std::uint64_t associations[4] = {};
  std::uint64_t code_ranges = 0;
  std::uint64_t verbatim_describe_macro = 0;  // `\DescribeMacro|\foo|`, which gives no association
  std::uint64_t documenting_environments = 0;  // `macro` and `environment` environments in the tree
  std::uint64_t cite_names = 0;
  // Holds the first failure only. The checks test for an empty string before writing, so a later
  // failure does not replace an earlier one, while the counters go on being filled.
  std::string fault;  // empty when every check held
};

struct Result {
  Outcome outcome = Outcome::Pending;
  std::uint64_t bytes = 0;
  incremental::SourceFile file;  // when read
  Facts facts;
};

// Ranges are half-open and may share bounds with the outer one: [7,7) and [0,7) both lie inside
// [0,7). The middle comparison also refuses a reversed range, so [5,3) is inside nothing.
bool inside(TextRange inner, TextRange outer) {
  return outer.start <= inner.start && inner.start <= inner.end && inner.end <= outer.end;
}

std::string range_text(TextRange r) {
  return "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
}

// The facts of a package or class source: the edges and option facts from
// the queries; the edges with their ranges, for the range checks, from the
// tree that `parsed_document` stored.
Facts package_source_facts(incremental::Database& db, incremental::SourceFile file, const Path& path) {
  Facts f;
  std::shared_ptr<const quorlix::base::Vec<package::PackageEdgeKey>> keys = incremental::package_edges(db, file);
  std::shared_ptr<const std::optional<options::PackageOptionFacts>> facts =
      incremental::file_package_option_facts(db, file);

  // The expected count of four bodies covers `parsed_document` once, so this question must find
  // the tree already stored by the queries above instead of parsing again.
  std::shared_ptr<const quorlix::ParsedDocument> parsed = incremental::parsed_document(db, file);
  quorlix::base::TreeView view(parsed->root);
  const SyntaxNode root = view.root();
  const TextRange whole = root.range();
  std::optional<Path> base = quorlix::project::include::base_directory_of(path);
  // Collected directly, not through a query, because the keys that `package_edges` returns carry
  // only path and kind, and the check below needs ranges. As no query is asked here, the
  // collection adds nothing to the expected number of bodies.
  quorlix::base::Vec<package::PackageEdge> edges = package::collect_package_edges(root, base);
  for (const package::PackageEdge& edge : edges) {
    ++f.package_edges[static_cast<std::size_t>(edge.kind)];
    // An edge without a path is still counted under its kind above, so this number is a subset of
    // the edge total, not an addition to it.
    if (!edge.path) ++f.edges_without_path;
    if (f.fault.empty() && !inside(edge.range, whole)) {
      f.fault = "package edge range " + range_text(edge.range) + " outside the file";
    }
    // The span holds just this one edge, so the answer concerns it alone and the counter grows per
    // edge, not per file.
    if (edge.path && options::uses_keyval_option_package({&edge, 1})) ++f.keyval_edges;
  }
  // The sizes are compared first, which keeps `(*keys)[i]` within bounds in the loop. The loop
  // stops at the first mismatch, and the same edges in another order count as a disagreement.
  bool keys_agree = keys->size() == edges.size();
  for (std::size_t i = 0; keys_agree && i < edges.size(); ++i) {
    keys_agree = (*keys)[i] == package::PackageEdgeKey{edges[i].path, edges[i].kind};
  }
  if (f.fault.empty() && !keys_agree) f.fault = "package_edges and collect_package_edges disagree";

  // Option facts are expected exactly for .sty sources. The test runs both ways: facts missing for
  // a .sty file are a fault, and so are facts present for a .cls file.
  const bool sty = path.extension() == std::optional<std::string_view>("sty");
  if (f.fault.empty() && facts->has_value() != sty) {
    f.fault = sty ? "a .sty file without option facts" : "option facts for a file that is no .sty";
  }
  // `facts` is a pointer to an optional: one dereference gives the optional tested here, the
  // second the value inside it.
  if (*facts) {
    const options::PackageOptionFacts& o = **facts;
    f.has_option_facts = true;
    f.options_open = o.open;
    f.option_names = o.option_names.size();
    if (f.fault.empty() && o.path != path) f.fault = "option facts under another path";
    // Order is tested before repetition because `adjacent_find` sees only neighbouring duplicates.
    // For {a, b, a} it would find none, but that list already fails here as unsorted.
    if (f.fault.empty() && !std::is_sorted(o.option_names.begin(), o.option_names.end())) {
      f.fault = "option names not sorted";
    }
    if (f.fault.empty() && std::adjacent_find(o.option_names.begin(), o.option_names.end()) !=
                               o.option_names.end()) {
      f.fault = "option names repeated";
    }
    if (f.fault.empty() && !options::package_option_facts_equal(*facts, *facts)) {
      f.fault = "option facts unequal to themselves";
    }
  }
  return f;
}

// The facts of a documented source: `doc_associations`, checked against the
// tree that `parsed_document` stored.
Facts documented_source_facts(incremental::Database& db, incremental::SourceFile source) {
  Facts f;
  std::shared_ptr<const quorlix::base::Vec<doc::DocAssociation>> associations =
      incremental::doc_associations(db, source);
  const quorlix::base::Vec<doc::DocAssociation>& list = *associations;
  std::shared_ptr<const quorlix::ParsedDocument> parsed = incremental::parsed_document(db, source);
  quorlix::base::TreeView view(parsed->root);
  const SyntaxNode root = view.root();
  const TextRange file = root.range();
  // Keeps the first message only, prefixed with the association's name and range. The checks below
  // all run whatever the earlier ones found, so their order decides which problem of an
  // association is reported.
  auto fault = [&](const doc::DocAssociation& a, const std::string& what) {
    if (f.fault.empty()) f.fault = "association \"" + std::string(a.name) + "\" " + range_text(a.range) + ": " + what;
  };
  for (const doc::DocAssociation& a : list) {
    ++f.associations[static_cast<std::size_t>(a.kind)];
    f.code_ranges += a.code_ranges.size();
    if (!inside(a.range, file)) fault(a, "range outside the file");
    if (!inside(a.name_range, a.range)) fault(a, "name range " + range_text(a.name_range) + " outside its range");
    const bool macro = a.kind == doc::DocAssociationKind::Macro || a.kind == doc::DocAssociationKind::DescribeMacro;
    // Macro names keep their backslash, and at least one character must follow it: "\a" passes, a
    // lone "\" does not.
    if (macro && (a.name.size() < 2 || a.name[0] != '\\')) fault(a, "a macro name without backslash");
    // The empty name needs its own test, since trimming it changes nothing and the comparison
    // would accept it. A name such as " foo" fails because trimming gives "foo".
    if (!macro && (a.name.empty() || quorlix::base::trim(a.name) != a.name)) fault(a, "an environment name not trimmed");
    // Only the two environment forms enclose code. The describing commands must come with an empty
    // list of code ranges.
    const bool has_code = a.kind == doc::DocAssociationKind::Macro || a.kind == doc::DocAssociationKind::Environment;
    if (!has_code && !a.code_ranges.empty()) fault(a, "code ranges on a command");
    for (std::size_t i = 0; i < a.code_ranges.size(); ++i) {
      const TextRange code = a.code_ranges[i];
      if (!inside(code, file)) fault(a, "code range " + range_text(code) + " outside the file");
      if (!inside(code, a.range)) fault(a, "code range " + range_text(code) + " outside its association");
      // Ranges may touch but not overlap: [10,20) then [20,25) passes, [10,20) then [19,25) fails.
      // Comparing with the previous range is enough, because a reversed range has already been
      // reported by the checks above.
      if (i > 0 && code.start < a.code_ranges[i - 1].end) fault(a, "code ranges overlap or out of order");
    }
  }
  if (f.fault.empty() && !doc::doc_associations_equal(list, list)) f.fault = "associations unequal to themselves";

  // `\DescribeMacro|\foo|` holds its name in a verbatim token, not a group,
  // and `\begin{macro}{\a@b.c}` one that is no command name: counted to show
  // how often the rules leave such constructs out.
  quorlix::base::for_each_node_preorder(root, [&](SyntaxNode node) {
    using quorlix::syntax::SyntaxKind;
    const SyntaxKind kind = quorlix::syntax::syntax_kind_from_raw(node.raw_kind());
    if (kind == SyntaxKind::Environment) {
      // Each step yields nothing when the one before it did, so an environment with a missing or
      // non-plain name is passed over without a fault.
      auto begin = quorlix::syntax::begin_child(node);
      auto name = begin ? quorlix::syntax::environment_name_child(*begin) : std::nullopt;
      auto text = name ? quorlix::syntax::plain_group_text(*name) : std::nullopt;
      if (text && (*text == "macro" || *text == "environment")) ++f.documenting_environments;
      // Ends the work on this node only. The callback returns nothing that could stop the walk, so
      // nodes nested in the environment still get their turn.
      return;
    }
    if (kind != SyntaxKind::Command) return;
    auto token = quorlix::syntax::command_name_token(node);
    if (!token || quorlix::syntax::command_name_view(*token) != "DescribeMacro") return;
    // With a group as first argument the command has the ordinary form `\DescribeMacro{\foo}`,
    // which is not what this counter is for.
    if (quorlix::syntax::argument_group(node, 0)) return;
    for (quorlix::base::SyntaxElement child : node.children_with_tokens()) {
      if (child.is_token() &&
          quorlix::syntax::syntax_kind_from_raw(child.raw_kind()) == SyntaxKind::InlineVerbatim) {
        ++f.verbatim_describe_macro;
        // One verbatim token is enough, so a command adds at most one to the counter however many
        // such tokens it holds.
        break;
      }
    }
  });
  return f;
}

// The citation keys of a bibliography: a key list (ascending byte-wise,
// no two equal).
Facts bibliography_facts(incremental::Database& db, incremental::SourceFile file) {
  Facts f;
  std::shared_ptr<const incremental::KeyList> names = incremental::file_cite_names(db, file);
  f.cite_names = names->size();
  // Starts at 1 to compare each name with the one before it, so lists of no or one name pass. The
  // comparison is strict: a repeated name fails just as one out of order does. The loop ends at
  // the first failure.
  for (std::size_t i = 1; i < names->size() && f.fault.empty(); ++i) {
    if (!((*names)[i - 1].view() < (*names)[i].view())) {
      f.fault = "cite names not ascending at \"" + std::string((*names)[i].view()) + "\"";
    }
  }
  return f;
}

// Changes A to Z only and leaves other bytes alone, so the result does not depend on the locale
// and multi-byte characters in file names stay intact.
std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Decides by the lower-cased name whether a file takes part, and fills `entry` when it does. For
// "Doc.DTX.gz" the name becomes "doc.dtx.gz", then "doc.dtx" with `gzip` set, and the extension
// "dtx" selects `Kind::Dtx`. When the result is false, `entry` may be partly written and must not
// be used.
bool classify(const fs::path& path, FileEntry& entry) {
  std::string name = lower_ascii(path.filename().string());
  entry.gzip = name.size() > 3 && name.ends_with(".gz");
  if (entry.gzip) name.resize(name.size() - 3);
  auto dot = name.rfind('.');
  // A dot in first place marks a hidden file without extension, so a file named just ".sty" is not
  // taken for a package.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext == "sty") {
    entry.kind = Kind::Sty;
  } else if (ext == "cls") {
    entry.kind = Kind::Cls;
  } else if (ext == "dtx") {
    entry.kind = Kind::Dtx;
  } else if (ext == "bib") {
    entry.kind = Kind::Bib;
  } else {
    return false;
  }
  entry.path = path.string();
  // Built from the original path, not from the lower-cased name, so the project sees the real
  // spelling. Cutting three characters removes ".gz" in either case.
  entry.project_path = entry.path;
  if (entry.gzip) entry.project_path.resize(entry.project_path.size() - 3);
  return true;
}

std::vector<FileEntry> collect(const std::vector<std::string>& roots) {
  return quorlix::test::collect_files<FileEntry>(roots, classify);
}

bool read_file(const FileEntry& file, std::string& out) {
  return quorlix::test::read_source_file(file.path, file.gzip, out);
}

// Reads the file and enters it into the database.
void enter(incremental::Database& db, const FileEntry& file, Result& r) {
  std::string text;
  if (!read_file(file, text)) {
    r.outcome = Outcome::Unreadable;
    return;
  }
  // Recorded before the UTF-8 check, but `main` adds it to the total only for files whose queries
  // were asked.
  r.bytes = text.size();
  if (quorlix::base::find_invalid_utf8(text) != std::string_view::npos) {
    r.outcome = Outcome::NotUtf8;
    return;
  }
  // The outcome stays `Pending` on purpose: that is how `ask` recognises a file that has a usable
  // `SourceFile`.
  r.file = db.new_source_file(Path(file.project_path), quorlix::base::to_string(text));
}

// Asks the file's queries; `parsed_document` takes the parse options from
// the path's kind.
void ask(incremental::Database& db, const FileEntry& file, Result& r) {
  // Files that were unreadable or not UTF-8 never received a database entry, so `r.file` must not
  // be used for them.
  if (r.outcome != Outcome::Pending) return;
  switch (file.kind) {
    case Kind::Sty:
    case Kind::Cls: r.facts = package_source_facts(db, r.file, Path(file.project_path)); break;
    case Kind::Dtx: r.facts = documented_source_facts(db, r.file); break;
    case Kind::Bib: r.facts = bibliography_facts(db, r.file); break;
  }
  r.outcome = r.facts.fault.empty() ? Outcome::Done : Outcome::Fault;
}

// Asks again: every answer must come from storage, the very same result.
bool same_answers(incremental::Database& db, const FileEntry& file, const Result& r) {
  // A file that was never asked about has no answer that could change, so it counts as unchanged.
  if (r.outcome != Outcome::Done && r.outcome != Outcome::Fault) return true;
  switch (file.kind) {
    case Kind::Sty:
    case Kind::Cls:
      // Compares the shared pointers, not the contents: both questions must return the same stored
      // object, and an equal copy would fail. That neither question ran a body is established
      // separately by the event count in `main`.
      return incremental::package_edges(db, r.file) == incremental::package_edges(db, r.file) &&
             incremental::file_package_option_facts(db, r.file) ==
                 incremental::file_package_option_facts(db, r.file);
    case Kind::Dtx: return incremental::doc_associations(db, r.file) == incremental::doc_associations(db, r.file);
    case Kind::Bib: return incremental::file_cite_names(db, r.file) == incremental::file_cite_names(db, r.file);
  }
  return false;
}

// Runs `work(i)` for every index on `threads` threads; the wall time.
template <class Work>
double run_parallel(unsigned threads, std::size_t count, Work work) {
  // Threads draw the next index from this shared counter, so each index goes to exactly one thread
  // and a few large files do not leave the others idle, as fixed shares could.
  std::atomic<std::size_t> next{0};
  auto t0 = Clock::now();
  {
    // The block matters: leaving it destroys the `jthread`s, which joins them. The time is
    // therefore taken after all work is done, the references captured by the threads stay valid,
    // and the caller sees every result written.
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        // Each thread ends on its first index past the range, so the counter overshoots: with 10
        // items and 6 threads it finishes at 16. Those extra indexes are never passed to `work`.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
      });
    }
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Called from the threads that run query bodies, with the counter given to `set_event_sink` as
// `context`. Relaxed order is enough because `main` reads the total only after the threads are
// joined.
void count_event(void* context, const incremental::QueryEvent&) {
  static_cast<std::atomic<std::uint64_t>*>(context)->fetch_add(1, std::memory_order_relaxed);
}

std::string default_root() { return quorlix::test::texlive_root(); }

}  // namespace

int main(int argc, char** argv) {
  // `hardware_concurrency` may return 0 when the number is unknown; the inner `max` turns that
  // into one thread, and the default is capped at six.
  unsigned threads = std::min(6u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // When `--threads` is the last argument it has no value, so it falls through to the next
    // branch and prints the usage.
    if (arg == "--threads" && i + 1 < argc) {
      // `atoi` gives 0 for text that is no number, and `max` raises that and negative values to
      // one thread.
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "usage: %s [--threads N] [FOLDER ...]\n", argv[0]);
      return 2;
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.empty()) roots.push_back(default_root());

  std::vector<FileEntry> files = collect(roots);
  if (files.empty()) {
    std::fprintf(stderr, "no .sty, .cls, .dtx or .bib file found (run tools/fetch_texlive.sh)\n");
    return 1;
  }

  // Sized before any thread starts, so the vector never reallocates while they run. Each index is
  // handled by one thread per pass, which lets the threads write their own elements without a
  // lock.
  std::vector<Result> results(files.size());
  incremental::Database db;
  std::atomic<std::uint64_t> events{0};
  // Must be set before the first question, or bodies would run uncounted and the comparison with
  // the expected number would fail.
  db.set_event_sink(count_event, &events);
  // The three passes must stay separate and in this order. Every file is entered before the first
  // question is asked, and the second round starts only once all first answers are stored;
  // otherwise the times and body counts of the rounds would mix.
  const double read_wall = run_parallel(threads, files.size(), [&](std::size_t i) { enter(db, files[i], results[i]); });
  const double first_wall = run_parallel(threads, files.size(), [&](std::size_t i) { ask(db, files[i], results[i]); });
  // Reads the count and resets it in one step, so `again_events` covers the second round alone.
  const std::uint64_t first_events = events.exchange(0);
  std::atomic<std::size_t> changed_answers{0};
  const double again_wall = run_parallel(threads, files.size(), [&](std::size_t i) {
    if (!same_answers(db, files[i], results[i])) changed_answers.fetch_add(1);
  });
  const std::uint64_t again_events = events.load();

  std::size_t found[kKinds] = {}, done[kKinds] = {}, gzipped[kKinds] = {};
  std::size_t not_utf8 = 0, unreadable = 0, faults = 0;
  std::uint64_t bytes = 0, expected_events = 0;
  Facts total;
  std::uint64_t open = 0, closed = 0, sty_with_names = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto k = static_cast<std::size_t>(files[i].kind);
    ++found[k];
    gzipped[k] += files[i].gzip;
    const Result& r = results[i];
    // `continue` moves on to the next file, so skipped files appear in `found` but not in `done`
    // or the totals. `break` leaves only the switch and lets the file's counters be added below.
    switch (r.outcome) {
      case Outcome::NotUtf8: ++not_utf8; continue;
      case Outcome::Unreadable: ++unreadable; continue;
      case Outcome::Pending: ++faults; continue;
      case Outcome::Fault: ++faults; break;
      case Outcome::Done: break;
    }
    ++done[k];
    bytes += r.bytes;
    expected_events += kBodiesPerFile[k];
    const Facts& f = r.facts;
    for (std::size_t e = 0; e < 5; ++e) total.package_edges[e] += f.package_edges[e];
    total.edges_without_path += f.edges_without_path;
    total.keyval_edges += f.keyval_edges;
    // Keeps sources without option facts out of both the open and the closed count, which
    // therefore add up to the number of files that have facts.
    if (f.has_option_facts) {
      (f.options_open ? open : closed) += 1;
      total.option_names += f.option_names;
      sty_with_names += f.option_names > 0;
    }
    for (std::size_t a = 0; a < 4; ++a) total.associations[a] += f.associations[a];
    total.code_ranges += f.code_ranges;
    total.verbatim_describe_macro += f.verbatim_describe_macro;
    total.documenting_environments += f.documenting_environments;
    total.cite_names += f.cite_names;
  }
  // A file that failed a check ran its bodies as well.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (results[i].outcome == Outcome::Fault) expected_events += kBodiesPerFile[static_cast<std::size_t>(files[i].kind)];
  }
  std::string engine_fault;
  // The three checks form a chain, so only the first that fails is reported.
  if (first_events != expected_events) {
    engine_fault = "the first questions ran " + std::to_string(first_events) + " bodies, not " +
                   std::to_string(expected_events);
  } else if (again_events != 0) {
    engine_fault = "asking again ran " + std::to_string(again_events) + " bodies";
  } else if (changed_answers.load() != 0) {
    engine_fault = std::to_string(changed_answers.load()) + " files answered differently when asked again";
  }

  std::printf("files found: %zu\n", files.size());
  for (std::size_t k = 0; k < kKinds; ++k) {
    std::printf("  %s %5zu found (%zu gzip-compressed), %5zu read\n", kKindNames[k], found[k], gzipped[k], done[k]);
  }
  std::printf("skipped, not valid UTF-8: %zu; unreadable: %zu; faults: %zu\n", not_utf8, unreadable, faults);
  std::uint64_t edges = 0;
  // The total is the sum over the five kinds; edges without a path and edges to key-value packages
  // are already contained in it.
  for (std::uint64_t e : total.package_edges) edges += e;
  std::printf("package edges (.sty/.cls): %llu: usepackage %llu, RequirePackage %llu, documentclass %llu, "
              "LoadClass %llu, LoadClassWithOptions %llu; without path %llu; to key-value option packages %llu\n",
              static_cast<unsigned long long>(edges), static_cast<unsigned long long>(total.package_edges[0]),
              static_cast<unsigned long long>(total.package_edges[1]),
              static_cast<unsigned long long>(total.package_edges[2]),
              static_cast<unsigned long long>(total.package_edges[3]),
              static_cast<unsigned long long>(total.package_edges[4]),
              static_cast<unsigned long long>(total.edges_without_path),
              static_cast<unsigned long long>(total.keyval_edges));
  std::printf("option facts (.sty): %llu open, %llu closed; %llu option names in %llu files\n",
              static_cast<unsigned long long>(open), static_cast<unsigned long long>(closed),
              static_cast<unsigned long long>(total.option_names), static_cast<unsigned long long>(sty_with_names));
  // The number left out is a difference: with 12 such environments in the trees, 7 macro and 3
  // environment associations, 2 are reported as giving none.
  std::printf("documentation associations (.dtx): macro %llu, environment %llu, DescribeMacro %llu, "
              "DescribeEnv %llu; code ranges %llu\n"
              "  left out: macro and environment environments without a usable name %llu, "
              "\\DescribeMacro with a verbatim name %llu\n",
              static_cast<unsigned long long>(total.associations[0]),
              static_cast<unsigned long long>(total.associations[1]),
              static_cast<unsigned long long>(total.associations[2]),
              static_cast<unsigned long long>(total.associations[3]),
              static_cast<unsigned long long>(total.code_ranges),
              static_cast<unsigned long long>(total.documenting_environments - total.associations[0] -
                                              total.associations[1]),
              static_cast<unsigned long long>(total.verbatim_describe_macro));
  std::printf("cite names (.bib): %llu\n", static_cast<unsigned long long>(total.cite_names));
  // Megabytes are decimal, one million bytes each, and measure the text as entered in the
  // database, after decompression.
  std::printf("%.1f MB in one database, %u threads: read and entered %.2f s; first questions %.2f s "
              "(%llu bodies); asked again %.3f s (%llu bodies)\n",
              static_cast<double>(bytes) / 1e6, threads, read_wall, first_wall,
              static_cast<unsigned long long>(first_events), again_wall,
              static_cast<unsigned long long>(again_events));
  if (!engine_fault.empty()) std::printf("FAULT database: %s\n", engine_fault.c_str());
  // Walks the files in index order once the threads are done, so the order of the fault lines does
  // not depend on which thread finished first.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Result& r = results[i];
    if (r.outcome == Outcome::Fault) std::printf("FAULT %s: %s\n", files[i].path.c_str(), r.facts.fault.c_str());
    if (r.outcome == Outcome::Pending) std::printf("FAULT %s: never read\n", files[i].path.c_str());
  }
  // Skipped files alone do not fail the run: those that are unreadable or not UTF-8 are printed in
  // the counts but leave the exit status at 0.
  return faults == 0 && engine_fault.empty() ? 0 : 1;
}
