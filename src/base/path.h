// Filesystem paths as the project model records them: the bytes exactly as
// written (not necessarily UTF-8, never normalised), compared, ordered and
// hashed by their components under POSIX rules. Repeated separators, a
// trailing separator and `.` components after the first do not count as
// components; a leading `.` does, and so does `..`.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "base/alloc.h"

namespace quorlix::base {

enum class PathComponentKind : std::uint8_t { Root, CurDir, ParentDir, Normal };

struct PathComponent {
  PathComponentKind kind;
  std::string_view text;  // the component's bytes; "/" for the root

  friend bool operator==(const PathComponent&, const PathComponent&) = default;
  // Root < CurDir < ParentDir < Normal, names byte-wise.
  friend std::strong_ordering operator<=>(const PathComponent& a, const PathComponent& b) noexcept {
    if (a.kind != b.kind) return a.kind <=> b.kind;
    return a.text <=> b.text;
  }
};

// Walks the components of a path's bytes from the front.
class PathComponents {
 public:
  explicit PathComponents(std::string_view bytes) noexcept : rest_(bytes), at_start_(true) {}
  std::optional<PathComponent> next() noexcept;

 private:
  std::string_view rest_;
  bool at_start_;
};

class Path {
 public:
  Path() = default;
  explicit Path(std::string_view bytes) : bytes_(bytes) {}

  std::string_view bytes() const noexcept { return bytes_; }
  bool empty() const noexcept { return bytes_.empty(); }
  bool has_root() const noexcept { return !bytes_.empty() && bytes_.front() == '/'; }
  PathComponents components() const noexcept { return PathComponents(bytes_); }

  // The last component when it is a name: none for the empty path, the root
  // alone and a path ending in `..`.
  std::optional<std::string_view> file_name() const noexcept;
  // After the last `.` of the file name; none without a dot or when the only
  // dot is the name's first byte. `name.` has the empty extension.
  std::optional<std::string_view> extension() const noexcept;
  // The file name without its extension.
  std::optional<std::string_view> file_stem() const noexcept;
  // The path without its last component; none when the path has none that can
  // be removed (the empty path, the root alone). `main.tex` gives the empty path.
  std::optional<Path> parent() const;

  // `other` with a root replaces this path; otherwise it is appended after one
  // separator (none is added when this path is empty or already ends in one).
  Path join(std::string_view other) const;
  // Appends `.` and `ext` to the file name, dropping whatever trails it
  // (separators, `.` components). Without a file name nothing changes.
  Path with_extension_appended(std::string_view ext) const;
  // Replaces the extension of the file name (or adds one) by `ext`.
  Path with_extension_replaced(std::string_view ext) const;

  friend bool operator==(const Path& a, const Path& b) noexcept;
  friend std::strong_ordering operator<=>(const Path& a, const Path& b) noexcept;

 private:
  String bytes_;
};

// Hash consistent with component-wise equality.
std::uint64_t hash_path(const Path& path, std::uint64_t seed) noexcept;

// For the keyed maps of base/hash.h.
struct PathHash {
  using is_avalanching = void;
  std::uint64_t seed;
  PathHash() noexcept;
  std::size_t operator()(const Path& p) const noexcept { return hash_path(p, seed); }
};
struct PathEqual {
  bool operator()(const Path& a, const Path& b) const noexcept { return a == b; }
};

template <class V>
using PathMap = boost::unordered_flat_map<Path, V, PathHash, PathEqual,
                                          CheckedAllocator<std::pair<const Path, V>>>;
using PathSet = boost::unordered_flat_set<Path, PathHash, PathEqual, CheckedAllocator<Path>>;

// Component-wise equality of two optional paths (both none, or both equal).
inline bool optional_path_equal(const std::optional<Path>& a, const std::optional<Path>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace quorlix::base
