/*
 * Splits paths into components at `/`, working on the text alone without asking the file system.
 * Two walkers do this and must agree: spans() collects the components with their byte offsets for
 * the methods that cut or extend a path, while PathComponents yields them one at a time, without
 * allocating, for comparison and hashing. Equality and hash share the second, so equal paths hash
 * alike under one seed.
 */
#include "base/path.h"

#include "base/hash.h"

namespace quorlix::base {

namespace {

struct Span {
  PathComponent component;
  std::size_t start;  // byte offsets of the component in the path
  std::size_t end;
};

// Classifies one separator-free piece; empty pieces and `.` are no components
// (the leading `.` is handled by the caller).
std::optional<PathComponent> piece_component(std::string_view piece) noexcept {
  if (piece.empty() || piece == ".") return std::nullopt;
  if (piece == "..") return PathComponent{PathComponentKind::ParentDir, piece};
  return PathComponent{PathComponentKind::Normal, piece};
}

// `/a//b/.` gives Root at bytes 0 to 1, `a` at 1 to 2 and `b` at 4 to 5; repeated separators and
// the last `.` leave no span.
Vec<Span> spans(std::string_view bytes) {
  Vec<Span> out;
  std::size_t i = 0;
  if (!bytes.empty() && bytes[0] == '/') {
    out.push_back({{PathComponentKind::Root, bytes.substr(0, 1)}, 0, 1});
    while (i < bytes.size() && bytes[i] == '/') ++i;
  } else if (!bytes.empty() && bytes[0] == '.' && (bytes.size() == 1 || bytes[1] == '/')) {
    out.push_back({{PathComponentKind::CurDir, bytes.substr(0, 1)}, 0, 1});
    // Leaves i on the separator, if there is one; the loop below then reads an empty piece first,
    // which is dropped.
    i = 1;
  }
  while (i < bytes.size()) {
    std::size_t start = i;
    while (i < bytes.size() && bytes[i] != '/') ++i;
    if (auto c = piece_component(bytes.substr(start, i - start))) out.push_back({*c, start, i});
    while (i < bytes.size() && bytes[i] == '/') ++i;
  }
  return out;
}

// The byte offset where the file name ends, when the path has one.
std::optional<Span> last_name(std::string_view bytes) {
  Vec<Span> all = spans(bytes);
  if (all.empty() || all.back().component.kind != PathComponentKind::Normal) return std::nullopt;
  return all.back();
}

}  // namespace

// A leading `/` or `.` is special on the first call only: without at_start_, the `.` in `a/./b`
// would be reported as CurDir once `a/` is consumed.
std::optional<PathComponent> PathComponents::next() noexcept {
  if (at_start_) {
    at_start_ = false;
    if (!rest_.empty() && rest_[0] == '/') {
      std::string_view root = rest_.substr(0, 1);
      rest_.remove_prefix(1);
      return PathComponent{PathComponentKind::Root, root};
    }
    if (!rest_.empty() && rest_[0] == '.' && (rest_.size() == 1 || rest_[1] == '/')) {
      std::string_view dot = rest_.substr(0, 1);
      rest_.remove_prefix(1);
      return PathComponent{PathComponentKind::CurDir, dot};
    }
  }
  while (!rest_.empty()) {
    std::size_t cut = rest_.find('/');
    std::string_view piece = rest_.substr(0, cut);
    rest_.remove_prefix(cut == std::string_view::npos ? rest_.size() : cut + 1);
    if (auto c = piece_component(piece)) return c;
  }
  return std::nullopt;
}

std::optional<std::string_view> Path::file_name() const noexcept {
  auto name = last_name(bytes());
  if (!name) return std::nullopt;
  // The view points into bytes_, not into the span list freed by now, so it holds while this path
  // is unchanged.
  return name->component.text;
}

std::optional<std::string_view> Path::extension() const noexcept {
  auto name = file_name();
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string_view> Path::file_stem() const noexcept {
  auto name = file_name();
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<Path> Path::parent() const {
  Vec<Span> all = spans(bytes());
  if (all.empty() || all.back().component.kind == PathComponentKind::Root) return std::nullopt;
  if (all.size() == 1) return Path();
  // Everything up to the end of the component before the last one; a root
  // before it stays whole.
  const Span& before = all[all.size() - 2];
  // `/a` keeps its root and gives `/`; `a//b/` gives `a` without the separators. A final `..` is
  // removed like a name, so `a/..` gives `a`.
  return Path(bytes().substr(0, before.end));
}

Path Path::join(std::string_view other) const {
  if (!other.empty() && other.front() == '/') return Path(other);
  String out = bytes_;
  // An empty `other` still gets the separator: `a` becomes `a/`, which compares equal to `a`.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(other.data(), other.size());
  Path p;
  p.bytes_ = std::move(out);
  return p;
}

Path Path::with_extension_appended(std::string_view ext) const {
  auto name = last_name(bytes());
  if (!name) return *this;
  String out(bytes_.data(), name->end);
  out.push_back('.');
  out.append(ext.data(), ext.size());
  Path p;
  p.bytes_ = std::move(out);
  return p;
}

Path Path::with_extension_replaced(std::string_view ext) const {
  auto name = last_name(bytes());
  if (!name) return *this;
  std::string_view text = name->component.text;
  std::size_t dot = text.rfind('.');
  // dot counts from the start of the name, the cut from the start of the path: `doc/main.tex`
  // gives 4 + 4 = 8 and keeps `doc/main`.
  std::size_t stem_end = (dot == std::string_view::npos || dot == 0) ? name->end : name->start + dot;
  String out(bytes_.data(), stem_end);
  out.push_back('.');
  out.append(ext.data(), ext.size());
  Path p;
  p.bytes_ = std::move(out);
  return p;
}

bool operator==(const Path& a, const Path& b) noexcept {
  if (a.bytes_ == b.bytes_) return true;
  PathComponents x = a.components(), y = b.components();
  for (;;) {
    auto cx = x.next();
    auto cy = y.next();
    if (!cx || !cy) return !cx && !cy;
    if (!(*cx == *cy)) return false;
  }
}

std::strong_ordering operator<=>(const Path& a, const Path& b) noexcept {
  PathComponents x = a.components(), y = b.components();
  for (;;) {
    auto cx = x.next();
    auto cy = y.next();
    // False sorts before true, so a path comes before the paths below it. Going by components also
    // puts `a/b` before `a.b`, although the byte `.` is less than `/`.
    if (!cx || !cy) return static_cast<bool>(cx) <=> static_cast<bool>(cy);
    if (auto c = *cx <=> *cy; c != 0) return c;
  }
}

std::uint64_t hash_path(const Path& path, std::uint64_t seed) noexcept {
  std::uint64_t h = seed;
  PathComponents c = path.components();
  while (auto component = c.next()) {
    // Each component's hash seeds the next, so their order counts. Adding 1 lets Root, whose kind
    // is 0, change the seed too.
    h = hash_bytes(component->text.data(), component->text.size(),
                   h ^ (static_cast<std::uint64_t>(component->kind) + 1) * 0x9E3779B97F4A7C15ull);
  }
  return h;
}

PathHash::PathHash() noexcept : seed(next_map_seed()) {}

}  // namespace quorlix::base
