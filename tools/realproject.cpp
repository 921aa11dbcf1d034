// The real-project check: the package and class sources (.sty, .cls) of one
// TeX Live package folder taken together as one project in the query
// database. Computes the package graph with its cycles and the signatures in
// scope of every file, and checks what must hold: every package reachable
// from a file is a project file, whatever a file's scope attributes to a
// package comes from one it reaches, and every cycle is one of the graph (each
// path loads the next over a resolved edge, the last loads the first).
// Prints the files, the resolved and unresolved edges, the cycles and the
// time taken; exits non-zero on any fault, and when no file was found.
//
//   quorlix_realproject [FOLDER]
//
// Without a folder it reads texlive-latex-extra's tex/latex tree under
// $QUORLIX_TEXLIVE_CACHE/root (default $HOME/.cache/quorlix/texlive/root),
// where tools/fetch_texlive.sh unpacks Debian's TeX Live packages. Files that
// are not valid UTF-8 are counted and left out of the project.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"
#include "base/path.h"
#include "base/small_string.h"
#include "base/text.h"
#include "incremental/database.h"
#include "incremental/inputs.h"
#include "incremental/scope_signatures.h"
#include "project/graph.h"
#include "project/queries.h"
#include "support/texlive_cache.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlix;
using Clock = std::chrono::steady_clock;

std::string default_folder() {
  return quorlix::test::texlive_root() +
         "/texlive-latex-extra/usr/share/texlive/texmf-dist/tex/latex";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string path_text(const base::Path& p) { return std::string(p.bytes()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("--"))) {
    std::fprintf(stderr, "usage: %s [FOLDER]\n", argv[0]);
    return 2;
  }
  const std::string folder = argc == 2 ? argv[1] : default_folder();

  // Sorted, so that runs list the same project.
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = it->path().extension().string();
    if (ext == ".sty" || ext == ".cls") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  if (found.empty()) {
    std::fprintf(stderr, "no .sty or .cls file under %s (run tools/fetch_texlive.sh)\n", folder.c_str());
    return 1;
  }

  incremental::Database db;
  base::Vec<project::graph::ProjectFile> files;
  std::size_t not_utf8 = 0, unreadable = 0, sty = 0, cls = 0;
  std::uint64_t bytes = 0;
  auto t_read = Clock::now();
  for (const fs::path& p : found) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in && !in.eof()) {
      ++unreadable;
      continue;
    }
    std::string text = content.str();
    if (base::find_invalid_utf8(text) != std::string_view::npos) {
      ++not_utf8;
      continue;
    }
    bytes += text.size();
    // Paths relative to the folder: `\usepackage{x}` in a/a.sty names a/x.sty.
    base::Path path(fs::relative(p, folder).string());
    std::optional<incremental::FileKind> kind = incremental::file_kind_from_path(path);
    (kind == incremental::FileKind::Cls ? cls : sty) += 1;
    incremental::SourceFile file = db.new_source_file(path, base::to_string(text));
    files.push_back({path, file, kind.value_or(incremental::FileKind::Sty)});
  }
  const double read_seconds = seconds_since(t_read);
  const base::Vec<project::graph::ProjectFile> listed = files;
  project::graph::Project project = db.intern_project(std::move(files));

  auto t_graph = Clock::now();
  std::shared_ptr<const project::graph::PackageGraph> graph = project::graph::package_graph(db, project);
  const double graph_seconds = seconds_since(t_graph);

  auto t_scope = Clock::now();
  std::vector<std::shared_ptr<const signature::SignatureDb>> scopes;
  for (const project::graph::ProjectFile& f : listed) {
    scopes.push_back(incremental::scope_signatures(db, {project, f.file}));
  }
  const double scope_seconds = seconds_since(t_scope);

  // Asking again without a change answers from storage.
  auto t_again = Clock::now();
  for (const project::graph::ProjectFile& f : listed) incremental::scope_signatures(db, {project, f.file});
  const double again_seconds = seconds_since(t_again);

  std::size_t faults = 0;
  auto fault = [&](const std::string& message) {
    if (++faults <= 50) std::printf("FAULT %s\n", message.c_str());
  };

  base::PathSet project_paths;
  for (const project::graph::ProjectFile& f : listed) project_paths.insert(f.path);

  std::uint64_t resolved = 0, reachable_total = 0, reachable_max = 0;
  for (const auto& [source, edges] : graph->outgoing) {
    resolved += edges.size();
    for (const project::graph::PackageGraphEdge& e : edges) {
      if (!e.target || !project_paths.contains(*e.target)) {
        fault("resolved edge from " + path_text(source) + " to a path outside the project");
      }
    }
  }
  std::uint64_t unresolved_without_path = 0;
  for (const project::graph::PackageGraphEdge& e : graph->unresolved) unresolved_without_path += !e.target;
  std::uint64_t scope_commands = 0, scope_environments = 0, attributed = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const project::graph::ProjectFile& f = listed[i];
    if (!graph->outgoing.contains(f.path)) fault("no outgoing entry for " + path_text(f.path));
    base::Vec<base::Path> reachable = project::graph::reachable_packages(*graph, f.path);
    reachable_total += reachable.size();
    reachable_max = std::max<std::uint64_t>(reachable_max, reachable.size());
    base::HashSet<base::SmallString> stems;
    for (const base::Path& p : reachable) {
      if (!project_paths.contains(p)) fault(path_text(f.path) + " reaches " + path_text(p) + ", no project file");
      if (p == f.path) fault(path_text(f.path) + " reaches itself in its reachable list");
      if (std::optional<std::string_view> stem = p.file_stem()) stems.insert(base::SmallString(*stem));
    }
    // Whatever the scope attributes comes from a package the file reaches.
    const signature::SignatureDb& scope = *scopes[i];
    scope_commands += scope.commands.size();
    scope_environments += scope.environments.size();
    attributed += scope.command_sources.size() + scope.environment_sources.size();
    for (const auto* sources : {&scope.command_sources, &scope.environment_sources}) {
      for (const auto& [name, package] : *sources) {
        if (!stems.contains(package)) {
          fault(path_text(f.path) + ": " + std::string(name.view()) + " attributed to " +
                std::string(package.view()) + ", which it does not load");
        }
      }
    }
  }

  auto loads = [&](const base::Path& from, const base::Path& to) {
    std::span<const project::graph::PackageGraphEdge> edges = project::graph::package_graph_outgoing(*graph, from);
    return std::any_of(edges.begin(), edges.end(), [&](const auto& e) { return e.target && *e.target == to; });
  };
  std::size_t longest = 0;
  for (const project::graph::Cycle& cycle : graph->cycles) {
    longest = std::max(longest, cycle.size());
    std::string shown;
    for (const base::Path& p : cycle) shown += (shown.empty() ? "" : " -> ") + path_text(p);
    if (cycle.empty()) {
      fault("an empty cycle");
      continue;
    }
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      const base::Path& next = cycle[(i + 1) % cycle.size()];
      if (!loads(cycle[i], next)) fault("cycle " + shown + ": " + path_text(cycle[i]) + " does not load " + path_text(next));
    }
    if (std::min_element(cycle.begin(), cycle.end()) != cycle.begin()) fault("cycle " + shown + " does not start at its smallest path");
    std::printf("cycle: %s\n", shown.c_str());
  }

  std::printf("folder: %s\n", folder.c_str());
  std::printf("files: %zu (%zu .sty, %zu .cls), %.1f MB; left out: %zu not valid UTF-8, %zu unreadable\n",
              listed.size(), sty, cls, static_cast<double>(bytes) / 1e6, not_utf8, unreadable);
  std::printf("edges: %llu resolved, %zu unresolved (%llu without a path)\n",
              static_cast<unsigned long long>(resolved), graph->unresolved.size(),
              static_cast<unsigned long long>(unresolved_without_path));
  std::printf("cycles: %zu, longest %zu paths\n", graph->cycles.size(), longest);
  std::printf("reachable packages: %llu over all files, at most %llu from one file\n",
              static_cast<unsigned long long>(reachable_total), static_cast<unsigned long long>(reachable_max));
  std::printf("signatures in scope: %llu commands, %llu environments, %llu attributed, over all files\n",
              static_cast<unsigned long long>(scope_commands), static_cast<unsigned long long>(scope_environments),
              static_cast<unsigned long long>(attributed));
  std::printf("time: read %.2f s, package_graph %.3f s (parses every file), scope_signatures of every file "
              "%.3f s, all of them again %.4f s\n",
              read_seconds, graph_seconds, scope_seconds, again_seconds);
  std::printf("faults: %zu\n", faults);
  return faults == 0 ? 0 : 1;
}
