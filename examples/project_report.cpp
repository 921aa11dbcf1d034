// project_report: a C++ host of the quorlix project model.
//
//   project_report FOLDER [--edit FILE] [--threads N] [--time]
//
// Reads every .tex, .sty, .cls, .dtx, .ins and .bib file below FOLDER (the
// extension's ASCII case does not matter) into a query database, one
// SourceFile each under its path relative to FOLDER, interns the project and
// prints, for each document root, the files of its include component, the
// include commands that name no file of the project, include cycles,
// undefined references, unused and repeated labels, undefined citations and
// the packages it reaches. Positions are FILE:LINE:COLUMN, 1-based; columns
// count UTF-8 characters (code points), not bytes. A file that is not valid
// UTF-8 is named and skipped.
//
// With --edit FILE the host then appends a comment line to that file's text
// in the database (the file on disk is left alone), asks the same questions
// again and prints the query bodies that ran because of the edit. With
// --threads N, N threads first ask the per-file queries of all files at once
// (the report then finds them in storage). With --time it writes how long
// each step took to standard error. Everything on standard output is sorted,
// so two runs over the same folder print the same text, with any number of
// threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/path.h"
#include "base/syntax_tree.h"
#include "base/text.h"
#include "incremental/bib_queries.h"
#include "incremental/database.h"
#include "incremental/fact_queries.h"
#include "incremental/inputs.h"
#include "incremental/latex_queries.h"
#include "incremental/query_table.h"
#include "project/graph.h"
#include "project/include.h"
#include "project/package.h"
#include "project/queries.h"
#include "syntax/accessors.h"
#include "syntax/kind.h"

namespace {

using namespace quorlix;
using incremental::Database;
using incremental::FileKind;
using incremental::Project;
using incremental::ProjectFile;
using incremental::QueryEvent;
using incremental::SourceFile;
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string_view view(const base::Path& path) { return path.bytes(); }

// ------------------------------------------------------------ the folder

struct FoundFile {
  base::Path path;  // relative to the folder
  FileKind kind;
  std::string text;
};

bool read_bytes(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The files of the six kinds below `folder`, sorted by path. Unreadable
// files and files that are not UTF-8 go to `skipped` as one line each.
std::vector<FoundFile> find_files(const fs::path& folder, std::vector<std::string>& skipped) {
  std::vector<FoundFile> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    base::Path relative(it->path().lexically_relative(folder).generic_string());
    std::optional<FileKind> kind = incremental::file_kind_from_path(relative);
    if (!kind) continue;
    FoundFile file{relative, *kind, {}};
    if (!read_bytes(it->path(), file.text)) {
      skipped.push_back(std::string(view(relative)) + ": cannot be read");
      continue;
    }
    std::size_t bad = base::find_invalid_utf8(file.text);
    if (bad != std::string_view::npos) {
      skipped.push_back(std::string(view(relative)) + ": not UTF-8 (byte " + std::to_string(bad) + ")");
      continue;
    }
    found.push_back(std::move(file));
  }
  if (ec) skipped.push_back(folder.generic_string() + ": " + ec.message() + " (listing stopped)");
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  std::sort(skipped.begin(), skipped.end());
  return found;
}

// ------------------------------------------------------------ positions

struct Position {
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in UTF-8 characters
};

// Where each line of a text starts, to turn byte offsets into positions.
struct LineIndex {
  std::shared_ptr<const base::String> text;
  std::vector<std::uint32_t> starts;
};

LineIndex make_line_index(std::shared_ptr<const base::String> text) {
  LineIndex index{std::move(text), {0}};
  const base::String& t = *index.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') index.starts.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return index;
}

Position position_of(const LineIndex& index, std::uint32_t offset) {
  auto after = std::upper_bound(index.starts.begin(), index.starts.end(), offset);
  auto line = static_cast<std::uint32_t>(after - index.starts.begin());
  std::uint32_t column = 1;
  const base::String& t = *index.text;
  for (std::uint32_t i = index.starts[line - 1]; i < offset && i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

// ------------------------------------------------------------ findings

// One line of a list: where, when a range is known, and what.
struct Finding {
  base::Path path;
  std::optional<Position> at;
  std::string text;
};

bool finding_less(const Finding& a, const Finding& b) {
  if (a.path != b.path) return a.path < b.path;
  std::uint32_t al = a.at ? a.at->line : 0, bl = b.at ? b.at->line : 0;
  if (al != bl) return al < bl;
  std::uint32_t ac = a.at ? a.at->column : 0, bc = b.at ? b.at->column : 0;
  if (ac != bc) return ac < bc;
  return a.text < b.text;
}

std::string location(const base::Path& path, std::optional<Position> at) {
  std::string out(view(path));
  if (at) out += ":" + std::to_string(at->line) + ":" + std::to_string(at->column);
  return out;
}

void print_list(std::string& out, std::string_view title, std::vector<Finding> findings) {
  out += "  ";
  out += title;
  if (findings.empty()) {
    out += ": none\n";
    return;
  }
  out += ":\n";
  std::sort(findings.begin(), findings.end(), finding_less);
  for (const Finding& f : findings) {
    out += "    " + location(f.path, f.at) + ": " + f.text + "\n";
  }
}

const char* include_command(project::include::IncludeEdgeKind kind) {
  using K = project::include::IncludeEdgeKind;
  switch (kind) {
    case K::Input: return "\\input";
    case K::Include: return "\\include";
    case K::Import: return "\\import";
    case K::Subimport: return "\\subimport";
    case K::Subfile: return "\\subfile";
    case K::LoadGlsEntries: return "\\loadglsentries";
  }
  return "?";
}

// ------------------------------------------------------------ the report

// Asks the queries and writes the report. Everything it reads comes from the
// database, so after an edit the same calls answer for the new revision.
class Reporter {
 public:
  Reporter(Database& db, Project project, const base::Vec<ProjectFile>& files)
      : db_(db), project_(project), files_(files) {}

  std::string run() {
    out_.clear();
    lines_.clear();
    graph_ = project::graph::project_graph(db_, project_);
    packages_ = project::graph::package_graph(db_, project_);
    labels_ = project::labels::resolved_labels(db_, project_);
    citations_ = project::citations::resolved_citations(db_, project_);
    options_ = project::options::resolved_package_options(db_, project_);
    unresolved_includes_.clear();
    for (const auto& edge : graph_->unresolved) unresolved_includes_[edge.source].push_back(&edge);
    unresolved_packages_.clear();
    for (const auto& edge : packages_->unresolved) unresolved_packages_[edge.source].push_back(&edge);

    std::size_t latex = 0, bib = 0;
    std::vector<const ProjectFile*> roots;
    for (const ProjectFile& f : files_) {
      if (f.kind == FileKind::Bib) {
        ++bib;
        continue;
      }
      ++latex;
      if (*incremental::file_is_document_root(db_, f.file)) roots.push_back(&f);
    }
    out_ += std::to_string(files_.size()) + " files (" + std::to_string(latex) + " LaTeX, " +
            std::to_string(bib) + " BibTeX), " + std::to_string(roots.size()) + " document root" +
            (roots.size() == 1 ? "" : "s") + "\n";

    // Members of each component, in path order (the files are sorted).
    std::map<std::uint64_t, std::vector<const ProjectFile*>> members;
    for (const ProjectFile& f : files_) {
      if (f.kind == FileKind::Bib) continue;
      if (const std::uint64_t* c = base::find_ptr(labels_->component_of, f.path)) {
        members[*c].push_back(&f);
      }
    }
    std::map<std::uint64_t, const ProjectFile*> first_root;
    for (const ProjectFile* root : roots) {
      std::uint64_t c = labels_->component_of.at(root->path);
      out_ += "\ndocument " + std::string(view(root->path)) + "\n";
      auto [seen, fresh] = first_root.emplace(c, root);
      if (!fresh) {
        out_ += "  in one include component with " + std::string(view(seen->second->path)) +
                ": see there\n";
        continue;
      }
      report_component(*root, c, members[c]);
    }
    return out_;
  }

 private:
  const LineIndex& lines_of(SourceFile file) {
    auto it = lines_.find(file.id);
    if (it == lines_.end()) it = lines_.emplace(file.id, make_line_index(db_.text(file))).first;
    return it->second;
  }
  Position at(SourceFile file, std::uint32_t offset) { return position_of(lines_of(file), offset); }

  // An include or package command as found in a file's tree: the edge the
  // graph knows it by, and where the command's name starts (its node's range
  // also covers the comments before it).
  template <class Kind>
  struct Ranged {
    std::optional<base::Path> path;
    Kind kind;
    std::uint32_t offset;
  };

  // Every edge that `edges_of(command, base_directory)` finds in the file, in
  // document order, as the edge queries list them.
  template <class Kind, class EdgesOf>
  std::vector<Ranged<Kind>> ranged_edges(const ProjectFile& f, EdgesOf edges_of) {
    std::shared_ptr<const incremental::ParsedDocument> doc = incremental::parsed_document(db_, f.file);
    base::TreeView tree(doc->root);  // our own cursor view over the stored tree
    std::optional<base::Path> dir = project::include::base_directory_of(f.path);
    std::vector<Ranged<Kind>> out;
    base::for_each_node_preorder(tree.root(), [&](base::SyntaxNode node) {
      if (syntax::syntax_kind_from_raw(node.raw_kind()) != syntax::SyntaxKind::Command) return;
      auto edges = edges_of(node, dir);
      if (edges.empty()) return;
      std::optional<base::SyntaxToken> name = syntax::command_name_token(node);
      std::uint32_t offset = name ? name->range().start : node.range().start;
      for (auto& edge : edges) out.push_back({std::move(edge.path), edge.kind, offset});
    });
    return out;
  }

  // The positions of a file's unresolved graph edges: each is the next
  // command of its kind and target, since both lists keep document order.
  template <class Kind, class GraphEdge>
  std::vector<std::optional<Position>> match_positions(const ProjectFile& f,
                                                       const std::vector<Ranged<Kind>>& ranged,
                                                       const std::vector<const GraphEdge*>& edges) {
    std::vector<std::optional<Position>> out;
    std::size_t next = 0;
    for (const GraphEdge* edge : edges) {
      while (next < ranged.size() &&
             !(ranged[next].kind == edge->kind && base::optional_path_equal(ranged[next].path, edge->target))) {
        ++next;
      }
      if (next < ranged.size()) {
        out.push_back(at(f.file, ranged[next++].offset));
      } else {
        out.push_back(std::nullopt);
      }
    }
    return out;
  }

  void report_component(const ProjectFile& root, std::uint64_t c,
                        const std::vector<const ProjectFile*>& members) {
    out_ += members.size() > 1 ? "  includes:\n" : "  includes: none\n";
    for (const ProjectFile* m : members) {
      if (m != &root) out_ += "    " + std::string(view(m->path)) + "\n";
    }
    report_includes(members);
    report_labels(labels_->components[c], members);
    report_citations(root, members);
    report_packages(members);
  }

  // Unresolved include commands with their positions, and the cycles among
  // the members.
  void report_includes(const std::vector<const ProjectFile*>& members) {
    base::PathSet member_paths;
    for (const ProjectFile* m : members) member_paths.insert(m->path);

    std::vector<Finding> unresolved;
    for (const ProjectFile* m : members) {
      const auto* found = base::find_ptr(unresolved_includes_, m->path);
      if (found == nullptr) continue;
      const std::vector<const project::graph::IncludeGraphEdge*>& mine = *found;
      // The graph keeps no ranges: find each unresolved edge among the file's
      // include commands, which come in the same document order.
      std::vector<Ranged<project::include::IncludeEdgeKind>> ranged =
          ranged_edges<project::include::IncludeEdgeKind>(*m, [](base::SyntaxNode node, const auto& dir) {
            base::Vec<project::include::IncludeEdge> edges;
            if (auto edge = project::include::include_edge_of_command(node, dir)) edges.push_back(*edge);
            return edges;
          });
      std::vector<std::optional<Position>> positions = match_positions(*m, ranged, mine);
      for (std::size_t i = 0; i < mine.size(); ++i) {
        const project::graph::IncludeGraphEdge* edge = mine[i];
        std::optional<Position> pos = positions[i];
        std::string text = include_command(edge->kind);
        text += edge->target ? " " + std::string(view(*edge->target)) + ": not a file of the project"
                             : " without a file name";
        unresolved.push_back({m->path, pos, std::move(text)});
      }
    }
    print_list(out_, "unresolved includes", std::move(unresolved));

    std::vector<project::graph::Cycle> cycles;
    for (const project::graph::Cycle& cycle : graph_->cycles) {
      if (!cycle.empty() && base::contains(member_paths, cycle.front())) cycles.push_back(cycle);
    }
    std::sort(cycles.begin(), cycles.end());
    out_ += "  include cycles";
    if (cycles.empty()) {
      out_ += ": none\n";
    } else {
      out_ += ":\n";
      for (const project::graph::Cycle& cycle : cycles) {
        out_ += "    ";
        for (const base::Path& p : cycle) out_ += std::string(view(p)) + " -> ";
        out_ += std::string(view(cycle.front())) + "\n";
      }
    }
  }

  void report_labels(const project::labels::LabelComponent& component,
                     const std::vector<const ProjectFile*>& members) {
    std::vector<Finding> undefined, unused, repeated;
    std::map<std::string, std::size_t, std::less<>> definitions;
    for (const ProjectFile* m : members) {
      for (const auto& label : incremental::semantic_model(db_, m->file)->labels) {
        ++definitions[std::string(label.name.view())];
      }
    }
    for (const ProjectFile* m : members) {
      std::shared_ptr<const semantic::SemanticModel> model = incremental::semantic_model(db_, m->file);
      for (const semantic::LabelReference& ref : model->references) {
        if (!base::contains(component.definitions, ref.name.view())) {
          undefined.push_back({m->path, at(m->file, ref.name_range.start), std::string(ref.name.view())});
        }
      }
      for (const semantic::LabelDefinition& label : model->labels) {
        std::string name(label.name.view());
        Position pos = at(m->file, label.name_range.start);
        if (!base::contains(component.references, label.name.view())) unused.push_back({m->path, pos, name});
        if (definitions.find(name)->second > 1) repeated.push_back({m->path, pos, name});
      }
    }
    if (!component.complete) {
      out_ += "  (an include names a file outside the project: labels may be missing)\n";
    }
    print_list(out_, "undefined references", std::move(undefined));
    print_list(out_, "unused labels", std::move(unused));
    print_list(out_, "labels defined more than once", std::move(repeated));
  }

  void report_citations(const ProjectFile& root, const std::vector<const ProjectFile*>& members) {
    const project::citations::CitationComponent& component =
        citations_->components[citations_->component_of.at(root.path)];
    std::vector<base::Path> bib_files(component.bib_files.begin(), component.bib_files.end());
    std::sort(bib_files.begin(), bib_files.end());
    out_ += "  bibliography";
    if (bib_files.empty()) out_ += ": none";
    for (std::size_t i = 0; i < bib_files.size(); ++i) {
      out_ += (i == 0 ? ": " : ", ") + std::string(view(bib_files[i]));
    }
    if (!component.complete) {
      out_ += " (a bibliography it names, or a file it includes, is not in the project: entries may be missing)";
    }
    out_ += "\n";

    std::vector<Finding> undefined;
    for (const ProjectFile* m : members) {
      for (const semantic::Citation& cite : incremental::semantic_model(db_, m->file)->citations) {
        if (cite.key.view() == "*") continue;  // \nocite{*} names no entry
        // The component's keys are lowercased, as BibTeX compares them.
        base::String key = base::lowercase(cite.key.view());
        if (!base::contains(component.keys, std::string_view(key))) {
          undefined.push_back({m->path, at(m->file, cite.key_range.start), std::string(cite.key.view())});
        }
      }
    }
    print_list(out_, "undefined citations", std::move(undefined));
  }

  void report_packages(const std::vector<const ProjectFile*>& members) {
    base::PathSet member_paths, reached_set;
    for (const ProjectFile* m : members) member_paths.insert(m->path);
    std::vector<base::Path> reached;
    for (const ProjectFile* m : members) {
      for (base::Path& p : project::graph::reachable_packages(*packages_, m->path)) {
        if (!base::contains(member_paths, p) && reached_set.insert(p).second) reached.push_back(std::move(p));
      }
    }
    std::sort(reached.begin(), reached.end());
    out_ += "  packages in the project";
    out_ += reached.empty() ? ": none\n" : ":\n";
    for (const base::Path& p : reached) {
      out_ += "    " + std::string(view(p));
      if (const auto* facts = base::find_ptr(options_->by_path, p)) {
        out_ += " (options:";
        for (const base::SmallString& name : facts->option_names) out_ += " " + std::string(name.view());
        if (facts->open) out_ += " and more";
        out_ += ")";
      }
      out_ += "\n";
    }

    // What the members and the project packages they reach load from outside
    // the project, each name once with the places that load it.
    std::map<std::string, std::vector<Finding>> outside;
    auto collect = [&](const ProjectFile& f) {
      const auto* found = base::find_ptr(unresolved_packages_, f.path);
      if (found == nullptr) return;
      const std::vector<const project::graph::PackageGraphEdge*>& mine = *found;
      std::vector<Ranged<project::package::PackageEdgeKind>> ranged =
          ranged_edges<project::package::PackageEdgeKind>(f, [](base::SyntaxNode node, const auto& dir) {
            return project::package::package_edges_of_command(node, dir);
          });
      std::vector<std::optional<Position>> positions = match_positions(f, ranged, mine);
      for (std::size_t i = 0; i < mine.size(); ++i) {
        const project::graph::PackageGraphEdge* edge = mine[i];
        std::optional<Position> pos = positions[i];
        std::string name = "(no name)";
        if (edge->target) {
          std::optional<std::string_view> file_name = edge->target->file_name();
          name = file_name ? std::string(*file_name) : std::string(view(*edge->target));
        }
        outside[name].push_back({f.path, pos, ""});
      }
    };
    for (const ProjectFile* m : members) collect(*m);
    for (const ProjectFile& f : files_) {
      if (f.kind != FileKind::Bib && base::contains(reached_set, f.path)) collect(f);
    }
    out_ += "  packages outside the project";
    out_ += outside.empty() ? ": none\n" : ":\n";
    for (auto& [name, places] : outside) {
      std::sort(places.begin(), places.end(), finding_less);
      out_ += "    " + name + ":";
      for (const Finding& place : places) out_ += " " + location(place.path, place.at);
      out_ += "\n";
    }
  }

  Database& db_;
  Project project_;
  const base::Vec<ProjectFile>& files_;
  std::string out_;
  std::unordered_map<std::uint32_t, LineIndex> lines_;
  std::shared_ptr<const project::graph::IncludeGraph> graph_;
  std::shared_ptr<const project::graph::PackageGraph> packages_;
  std::shared_ptr<const project::labels::ResolvedLabels> labels_;
  std::shared_ptr<const project::citations::ResolvedCitations> citations_;
  std::shared_ptr<const project::options::ResolvedPackageOptions> options_;
  // The unresolved edges of each source file, in the graphs' order.
  base::PathMap<std::vector<const project::graph::IncludeGraphEdge*>> unresolved_includes_;
  base::PathMap<std::vector<const project::graph::PackageGraphEdge*>> unresolved_packages_;
};

// ------------------------------------------------------------ events

// The sink may be called from every thread that runs a query body, so it
// only appends under a lock.
struct EventLog {
  std::mutex mutex;
  std::vector<QueryEvent> events;
};

void log_event(void* context, const QueryEvent& event) {
  auto* log = static_cast<EventLog*>(context);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->events.push_back(event);
}

std::vector<QueryEvent> take_events(EventLog& log) {
  std::lock_guard<std::mutex> lock(log.mutex);
  return std::exchange(log.events, {});
}

// Asks the per-file queries that the report reads, for every file, on
// `threads` threads at once. Each body still runs once: a thread that asks
// for a result another thread is computing waits for it.
void warm_up(Database& db, const base::Vec<ProjectFile>& files, unsigned threads) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      SourceFile file = files[i].file;
      if (files[i].kind == FileKind::Bib) {
        incremental::file_cite_names(db, file);
        continue;
      }
      incremental::file_labels(db, file);
      incremental::file_refs(db, file);
      incremental::file_is_document_root(db, file);
      incremental::include_edges(db, file);
      incremental::package_edges(db, file);
      incremental::file_cite_facts(db, file);
      incremental::file_package_option_facts(db, file);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
}

// The project file that `argument` names: its path relative to the folder,
// or a path on disk inside the folder.
const ProjectFile* find_edited(const base::Vec<ProjectFile>& files, const fs::path& folder,
                               const std::string& argument) {
  auto by_path = [&](const base::Path& path) -> const ProjectFile* {
    for (const ProjectFile& f : files) {
      if (f.path == path) return &f;
    }
    return nullptr;
  };
  if (const ProjectFile* f = by_path(base::Path(argument))) return f;
  std::error_code ec;
  fs::path on_disk = fs::weakly_canonical(argument, ec);
  fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return nullptr;
  return by_path(base::Path(on_disk.lexically_relative(base).generic_string()));
}

int usage() {
  std::fputs("usage: project_report FOLDER [--edit FILE] [--threads N] [--time]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> folder_arg, edit_arg;
  bool timing = false;
  unsigned threads = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--edit" && i + 1 < argc) {
      edit_arg = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      char* end = nullptr;
      unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || n == 0 || n > 256) return usage();
      threads = static_cast<unsigned>(n);
    } else if (arg == "--time") {
      timing = true;
    } else if (!arg.starts_with("--") && !folder_arg) {
      folder_arg = std::string(arg);
    } else {
      return usage();
    }
  }
  if (!folder_arg) return usage();
  fs::path folder(*folder_arg);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "project_report: %s is not a folder\n", folder_arg->c_str());
    return 2;
  }

  Clock::time_point start = Clock::now();
  std::vector<std::string> skipped;
  std::vector<FoundFile> found = find_files(folder, skipped);
  double read_time = seconds_since(start);

  // The inputs: one SourceFile per file, then the project over all of them.
  Database db;
  EventLog log;
  db.set_event_sink(log_event, &log);
  base::Vec<ProjectFile> files;
  files.reserve(found.size());
  for (FoundFile& f : found) {
    SourceFile file = db.new_source_file(f.path, base::to_string(f.text));
    files.push_back(ProjectFile{f.path, file, f.kind});
    std::string().swap(f.text);  // the database holds its own copy
  }
  Project project = db.intern_project(files);
  const ProjectFile* edited = nullptr;
  if (edit_arg) {
    edited = find_edited(files, folder, *edit_arg);
    if (edited == nullptr) {
      std::fprintf(stderr, "project_report: %s is not a file of the project\n", edit_arg->c_str());
      return 2;
    }
  }

  std::string out = "project " + folder.generic_string() +
                    " (positions are FILE:LINE:COLUMN from 1; columns count UTF-8 characters)\n";
  for (const std::string& line : skipped) out += "skipped " + line + "\n";
  Reporter reporter(db, project, files);
  start = Clock::now();
  if (threads > 1) warm_up(db, files, threads);
  std::string first = reporter.run();
  double first_time = seconds_since(start);
  out += first;
  std::size_t first_bodies = take_events(log).size();
  out += "\n" + std::to_string(first_bodies) + " query bodies ran\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (timing) {
    std::fprintf(stderr, "read %zu files in %.3f s; first report in %.3f s\n", files.size(), read_time,
                 first_time);
  }

  if (edited != nullptr) {
    std::shared_ptr<const base::String> text = db.text(edited->file);
    base::String changed = *text;
    if (!changed.empty() && changed.back() != '\n') changed += '\n';
    changed += "% edited by project_report\n";
    db.set_text(edited->file, std::move(changed));

    start = Clock::now();
    std::string second = reporter.run();
    double second_time = seconds_since(start);
    std::vector<QueryEvent> events = take_events(log);
    std::string tail = "\nafter appending a comment line to " + std::string(view(edited->path)) + ", " +
                       std::to_string(events.size()) + " query bodies ran:\n";
    std::span<const incremental::QueryTableRow> table = incremental::query_table();
    for (const QueryEvent& event : events) {
      tail += "  ";
      tail += table[static_cast<std::size_t>(event.kind)].name;
      if (event.file) tail += " " + std::string(view(*db.path(*event.file)));
      tail += "\n";
    }
    tail += second == first ? "the report is unchanged\n" : "the report after the edit:\n" + second;
    std::fwrite(tail.data(), 1, tail.size(), stdout);
    if (timing) std::fprintf(stderr, "report after the edit in %.3f s\n", second_time);
  }
  return 0;
}
