// The real-document check: parses every .tex, .sty, .cls, .ltx and .dtx file
// (gzip-compressed ones too, as Debian ships many documentation sources)
// under the given folders through quorlix_parse_utf16, and the package, class
// and documented sources also with the lexer options their kind calls for;
// checks the node records, the diagnostics and the tree text of every parse;
// and prints files per second, MB/s, the bytes a tree handle holds per source
// byte, the slowest files and every fault. Every .bib file (compressed or
// not, UTF-8 or not) is parsed with parse_bib, checked against the rules of
// a BibTeX tree, and its bibliography model built and checked; for those it
// prints MB/s, entries, duplicate keys, undefined string references and the
// tree's bytes per source byte.
//
//   quorlix_realdocs [--no-fork] [--differential] [--timeout SECONDS] [--slowest N] [FOLDER ...]
//
// Without folders it walks $QUORLIX_TEXLIVE_CACHE/root (default
// $HOME/.cache/quorlix/texlive/root), where tools/fetch_texlive.sh unpacks
// Debian's TeX Live packages. The files are parsed by a worker process, so
// that a crash, a fatal report or a hang is reported against its file and the
// check goes on with the next one; --no-fork parses in this process (for
// valgrind). --differential also parses every file through the reference road
// kept in the tests, with and without the kind's options, and counts every
// difference in records, diagnostics, trees or errors as a fault (outside
// the timed parse). Exits non-zero on any fault, and when no file was found.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text.h"
#include "ffi/tree_handle.h"
#include "quorlix.h"
#include "semantic/parse_latex.h"
#include "support/texlive_cache.h"
#include "support/handle_memory.h"
#include "support/node_records.h"
#include "support/road_compare.h"
#include "support/utf16.h"
#include "bib/bib_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class FileKind : std::uint8_t { Document, Package, Documented, Bib };

struct FileEntry {
  std::string path;
  FileKind kind;
  bool gzip;
};

bool g_differential = false;

enum class Outcome : std::uint8_t { Pending, Parsed, NotUtf8, Unreadable, Fault };

// One file's result, written by the worker into memory it shares with the
// parent, so that results survive a worker that dies on a later file.
struct Result {
  Outcome outcome;
  std::uint32_t records;
  std::uint32_t diagnostics;
  std::uint64_t bytes;
  std::uint64_t handle_bytes;
  double parse_seconds;    // quorlix_parse_utf16 alone
  double options_seconds;  // the parse with the file kind's lexer options
  // BibTeX files: parse_bib and the model together take parse_seconds, and
  // the tree's bytes are in handle_bytes.
  std::uint32_t entries;
  std::uint32_t duplicates;
  std::uint32_t undefined_refs;
  bool not_utf8;
  char fault[240];
};

struct Shared {
  std::atomic<std::int64_t> current;  // index of the file being parsed, -1 between files
  std::atomic<std::int64_t> started_ns;
  Result* results;  // one per file, in the same shared mapping
};

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool classify(const fs::path& path, FileEntry& entry) {
  std::string name = lower_ascii(path.filename().string());
  entry.gzip = name.size() > 3 && name.ends_with(".gz");
  if (entry.gzip) name.resize(name.size() - 3);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext == "tex" || ext == "ltx") {
    entry.kind = FileKind::Document;
  } else if (ext == "sty" || ext == "cls") {
    entry.kind = FileKind::Package;
  } else if (ext == "dtx") {
    entry.kind = FileKind::Documented;
  } else if (ext == "bib") {
    entry.kind = FileKind::Bib;
  } else {
    return false;
  }
  entry.path = path.string();
  return true;
}

std::vector<FileEntry> collect(const std::vector<std::string>& roots) {
  return quorlix::test::collect_files<FileEntry>(roots, classify);
}

bool read_file(const FileEntry& file, std::string& out) {
  return quorlix::test::read_source_file(file.path, file.gzip, out);
}

void set_fault(Result& r, const std::string& what) {
  r.outcome = Outcome::Fault;
  std::snprintf(r.fault, sizeof r.fault, "%s", what.c_str());
}

// Empty when the diagnostics lie inside the text on character boundaries and
// carry a UTF-8 message each.
std::string check_diagnostics(std::span<const QuorlixDiagnostic> diags,
                              std::span<const std::uint16_t> units) {
  const auto len = static_cast<std::uint32_t>(units.size());
  auto inside_pair = [&](std::uint32_t at) {
    return at > 0 && at < len && units[at - 1] >= 0xD800 && units[at - 1] < 0xDC00;
  };
  for (std::size_t i = 0; i < diags.size(); ++i) {
    const QuorlixDiagnostic& d = diags[i];
    std::string where = "diagnostic " + std::to_string(i) + ": ";
    if (d.start > d.end || d.end > len) return where + "range outside the text";
    if (inside_pair(d.start) || inside_pair(d.end)) return where + "range splits a surrogate pair";
    if (d.message == nullptr || d.message_len == 0) return where + "no message";
    std::string_view m(reinterpret_cast<const char*>(d.message), d.message_len);
    if (quorlix::base::find_invalid_utf8(m) != std::string_view::npos) return where + "message is not UTF-8";
  }
  return {};
}

// BibTeX text reaches the parser as bytes: files that are not UTF-8 are
// parsed too, and must come through as well as the others.
void process_bib(const std::string& text, Result& r) {
  r.not_utf8 = quorlix::base::find_invalid_utf8(text) != std::string_view::npos;
  auto t0 = Clock::now();
  quorlix::bib::ParsedBibDocument doc = quorlix::bib::parse_bib(text);
  quorlix::bib::semantic::Model model;
  {
    quorlix::base::TreeView view(doc.root);
    model = quorlix::bib::semantic::bib_semantic_model(view.root());
  }
  r.parse_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::string fault = quorlix::test::check_bib_document(text, doc);
  if (fault.empty()) fault = quorlix::test::check_bib_model(text, model);
  if (!fault.empty()) {
    set_fault(r, "parse_bib: " + fault);
    return;
  }
  r.diagnostics = static_cast<std::uint32_t>(doc.errors.size());
  r.handle_bytes = doc.root.tree()->memory_bytes();
  r.entries = static_cast<std::uint32_t>(model.entries.size());
  for (const auto& e : model.entries) r.duplicates += e.duplicate;
  for (const auto& ref : model.string_refs) r.undefined_refs += !ref.defined;
  r.outcome = Outcome::Parsed;
}

void process(const FileEntry& file, Result& r) {
  std::string text;
  if (!read_file(file, text)) {
    r.outcome = Outcome::Unreadable;
    return;
  }
  r.bytes = text.size();
  if (file.kind == FileKind::Bib) {
    process_bib(text, r);
    return;
  }
  if (quorlix::base::find_invalid_utf8(text) != std::string_view::npos) {
    r.outcome = Outcome::NotUtf8;
    return;
  }
  std::vector<std::uint16_t> units = quorlix::test::to_utf16(text);

  QuorlixTree* tree = nullptr;
  auto t0 = Clock::now();
  QuorlixStatus status = quorlix_parse_utf16(units.data(), units.size(), &tree);
  auto t1 = Clock::now();
  r.parse_seconds = std::chrono::duration<double>(t1 - t0).count();
  if (status != QUORLIX_OK || tree == nullptr) {
    set_fault(r, "quorlix_parse_utf16 refused the text with status " + std::to_string(status));
    return;
  }
  std::uint32_t count = 0;
  const QuorlixNode* nodes = quorlix_tree_nodes(tree, &count);
  std::string fault = quorlix::test::check_node_records({nodes, count}, units);
  std::uint32_t ndiag = 0;
  const QuorlixDiagnostic* diags = quorlix_tree_diagnostics(tree, &ndiag);
  if (fault.empty()) fault = check_diagnostics({diags, ndiag}, units);
  r.records = count;
  r.diagnostics = ndiag;
  r.handle_bytes = quorlix::test::handle_bytes(tree);
  // Completion's tree, written from the records on first use, after the
  // handle was measured as a parse leaves it.
  if (fault.empty() && quorlix::ffi::tree_root(*tree).text() != text) {
    fault = "the tree's text is not the file's text";
  }
  quorlix_tree_free(tree);
  if (!fault.empty()) {
    set_fault(r, "C interface: " + fault);
    return;
  }

  // Package, class and documented sources as the project model reads them.
  if (file.kind != FileKind::Document) {
    auto t2 = Clock::now();
    quorlix::ParsedDocument doc = quorlix::semantic::parse_latex_with_options(
        text, file.kind == FileKind::Package, file.kind == FileKind::Documented);
    r.options_seconds = std::chrono::duration<double>(Clock::now() - t2).count();
    if (doc.root.text() != text) {
      set_fault(r, std::string(file.kind == FileKind::Package ? "at_letter" : "dtx") +
                       ": the tree's text is not the file's text");
      return;
    }
    QuorlixTree* handle = quorlix::ffi::build_tree_handle(quorlix::base::String(text), std::move(doc));
    fault = quorlix::test::check_node_records({handle->nodes.data(), handle->nodes.size()}, units);
    if (fault.empty()) fault = check_diagnostics({handle->diagnostics.data(), handle->diagnostics.size()}, units);
    quorlix_tree_free(handle);
    if (!fault.empty()) {
      set_fault(r, std::string(file.kind == FileKind::Package ? "at_letter: " : "dtx: ") + fault);
      return;
    }
  }
  if (g_differential) {
    fault = quorlix::test::compare_utf16(units.data(), units.size());
    if (fault.empty()) fault = quorlix::test::compare_parses(text, false, false);
    if (fault.empty() && file.kind != FileKind::Document) {
      fault = quorlix::test::compare_parses(text, file.kind == FileKind::Package,
                                            file.kind == FileKind::Documented);
    }
    if (!fault.empty()) {
      set_fault(r, "differs from the reference road: " + fault);
      return;
    }
  }
  r.outcome = Outcome::Parsed;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void work(const std::vector<FileEntry>& files, Shared& shared, std::size_t from) {
  for (std::size_t i = from; i < files.size(); ++i) {
    shared.started_ns.store(now_ns());
    shared.current.store(static_cast<std::int64_t>(i));
    process(files[i], shared.results[i]);
    shared.current.store(-1);
  }
}

// Runs workers until every file has a result: a worker that dies or hangs
// marks its current file as a fault, and a new worker goes on after it.
// Returns false when a worker reported a fault of its own at exit (a leak
// found by LeakSanitizer, say).
bool run_workers(const std::vector<FileEntry>& files, Shared& shared, double timeout) {
  bool clean_exits = true;
  std::size_t from = 0;
  while (from < files.size()) {
    shared.current.store(-1);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      std::exit(2);
    }
    if (pid == 0) {
      work(files, shared, from);
      std::exit(0);  // a normal exit, so that LeakSanitizer runs its check
    }
    int wstatus = 0;
    bool killed = false;
    while (true) {
      pid_t done = waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::int64_t cur = shared.current.load();
      if (!killed && cur >= 0 && static_cast<double>(now_ns() - shared.started_ns.load()) / 1e9 > timeout) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    std::int64_t cur = shared.current.load();
    if (cur >= 0) {
      Result& r = shared.results[cur];
      if (killed) {
        char what[96];
        std::snprintf(what, sizeof what, "no result after %.1f s (a hang or a very slow parse)", timeout);
        set_fault(r, what);
      } else if (WIFSIGNALED(wstatus)) {
        set_fault(r, std::string("the parse died of signal ") + std::to_string(WTERMSIG(wstatus)) + " (" +
                         strsignal(WTERMSIG(wstatus)) + ")");
      } else {
        set_fault(r, "the parse ended the process with status " + std::to_string(WEXITSTATUS(wstatus)));
      }
      from = static_cast<std::size_t>(cur) + 1;
      continue;
    }
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      std::fprintf(stderr, "the worker ended with %s %d after its last file\n",
                   WIFSIGNALED(wstatus) ? "signal" : "status",
                   WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : WEXITSTATUS(wstatus));
      clean_exits = false;
    }
    from = files.size();
  }
  return clean_exits;
}

std::string default_root() { return quorlix::test::texlive_root(); }

}  // namespace

int main(int argc, char** argv) {
  bool fork_workers = true;
  double timeout = 60;
  std::size_t slowest = 10;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-fork") {
      fork_workers = false;
    } else if (arg == "--differential") {
      g_differential = true;
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeout = std::atof(argv[++i]);
    } else if (arg == "--slowest" && i + 1 < argc) {
      slowest = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "usage: %s [--no-fork] [--differential] [--timeout SECONDS] [--slowest N] [FOLDER ...]\n", argv[0]);
      return 2;
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.empty()) roots.push_back(default_root());

  std::vector<FileEntry> files = collect(roots);
  if (files.empty()) {
    std::fprintf(stderr, "no .tex, .sty, .cls, .ltx, .dtx or .bib file found (run tools/fetch_texlive.sh)\n");
    return 1;
  }

  std::size_t shared_size = sizeof(Shared) + files.size() * sizeof(Result);
  void* memory = mmap(nullptr, shared_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }
  auto* shared = new (memory) Shared();
  shared->results = reinterpret_cast<Result*>(static_cast<char*>(memory) + sizeof(Shared));
  std::memset(static_cast<void*>(shared->results), 0, files.size() * sizeof(Result));

  auto wall0 = Clock::now();
  bool clean_exits = true;
  if (fork_workers) {
    clean_exits = run_workers(files, *shared, timeout);
  } else {
    work(files, *shared, 0);
  }
  double wall = std::chrono::duration<double>(Clock::now() - wall0).count();

  std::size_t parsed = 0, not_utf8 = 0, unreadable = 0, faults = 0, gzipped = 0;
  std::uint64_t bytes = 0, handle_bytes = 0, records = 0, diagnostics = 0;
  double parse_seconds = 0, options_seconds = 0;
  std::uint64_t kind_bytes[3] = {0, 0, 0};
  double kind_seconds[3] = {0, 0, 0};
  std::size_t kind_files[3] = {0, 0, 0};
  double worst_ratio = 0;
  std::size_t worst_ratio_file = 0;
  std::vector<std::size_t> order;
  struct BibTotals {
    std::size_t files = 0, not_utf8 = 0, gzipped = 0;
    std::uint64_t bytes = 0, tree_bytes = 0, entries = 0, duplicates = 0, undefined_refs = 0, errors = 0;
    double seconds = 0, worst_ratio = 0;
    std::size_t worst_ratio_file = 0;
  } bib;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Result& r = shared->results[i];
    if (files[i].kind == FileKind::Bib && r.outcome == Outcome::Parsed) {
      ++bib.files;
      bib.not_utf8 += r.not_utf8;
      bib.gzipped += files[i].gzip;
      bib.bytes += r.bytes;
      bib.tree_bytes += r.handle_bytes;
      bib.entries += r.entries;
      bib.duplicates += r.duplicates;
      bib.undefined_refs += r.undefined_refs;
      bib.errors += r.diagnostics;
      bib.seconds += r.parse_seconds;
      order.push_back(i);
      double ratio = static_cast<double>(r.handle_bytes) / static_cast<double>(std::max<std::uint64_t>(r.bytes, 1));
      if (r.bytes >= 4096 && ratio > bib.worst_ratio) {
        bib.worst_ratio = ratio;
        bib.worst_ratio_file = i;
      }
      continue;
    }
    switch (r.outcome) {
      case Outcome::Parsed: {
        ++parsed;
        gzipped += files[i].gzip;
        bytes += r.bytes;
        handle_bytes += r.handle_bytes;
        records += r.records;
        diagnostics += r.diagnostics;
        parse_seconds += r.parse_seconds;
        options_seconds += r.options_seconds;
        auto k = static_cast<std::size_t>(files[i].kind);
        kind_bytes[k] += r.bytes;
        kind_seconds[k] += r.parse_seconds;
        ++kind_files[k];
        order.push_back(i);
        // Tiny files are all fixed overhead; the ratio means something from 4 KiB on.
        double ratio = static_cast<double>(r.handle_bytes) / static_cast<double>(r.bytes);
        if (r.bytes >= 4096 && ratio > worst_ratio) {
          worst_ratio = ratio;
          worst_ratio_file = i;
        }
        break;
      }
      case Outcome::NotUtf8: ++not_utf8; break;
      case Outcome::Unreadable: ++unreadable; break;
      case Outcome::Fault: ++faults; break;
      case Outcome::Pending: ++faults; set_fault(shared->results[i], "never parsed"); break;
    }
  }

  const double mb = 1e6;
  std::printf("files found: %zu (%zu gzip-compressed)\n", files.size(),
              static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const FileEntry& f) { return f.gzip; })));
  std::printf("parsed: %zu (%zu of them decompressed), %.1f MB, %llu records, %llu diagnostics\n", parsed,
              gzipped, static_cast<double>(bytes) / mb, static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(diagnostics));
  std::printf("skipped, not valid UTF-8: %zu; unreadable: %zu; faults: %zu\n", not_utf8, unreadable, faults);
  if (parse_seconds > 0) {
    std::printf("quorlix_parse_utf16: %.3f s, %.0f files/s, %.1f MB/s\n", parse_seconds,
                static_cast<double>(parsed) / parse_seconds, static_cast<double>(bytes) / mb / parse_seconds);
  }
  const char* kind_names[3] = {".tex/.ltx", ".sty/.cls", ".dtx"};
  for (std::size_t k = 0; k < 3; ++k) {
    if (kind_seconds[k] > 0) {
      std::printf("  %-9s %6zu files, %7.1f MB, %.1f MB/s\n", kind_names[k], kind_files[k],
                  static_cast<double>(kind_bytes[k]) / mb, static_cast<double>(kind_bytes[k]) / mb / kind_seconds[k]);
    }
  }
  if (options_seconds > 0) {
    std::printf("parse with the file kind's options (.sty/.cls/.dtx): %.3f s\n", options_seconds);
  }
  if (bytes > 0) {
    std::printf("tree handle bytes per source byte: %.2f overall", static_cast<double>(handle_bytes) / static_cast<double>(bytes));
    if (worst_ratio > 0) std::printf(", at most %.2f (%s)", worst_ratio, files[worst_ratio_file].path.c_str());
    std::printf("\n");
  }
  if (bib.files > 0) {
    std::printf(".bib: %zu files (%zu decompressed, %zu not valid UTF-8, parsed all the same), %.1f MB\n",
                bib.files, bib.gzipped, bib.not_utf8, static_cast<double>(bib.bytes) / mb);
    if (bib.seconds > 0) {
      std::printf("  parse_bib and bib_semantic_model: %.3f s, %.1f MB/s\n", bib.seconds,
                  static_cast<double>(bib.bytes) / mb / bib.seconds);
    }
    std::printf("  %llu entries, %llu duplicate keys, %llu undefined string references, %llu syntax errors\n",
                static_cast<unsigned long long>(bib.entries), static_cast<unsigned long long>(bib.duplicates),
                static_cast<unsigned long long>(bib.undefined_refs), static_cast<unsigned long long>(bib.errors));
    std::printf("  tree bytes per source byte: %.2f overall", static_cast<double>(bib.tree_bytes) / static_cast<double>(std::max<std::uint64_t>(bib.bytes, 1)));
    if (bib.worst_ratio > 0) std::printf(", at most %.2f (%s)", bib.worst_ratio, files[bib.worst_ratio_file].path.c_str());
    std::printf("\n");
  }
  std::printf("wall time: %.1f s\n", wall);

  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return shared->results[a].parse_seconds > shared->results[b].parse_seconds;
  });
  if (order.size() > slowest) order.resize(slowest);
  std::printf("slowest files:\n");
  for (std::size_t i : order) {
    const Result& r = shared->results[i];
    std::printf("  %8.2f ms %9.1f KB %7.1f MB/s  %s\n", r.parse_seconds * 1e3, static_cast<double>(r.bytes) / 1e3,
                static_cast<double>(r.bytes) / mb / r.parse_seconds, files[i].path.c_str());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Result& r = shared->results[i];
    if (r.outcome == Outcome::Fault) std::printf("FAULT %s: %s\n", files[i].path.c_str(), r.fault);
  }
  if (!clean_exits) std::printf("FAULT: a worker ended badly after its last file (see its report above)\n");
  return faults == 0 && clean_exits ? 0 : 1;
}
