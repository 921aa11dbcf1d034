#include "semantic/define/verbatim_like.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "base/fatal.h"
#include "syntax/accessors.h"

namespace quorlix::semantic::define {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

bool contains(std::string_view text, std::string_view marker) noexcept {
  return text.find(marker) != std::string_view::npos;
}

constexpr const std::array<std::string_view, 5>& kMarkerTexts = kCatcodeMarkers;

// Calls f(offset of the backslash, name) for every control-word name of
// `text`, in order.
template <class F>
void scan_names(std::string_view text, F&& f) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos;
       at = text.find('\\', at + 1)) {
    const std::size_t end = name_run_end(text, at + 1);
    if (end > at + 1) f(at, text.substr(at + 1, end - at - 1));
  }
}

// The used-command lists of a body map as address intervals. The lists read
// from one document are views of one reading of their outermost body, so
// they nest or lie apart: a forest, outer intervals first. Owners are the
// positions of the bodies in the map's iteration order.
class SpanForest {
 public:
  explicit SpanForest(const BodyMap& bodies) {
    std::uint32_t owner = 0;
    for (const auto& entry : bodies) {
      std::span<const std::string_view> used = entry.second.used_commands;
      if (!used.empty()) spans_.push_back(Span{address(used.data()), address(used.data() + used.size()), owner});
      ++owner;
    }
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    parent_.assign(spans_.size(), kNone);
    base::Vec<std::uint32_t> open;
    for (std::uint32_t i = 0; i < spans_.size(); ++i) {
      while (!open.empty() && spans_[open.back()].end <= spans_[i].begin) open.pop_back();
      if (!open.empty()) {
        QUORLIX_CHECK(spans_[i].end <= spans_[open.back()].end, "definition bodies overlap");
        parent_[i] = open.back();
      }
      open.push_back(i);
    }
  }

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(spans_.size()); }
  std::uint32_t owner(std::uint32_t span) const noexcept { return spans_[span].owner; }

  // Calls f(name, innermost span) once for every name of every list.
  template <class F>
  void for_each_element(F&& f) const {
    base::Vec<std::uint32_t> open;
    for (std::uint32_t next = 0; next < spans_.size();) {
      std::uintptr_t at = spans_[next].begin;
      open.push_back(next++);
      while (!open.empty()) {
        const std::uint32_t top = open.back();
        if (at == spans_[top].end) {
          open.pop_back();
        } else if (next < spans_.size() && spans_[next].begin == at) {
          open.push_back(next++);
        } else {
          f(*reinterpret_cast<const std::string_view*>(at), top);
          at += sizeof(std::string_view);
        }
      }
    }
  }

  // Marks `span` and the spans around it, up to the first one marked
  // already, and calls g(owner) for each it marks. A marked span's
  // surroundings are all marked, so each span is walked through once.
  template <class G>
  void mark_outwards(std::uint32_t span, base::Vec<std::uint8_t>& marked, G&& g) const {
    for (; span != kNone && marked[span] == 0; span = parent_[span]) {
      marked[span] = 1;
      g(spans_[span].owner);
    }
  }

 private:
  struct Span {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::uint32_t owner;
  };
  static std::uintptr_t address(const std::string_view* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
  }

  base::Vec<Span> spans_;
  base::Vec<std::uint32_t> parent_;
};

// A mark of a name from its length and its first and last bytes, below
// 64 * kMarkWords.
constexpr std::size_t kMarkWords = 1024;
constexpr std::size_t kAnswerSlots = 1024;
std::uint32_t name_mark(std::string_view name) noexcept {
  if (name.empty()) return 0;
  const auto first = static_cast<unsigned char>(name.front());
  const auto last = static_cast<unsigned char>(name.back());
  const auto length = static_cast<std::uint32_t>(name.size());
  return (length * 0x9E37u ^ first * 0x85EBu ^ last * 0xC2B3u ^ (last << 8)) & (64 * kMarkWords - 1);
}

}  // namespace

base::Vec<std::string_view> commands_used_in(std::string_view body) {
  base::Vec<std::string_view> names;
  scan_names(body, [&](std::size_t, std::string_view name) { names.push_back(name); });
  return names;
}

bool body_changes_catcodes(std::string_view body) noexcept {
  // "12" anywhere counts, also in a comment or in `12pt`: the test is
  // deliberately coarse, a false alarm costs only a second parse.
  return contains(body, kMarkerTexts[0]) || contains(body, kMarkerTexts[1]) ||
         contains(body, kMarkerTexts[2]) ||
         (contains(body, kMarkerTexts[3]) && contains(body, kMarkerTexts[4]));
}

// ------------------------------------------------------------- BodyIndex

BodyIndex::Region BodyIndex::read_region(std::string_view text, std::uint32_t start,
                                         std::uint32_t end) {
  scratch_names_.clear();
  scratch_at_.clear();
  for (base::Vec<std::uint32_t>& m : scratch_markers_) m.clear();
  std::string_view slice = text.substr(start, end - start);
  // The first four markers are a backslash and name bytes: one starts at a
  // backslash exactly when the name read there begins with the rest of it,
  // so the scan of the names finds them too.
  scan_names(slice, [&](std::size_t at, std::string_view name) {
    const auto offset = start + static_cast<std::uint32_t>(at);
    scratch_names_.push_back(name);
    scratch_at_.push_back(offset);
    auto mark = [&](Marker m) {
      if (name.starts_with(kMarkerTexts[m].substr(1))) scratch_markers_[m].push_back(offset);
    };
    switch (name[0]) {
      case '@': mark(MakeOther); mark(Sanitize); break;
      case 'd': mark(DoSpecials); break;
      case 'c': mark(Catcode); break;
      default: break;
    }
  });
  static_assert(kMarkerTexts[MakeOther][1] == '@' && kMarkerTexts[Sanitize][1] == '@' &&
                kMarkerTexts[DoSpecials][1] == 'd' && kMarkerTexts[Catcode][1] == 'c');
  static_assert(kMarkerTexts[Twelve] == "12");
  const char* p = slice.data();
  const char* const last = p + slice.size();
  while (p + 1 < last) {
    const void* hit = std::memchr(p, '1', static_cast<std::size_t>(last - 1 - p));
    if (hit == nullptr) break;
    const char* one = static_cast<const char*>(hit);
    if (one[1] == '2') {
      scratch_markers_[Twelve].push_back(start + static_cast<std::uint32_t>(one - slice.data()));
    }
    p = one + 1;
  }

  auto keep = [&](const auto& scratch) {
    using T = typename std::decay_t<decltype(scratch)>::value_type;
    T* copy = scratch.empty() ? nullptr : arena_.make_array<T>(scratch.size());
    if (copy != nullptr) std::copy(scratch.begin(), scratch.end(), copy);
    return std::span<const T>(copy, scratch.size());
  };
  Region region;
  region.start = start;
  region.end = end;
  region.names = keep(scratch_names_);
  region.name_at = keep(scratch_at_).data();
  for (std::size_t m = 0; m < kMarkers; ++m) region.markers[m] = keep(scratch_markers_[m]);
  return region;
}

DefinitionBody BodyIndex::body_in(const Region& region, std::uint32_t start, std::uint32_t end) {
  const std::uint32_t* at_end = region.name_at + region.names.size();
  const std::uint32_t* lo = std::lower_bound(region.name_at, at_end, start);
  const std::uint32_t* hi = std::lower_bound(lo, at_end, end);
  DefinitionBody body;
  body.used_commands = region.names.subspan(static_cast<std::size_t>(lo - region.name_at),
                                            static_cast<std::size_t>(hi - lo));
  auto has = [&](Marker m) {
    std::span<const std::uint32_t> at = region.markers[m];
    auto it = std::lower_bound(at.begin(), at.end(), start);
    return it != at.end() && *it + kMarkerTexts[m].size() <= end;
  };
  body.changes_catcodes = has(MakeOther) || has(Sanitize) || has(DoSpecials) ||
                          (has(Catcode) && has(Twelve));
  return body;
}

DefinitionBody BodyIndex::read(std::string_view text, std::uint32_t start, std::uint32_t end) {
  if (start >= end) return {};
  if (text_ == nullptr) text_ = text.data();
  QUORLIX_CHECK(text_ == text.data(), "definition bodies of two texts in one index");

  // The outermost body read last is the one asked about again most often:
  // the bodies of one tree come in text order.
  auto after = regions_.end();
  if (!regions_.empty() && regions_.back().start > start) {
    after = std::upper_bound(regions_.begin(), regions_.end(), start,
                             [](std::uint32_t s, const Region& r) { return s < r.start; });
  }

  // Inside an outermost body read before? Its names and markers are those of
  // this body, except a last name that runs past this body's end, which
  // the groups of a tree never give (a body ends before its `}`).
  if (after != regions_.begin()) {
    const Region& before = *std::prev(after);
    if (before.start <= start && end <= before.end) {
      DefinitionBody body = body_in(before, start, end);
      if (body.used_commands.empty()) return body;
      std::size_t last = static_cast<std::size_t>(body.used_commands.data() - before.names.data()) +
                         body.used_commands.size() - 1;
      if (before.name_at[last] + 1 + before.names[last].size() <= end) return body;
      return body_in(read_region(text, start, end), start, end);
    }
  }

  const bool overlaps = (after != regions_.begin() && std::prev(after)->end > start) ||
                        (after != regions_.end() && after->start < end);
  const std::ptrdiff_t slot = after - regions_.begin();
  Region region = read_region(text, start, end);
  DefinitionBody body = body_in(region, start, end);
  if (!overlaps) regions_.insert(regions_.begin() + slot, region);
  return body;
}

std::string_view group_source_view(base::SyntaxNode group) noexcept {
  std::string_view source = group.text();
  if (!source.empty() && source.front() == '{') source.remove_prefix(1);
  if (!source.empty() && source.back() == '}') source.remove_suffix(1);
  return source;
}

const DefinitionBody& record_definition_body(BodyIndex& index, BodyMap& bodies,
                                             std::string_view name,
                                             std::optional<base::SyntaxNode> body) {
  DefinitionBody record;
  if (body) {
    std::string_view source = group_source_view(*body);
    // Offsets in the tree's text, which the group's text is a slice of.
    const auto start =
        static_cast<std::uint32_t>(body->range().start + (source.data() - body->text().data()));
    const auto end = static_cast<std::uint32_t>(start + source.size());
    record = index.read(std::string_view(source.data() - start, end), start, end);
  }
  return bodies.insert_or_assign(base::SmallString(name), record).first->second;
}

// ------------------------------------------------------------ questions

bool is_verbatim_like(std::string_view name, const BodyMap& command_bodies, NameSet& visited) {
  // The depth-first search of the definition, with the pending used commands
  // of every body being examined on an explicit stack. A true answer anywhere
  // is the answer of the whole question, as it would be when each level
  // returned it to the one above.
  struct Frame {
    std::span<const std::string_view> used;
    std::size_t next;
  };
  base::Vec<Frame> stack;

  // The first three steps for one name: true, or false with the body to
  // examine further (or none).
  auto enter = [&](std::string_view n, const DefinitionBody*& body) -> bool {
    body = nullptr;
    if (!visited.insert(n).second) return false;
    const DefinitionBody* record = base::find_ptr(command_bodies, n);
    if (record == nullptr) return false;
    if (record->changes_catcodes) return true;
    body = record;
    return false;
  };

  const DefinitionBody* body = nullptr;
  if (enter(name, body)) return true;
  if (body != nullptr) stack.push_back(Frame{body->used_commands, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.used.size()) {
      stack.pop_back();
      continue;
    }
    std::string_view used = top.used[top.next++];
    if (enter(used, body)) return true;
    if (body != nullptr) stack.push_back(Frame{body->used_commands, 0});
  }
  return false;
}

VerbatimLikeCommands::VerbatimLikeCommands(const BodyMap& command_bodies) {
  bool any = false;
  for (const auto& entry : command_bodies) any = any || entry.second.changes_catcodes;
  if (!any) return;  // the usual document: nothing changes character codes

  // Bodies by their position in the map's iteration order, as the forest
  // numbers its owners.
  base::Vec<const DefinitionBody*> bodies;
  bodies.reserve(command_bodies.size());
  index_.reserve(command_bodies.size());
  for (const auto& [name, body] : command_bodies) {
    index_.emplace(name.view(), static_cast<std::uint32_t>(bodies.size()));
    bodies.push_back(&body);
  }
  const SpanForest forest(command_bodies);

  // Where each command with a body is used: the innermost list holding the
  // use, grouped by command in compressed rows.
  const std::size_t n = bodies.size();
  // Most used names are commands the document does not define (`\\relax`,
  // `\\fi` ...): a bit per a cheap mark of the defined names turns most of
  // them away before they are hashed.
  base::Vec<std::uint64_t> marks(kMarkWords, 0);
  for (const auto& entry : command_bodies) {
    const std::uint32_t mark = name_mark(entry.first.view());
    marks[mark >> 6] |= std::uint64_t{1} << (mark & 63);
  }
  base::Vec<std::pair<std::uint32_t, std::uint32_t>> uses;  // command, innermost span
  // A few names (`\\@tempa`, `\\z@` ...) make most of the uses: the last
  // answer for each mark is kept, to spare their hashing.
  struct Answer {
    std::string_view name;
    std::uint32_t command = kNone;
  };
  base::Vec<Answer> answers(kAnswerSlots);
  forest.for_each_element([&](std::string_view used, std::uint32_t span) {
    const std::uint32_t mark = name_mark(used);
    if ((marks[mark >> 6] >> (mark & 63) & 1) == 0) return;
    Answer& answer = answers[mark & (kAnswerSlots - 1)];
    if (answer.name.data() == nullptr || answer.name != used) {
      const std::uint32_t* u = base::find_ptr(index_, used);
      answer = Answer{used, u != nullptr ? *u : kNone};
    }
    if (answer.command != kNone) uses.emplace_back(answer.command, span);
  });
  base::Vec<std::uint32_t> row_start(n + 1, 0);
  for (const auto& use : uses) ++row_start[use.first + 1];
  for (std::size_t i = 0; i < n; ++i) row_start[i + 1] += row_start[i];
  base::Vec<std::uint32_t> use_spans(uses.size());
  {
    base::Vec<std::uint32_t> fill(row_start.begin(), row_start.end() - 1);
    for (const auto& [command, span] : uses) use_spans[fill[command]++] = span;
  }

  // Backwards from the bodies that change character codes: a command is
  // verbatim-like when its list holds a use of one that is.
  verbatim_like_.assign(n, 0);
  base::Vec<std::uint32_t> work;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (bodies[i]->changes_catcodes) {
      verbatim_like_[i] = 1;
      work.push_back(i);
    }
  }
  base::Vec<std::uint8_t> marked(forest.size(), 0);
  while (!work.empty()) {
    const std::uint32_t command = work.back();
    work.pop_back();
    for (std::uint32_t k = row_start[command]; k < row_start[command + 1]; ++k) {
      forest.mark_outwards(use_spans[k], marked, [&](std::uint32_t user) {
        if (verbatim_like_[user] == 0) {
          verbatim_like_[user] = 1;
          work.push_back(user);
        }
      });
    }
  }
}

bool VerbatimLikeCommands::contains(std::string_view name) const noexcept {
  const std::uint32_t* i = base::find_ptr(index_, name);
  return i != nullptr && verbatim_like_[*i] != 0;
}

// ----------------------------------------------------------- selections

const base::HashSet<std::string_view>& BodySelection::using_verbatim_commands(
    const BodyMap& command_bodies) {
  if (users_) return *users_;
  users_.emplace();
  const VerbatimLikeCommands& commands = this->commands(command_bodies);
  base::Vec<std::string_view> names;
  names.reserve(bodies_->size());
  for (const auto& entry : *bodies_) names.push_back(entry.first.view());
  const SpanForest forest(*bodies_);
  base::Vec<std::uint8_t> marked(forest.size(), 0);
  forest.for_each_element([&](std::string_view used, std::uint32_t span) {
    if (marked[span] != 0 || !commands.contains(used)) return;
    forest.mark_outwards(span, marked, [&](std::uint32_t owner) { users_->insert(names[owner]); });
  });
  return *users_;
}

std::optional<base::SmallString> next_verbatim_command_definition(
    BodySelection& selection, const signature::SignatureDb& db, const BodyMap& command_bodies) {
  for (; selection.at_ != selection.end_; ++selection.at_) {
    const base::SmallString& name = selection.at_->first;
    const signature::CommandSignature* signature = signature::command_signature(db, name);
    if (signature == nullptr || signature->args.empty()) continue;
    if (selection.commands(command_bodies).contains(name)) {
      base::SmallString found = name;
      ++selection.at_;
      return found;
    }
  }
  return std::nullopt;
}

std::optional<base::SmallString> next_verbatim_environment_definition(
    BodySelection& selection, const signature::SignatureDb& db, const BodyMap& command_bodies) {
  for (; selection.at_ != selection.end_; ++selection.at_) {
    const auto& [name, body] = *selection.at_;
    if (signature::environment_signature(db, name) == nullptr) continue;
    if (body.changes_catcodes ||
        (!body.used_commands.empty() &&
         base::contains(selection.using_verbatim_commands(command_bodies), name.view()))) {
      base::SmallString found = name;
      ++selection.at_;
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace quorlix::semantic::define
