// The TeX Live sources that tools/fetch_texlive.sh unpacks, as the tests,
// tools and benchmarks that read real files find and read them.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace quorlix::test
