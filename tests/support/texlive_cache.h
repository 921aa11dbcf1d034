// The TeX Live sources that tools/fetch_texlive.sh unpacks, as the tests,
// tools and benchmarks that read real files find and read them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace quorlix::test {

// $QUORLIX_TEXLIVE_CACHE/root, by default ~/.cache/quorlix/texlive/root.
inline std::string texlive_root() {
  if (const char* cache = std::getenv("QUORLIX_TEXLIVE_CACHE"); cache != nullptr && *cache) {
    return std::string(cache) + "/root";
  }
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.cache/quorlix/texlive/root";
}

// The file's bytes, gunzipped when `gzip` is set (Debian compresses many
// sources). False when it cannot be read whole.
inline bool read_source_file(const std::string& path, bool gzip, std::string& out) {
  out.clear();
  if (!gzip) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
  }
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return false;
  char chunk[1 << 16];
  int n;
  while ((n = gzread(gz, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  bool ok = n == 0;
  gzclose(gz);
  return ok;
}

// The same, deciding by the name's `.gz` ending.
inline bool read_source_file(const std::string& path, std::string& out) {
  return read_source_file(path, path.size() > 3 && path.ends_with(".gz"), out);
}

// Every regular file below the roots that `classify(path, entry)` accepts,
// sorted by `entry.path`. Symbolic links are not followed: the packages link
// into the system's own TeX tree, which is not what is being checked.
template <class Entry, class Classify>
std::vector<Entry> collect_files(const std::vector<std::string>& roots, Classify classify) {
  namespace fs = std::filesystem;
  std::vector<Entry> files;
  for (const std::string& root : roots) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      std::fprintf(stderr, "cannot walk %s: %s\n", root.c_str(), ec.message().c_str());
      continue;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file() || it->is_symlink()) continue;
      Entry entry;
      if (classify(it->path(), entry)) files.push_back(std::move(entry));
    }
  }
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return files;
}

}  // namespace quorlix::test
