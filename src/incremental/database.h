// The incremental query database of the project model.
//
// Inputs are `SourceFile`s, each with a `path` and a `text` whose changes are
// tracked separately, and interned `Project`s (a file list; equal lists give
// one identity). Queries are memoised functions of one key (a file, a project,
// or a project with one of its files) that record what they read, in order.
// After an input change a stored result is re-checked read by read: an input
// read is compared with the revision it last changed in, a query read is first
// brought up to date itself. When a recomputed result equals the stored one,
// the result keeps its old change revision, so its readers need not run again.
//
// Results are handed out as `std::shared_ptr<const T>`: a caller's result
// stays valid as long as the caller holds it, whatever changes afterwards.
//
// Threads. Any number of threads may ask queries at once. Each key's body runs
// on one thread at a time; others that ask for it meanwhile wait for its
// result. Changing an input (`set_path`, `set_text`) or the event sink waits
// until every running top-level query call has returned; top-level calls that
// start while a change is waiting wait for the change. Queries are never
// cancelled and no change is lost: each change is a new revision, and every
// answer is that of one revision. A query body must not change inputs.
// `new_source_file` and `intern_project` may be called at any time, from any
// thread, inside bodies too.
//
// Adding a query. Write the body, give it a descriptor, and expose it through
// a one-line function:
//
//   // file_words.h
//   std::shared_ptr<const std::size_t> file_words(ProjectDb& db, SourceFile file);
//
//   // file_words.cpp
//   namespace {
//   std::size_t file_words_body(ProjectDb& db, SourceFile file) {
//     db.record_query({file, QueryKind{100}});  // always the first action
//     std::shared_ptr<const base::String> text = db.text(file);  // recorded read
//     return count_words(*text);
//   }
//   bool same_count(const std::size_t& a, const std::size_t& b) { return a == b; }
//   constinit const QueryDef<SourceFile, std::size_t> kFileWords{
//       QueryKind{100}, "file_words", file_words_body, same_count};
//   }  // namespace
//
//   std::shared_ptr<const std::size_t> file_words(ProjectDb& db, SourceFile file) {
//     return db.query(kFileWords, file);
//   }
//
// The key type (`SourceFile`, `project::graph::Project` or `ProjectFileKey`)
// chooses the key kind. The equality is optional: a query without one counts
// its result as changed whenever its body runs. Inside a body, every read of
// an input (`path`, `text`) and every call of another query is recorded; a
// project's `files` never change, so reading them records nothing. The 21
// library queries use the kinds of `QueryKind` and must match the query table
// (query_table.h) in name, key kind and whether they compare; kinds from 21
// on are free. One database takes one descriptor per kind.
//
// The event sink receives the `QueryEvent` of every body that runs, on the
// thread that runs it, in the order the bodies report them; with several
// threads asking, calls may come at the same time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/path.h"
#include "incremental/inputs.h"
#include "project/project.h"

namespace quorlix::incremental {

using project::graph::Project;
using project::graph::ProjectFile;

// The key of a query over one file seen from one project; the database
// interns each pair into one key of its own.
struct ProjectFileKey {
  Project project;
  SourceFile file;

  friend bool operator==(ProjectFileKey, ProjectFileKey) = default;
};

enum class KeyKind : std::uint8_t { File = 0, Project = 1, ProjectFile = 2 };

class Database;
using ProjectDb = Database;

// Receives each executed body's event. `context` is what was passed to
// `set_event_sink`.
using EventSink = void (*)(void* context, const QueryEvent& event);

namespace detail {

template <class Key>
struct KeyTraits;
template <>
struct KeyTraits<SourceFile> {
  static constexpr KeyKind kind = KeyKind::File;
};
template <>
struct KeyTraits<Project> {
  static constexpr KeyKind kind = KeyKind::Project;
};
template <>
struct KeyTraits<ProjectFileKey> {
  static constexpr KeyKind kind = KeyKind::ProjectFile;
};

using Revision = std::uint64_t;

// One read of an execution: a query kind (0 to 255) or an input field, and
// the key it was read for.
struct Dep {
  std::uint32_t key;
  std::uint16_t slot;
};
inline constexpr std::uint16_t kPathSlot = 256;
inline constexpr std::uint16_t kTextSlot = 257;

// A query descriptor without its types: what the engine needs to run a body,
// compare results and name the query in a report.
struct QueryInfo {
  QueryKind kind;
  KeyKind key_kind;
  const char* name;
  std::shared_ptr<const void> (*run)(const QueryInfo& info, Database& db, std::uint32_t key);
  bool (*equal)(const QueryInfo& info, const void* a, const void* b);  // null: never compared
};

// The stored result of one query for one key. `verified_at` is written last
// (release) and, once it equals the current revision, nothing else of the
// memo changes until the next input change; before that only the thread that
// holds `claim` touches the other fields.
struct Memo {
  std::atomic<Revision> verified_at{0};  // 0: never computed
  std::atomic<std::uintptr_t> claim{0};  // the owning thread's state; bit 0: someone waits
  Revision changed_at = 0;
  std::shared_ptr<const void> value;
  base::Vec<Dep> deps;
};

// A table indexed by dense ids that grows without moving its elements, so
// readers need no lock: fixed-size chunks found through a directory of
// atomic pointers. A fuller directory replaces the old one, which stays
// allocated (readers may still hold it) until the table goes.
template <class T>
class ChunkedTable {
 public:
  static constexpr unsigned kChunkBits = 8;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;

  ChunkedTable() = default;
  ChunkedTable(const ChunkedTable&) = delete;
  ChunkedTable& operator=(const ChunkedTable&) = delete;
  ~ChunkedTable() {
    Directory* d = dir_.load(std::memory_order_relaxed);
    if (d != nullptr) {
      for (std::size_t c = 0; c < d->capacity; ++c) {
        T* chunk = d->chunks[c].load(std::memory_order_relaxed);
        if (chunk == nullptr) continue;
        for (std::size_t i = 0; i < kChunk; ++i) chunk[i].~T();
        std::free(chunk);
      }
    }
    while (d != nullptr) {
      Directory* previous = d->previous;
      delete[] d->chunks;
      delete d;
      d = previous;
    }
  }

  T& at(std::uint32_t id) {
    std::size_t c = id >> kChunkBits;
    Directory* d = dir_.load(std::memory_order_acquire);
    if (d != nullptr && c < d->capacity) [[likely]] {
      T* chunk = d->chunks[c].load(std::memory_order_acquire);
      if (chunk != nullptr) [[likely]]
        return chunk[id & (kChunk - 1)];
    }
    return grow(c)[id & (kChunk - 1)];
  }

 private:
  struct Directory {
    std::size_t capacity;
    std::atomic<T*>* chunks;
    Directory* previous;
  };

  // Every chunk and directory is installed under the mutex, so a copy made
  // under it misses none.
  T* grow(std::size_t c) {
    std::lock_guard<std::mutex> lock(grow_mutex_);
    Directory* d = dir_.load(std::memory_order_relaxed);
    if (d == nullptr || c >= d->capacity) {
      std::size_t capacity = d == nullptr ? 16 : d->capacity * 2;
      while (capacity <= c) capacity *= 2;
      auto* fresh = new Directory{capacity, new std::atomic<T*>[capacity](), d};
      for (std::size_t i = 0; d != nullptr && i < d->capacity; ++i) {
        fresh->chunks[i].store(d->chunks[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
      }
      dir_.store(fresh, std::memory_order_release);
      d = fresh;
    }
    T* chunk = d->chunks[c].load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      chunk = static_cast<T*>(base::checked_malloc(sizeof(T) * kChunk));
      for (std::size_t i = 0; i < kChunk; ++i) new (chunk + i) T();
      d->chunks[c].store(chunk, std::memory_order_release);
    }
    return chunk;
  }

  std::atomic<Directory*> dir_{nullptr};
  std::mutex grow_mutex_;
};

// Top-level query calls share it; input changes take it alone. A change
// that waits keeps new calls out, and the calls it held up get in before the
// next change does, so neither side starves.
class Gate {
 public:
  void lock_shared() noexcept {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    while ((s & kWriter) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
    }
    lock_shared_slow();
  }
  void unlock_shared() noexcept {
    std::uint32_t before = state_.fetch_sub(1, std::memory_order_release);
    if (before == (kWriter | 1)) {
      std::lock_guard<std::mutex> lock(mutex_);
      cv_.notify_all();
    }
  }
  void lock() noexcept;
  void unlock() noexcept;

 private:
  void lock_shared_slow() noexcept;
  static constexpr std::uint32_t kWriter = 0x80000000u;

  std::atomic<std::uint32_t> state_{0};  // kWriter | count of shared holders
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint32_t blocked_readers_ = 0;  // under mutex_
};

struct KindTable {
  const QueryInfo* info = nullptr;
  ChunkedTable<Memo> memos;
};

struct ThreadState;

}  // namespace detail

// The descriptor of one query: its kind, its name, its body and, for a query
// whose recomputed results are compared, the equality.
template <class Key, class Value>
struct QueryDef : detail::QueryInfo {
  using Body = Value (*)(Database& db, Key key);
  using Equal = bool (*)(const Value& a, const Value& b);

  constexpr QueryDef(QueryKind kind_, const char* name_, Body body_, Equal equal_ = nullptr) noexcept
      : detail::QueryInfo{kind_, detail::KeyTraits<Key>::kind, name_, &run_erased,
                          equal_ != nullptr ? &equal_erased : nullptr},
        body(body_),
        value_equal(equal_) {}

  Body body;
  Equal value_equal;

 private:
  static std::shared_ptr<const void> run_erased(const detail::QueryInfo& info, Database& db,
                                                std::uint32_t key);
  static bool equal_erased(const detail::QueryInfo& info, const void* a, const void* b) {
    const auto& self = static_cast<const QueryDef&>(info);
    return self.value_equal(*static_cast<const Value*>(a), *static_cast<const Value*>(b));
  }
};

class Database {
 public:
  Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // No query may be running.
  ~Database();

  // ------------------------------------------------------------ inputs
  SourceFile new_source_file(base::Path path, base::String text);
  // Each a new revision; waits for running top-level query calls.
  void set_path(SourceFile file, base::Path path);
  void set_text(SourceFile file, base::String text);
  // Inside a body: the read is recorded (after the body's event only).
  std::shared_ptr<const base::Path> path(SourceFile file);
  std::shared_ptr<const base::String> text(SourceFile file);

  // Equal lists (element by element: paths by components, the same file
  // handle, the same kind) give the same project; the first list interned is
  // the one kept.
  Project intern_project(base::Vec<ProjectFile> files);
  // Stays valid as long as the database: a project never changes.
  const base::Vec<ProjectFile>& files(Project project);

  // ------------------------------------------------------------ queries
  // The key's type follows from the descriptor, so `{project, file}` works.
  template <class Key, class Value>
  std::shared_ptr<const Value> query(const QueryDef<Key, Value>& def, std::type_identity_t<Key> key) {
    return std::static_pointer_cast<const Value>(fetch(def, key_id(key)));
  }

  // The first action of every body. Delivers the event to the sink.
  void record_query(const QueryEvent& event);

  // Waits like an input change. A null sink drops the events.
  void set_event_sink(EventSink sink, void* context);

  // ------------------------------------------------------------ for QueryDef
  std::uint32_t key_id(SourceFile file);
  std::uint32_t key_id(Project project);
  std::uint32_t key_id(ProjectFileKey key);
  template <class Key>
  Key key_from_id(std::uint32_t id);

 private:
  struct InputRecord {
    std::shared_ptr<const base::Path> path;
    std::shared_ptr<const base::String> text;
    detail::Revision path_changed = 0;
    detail::Revision text_changed = 0;
  };
  struct ProjectRecord {
    base::Vec<ProjectFile> files;
    std::uint64_t hash = 0;
  };

  std::shared_ptr<const void> fetch(const detail::QueryInfo& info, std::uint32_t key);
  detail::KindTable& kind_table(const detail::QueryInfo& info);
  detail::Memo& current_memo(detail::ThreadState& ts, detail::KindTable& table, std::uint32_t key);
  bool claim(detail::ThreadState& ts, detail::Memo& memo);
  void wait_for(detail::ThreadState& ts, detail::Memo& memo);
  static void release(detail::Memo& memo);
  bool deps_unchanged(detail::ThreadState& ts, detail::Memo& memo);
  void execute(detail::ThreadState& ts, detail::KindTable& table, std::uint32_t key,
               detail::Memo& memo);
  [[noreturn]] void report_cycle(detail::ThreadState& ts, const detail::Memo& memo);
  void check_read(detail::ThreadState& ts);
  void record_read(detail::ThreadState& ts, detail::Dep dep);
  bool holds_gate(const detail::ThreadState& ts) const noexcept;
  void begin_change(const char* what);
  void end_change();
  InputRecord& input(SourceFile file);
  void describe(base::String& out, const detail::QueryInfo& info, std::uint32_t key);

  detail::Gate gate_;
  detail::Revision revision_ = 1;  // changes only with the gate held alone
  EventSink sink_ = nullptr;
  void* sink_context_ = nullptr;

  std::atomic<detail::KindTable*> kinds_[256] = {};

  std::mutex create_mutex_;  // new files and projects
  std::atomic<std::uint32_t> file_count_{0};
  detail::ChunkedTable<InputRecord> inputs_;
  std::atomic<std::uint32_t> project_count_{0};
  detail::ChunkedTable<ProjectRecord> projects_;
  base::HashMap<std::uint64_t, base::Vec<std::uint32_t>> project_index_;  // by hash
  std::uint64_t project_seed_;
  // Pair keys are made while queries run, from many threads: the index is
  // split so that they rarely meet on one lock.
  struct PairShard {
    std::mutex mutex;
    base::HashMap<std::uint64_t, std::uint32_t> index;  // project << 32 | file
  };
  static constexpr std::size_t kPairShards = 16;
  std::atomic<std::uint32_t> pair_count_{0};
  detail::ChunkedTable<ProjectFileKey> pairs_;
  PairShard pair_shards_[kPairShards];
};

template <>
inline SourceFile Database::key_from_id<SourceFile>(std::uint32_t id) {
  return SourceFile{id};
}
template <>
inline Project Database::key_from_id<Project>(std::uint32_t id) {
  return Project{id};
}
template <>
inline ProjectFileKey Database::key_from_id<ProjectFileKey>(std::uint32_t id) {
  return pairs_.at(id);
}

template <class Key, class Value>
std::shared_ptr<const void> QueryDef<Key, Value>::run_erased(const detail::QueryInfo& info,
                                                             Database& db, std::uint32_t key) {
  const auto& self = static_cast<const QueryDef&>(info);
  return std::allocate_shared<Value>(base::CheckedAllocator<Value>(),
                                     self.body(db, db.key_from_id<Key>(key)));
}

}  // namespace quorlix::incremental
