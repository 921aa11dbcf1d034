/*
 * Runs queries on demand, stores their results and reuses them while what they read is unchanged.
 * A setter takes the gate exclusively and raises the revision; a query holds the gate shared, so
 * inputs and revision stand still for its whole run. fetch goes through current_memo, which claims
 * the memo for one thread, checks its recorded reads, and runs the body when one has changed or no
 * result is stored. Reads made by a body collect in the thread's state and become the memo's
 * dependencies. Threads waiting for each other in a ring end in a fatal report.
 */
#include "incremental/database.h"

#include <string>

#include "base/fatal.h"
#include "incremental/query_table.h"

namespace quorlix::incremental {

namespace detail {

// One running or verifying query on this thread.
struct Frame {
  Database* db;
  const QueryInfo* info;
  std::uint32_t key;
  // Tells frames apart in report_cycle, which looks for the frame whose memo another thread, or
  // this one, is asking for.
  Memo* memo;
  std::uint32_t deps_start;  // where this execution's reads begin in ThreadState::deps
  bool executing;            // a body runs (rather than a stored result being checked)
  bool reported;             // the body has reported its event
};

// What the engine keeps per thread. Another thread reads `frames` only to
// name a cycle, under the wait lock, while this thread waits.
struct ThreadState {
  base::Vec<Frame> frames;
  base::Vec<Dep> deps;  // the reads of every executing frame, innermost last
  base::Vec<Database*> gates;  // databases whose gate this thread holds
  // Under the wait lock: the memo this thread waits for.
  Memo* waiting_on = nullptr;
};

namespace {

// The address of this object is the thread's identity in a memo's claim word.
thread_local ThreadState t_state;

// Waiting is rare, so one lock and one condition for every database: it also
// lets a wait across databases see a cycle.
std::mutex& wait_mutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& wait_cv() {
  static std::condition_variable cv;
  return cv;
}

// A claim word is the owner's ThreadState address with the lowest bit borrowed as a flag that
// somebody waits. The object's alignment leaves that bit free, so masking it off gives the address
// back; a claim of 0 gives null.
ThreadState* owner_of(std::uintptr_t claim) noexcept {
  return reinterpret_cast<ThreadState*>(claim & ~std::uintptr_t{1});
}

}  // namespace

// A reader that meets a change in progress waits here. It counts itself as blocked so that the
// next writer lets it pass, and the last blocked reader to get in wakes the writers held back by
// that count.
void Gate::lock_shared_slow() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  ++blocked_readers_;
  cv_.wait(lock, [&] { return (state_.load(std::memory_order_acquire) & kWriter) == 0; });
  state_.fetch_add(1, std::memory_order_acquire);
  if (--blocked_readers_ == 0) cv_.notify_all();
}

void Gate::lock() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  // Readers held up by the previous change get in first.
  cv_.wait(lock, [&] {
    return (state_.load(std::memory_order_acquire) & kWriter) == 0 && blocked_readers_ == 0;
  });
  // The flag goes up while earlier readers may still be inside, and holds back those in
  // lock_shared_slow. The second wait ends when the state is exactly kWriter, that is, when the
  // reader count beside the flag has dropped to zero.
  state_.fetch_or(kWriter, std::memory_order_acq_rel);
  cv_.wait(lock, [&] { return state_.load(std::memory_order_acquire) == kWriter; });
}

void Gate::unlock() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.fetch_and(~kWriter, std::memory_order_release);
  cv_.notify_all();
}

}  // namespace detail

using detail::Dep;
using detail::Frame;
using detail::KindTable;
using detail::Memo;
using detail::QueryInfo;
using detail::Revision;
using detail::ThreadState;

Database::Database() : project_seed_(base::next_map_seed()) {}

Database::~Database() {
  for (auto& slot : kinds_) delete slot.load(std::memory_order_relaxed);
}

// ------------------------------------------------------------------ inputs

SourceFile Database::new_source_file(base::Path path, base::String text) {
  auto p = std::allocate_shared<base::Path>(base::CheckedAllocator<base::Path>(), std::move(path));
  auto t = std::allocate_shared<base::String>(base::CheckedAllocator<base::String>(), std::move(text));
  std::lock_guard<std::mutex> lock(create_mutex_);
  std::uint32_t id = file_count_.load(std::memory_order_relaxed);
  InputRecord& rec = inputs_.at(id);
  rec.path = std::move(p);
  rec.text = std::move(t);
  // No stored result can have read a file that did not exist, so the
  // earliest revision serves as the fields' change revision.
  rec.path_changed = 1;
  rec.text_changed = 1;
  // Published last: a thread that loads the new count with acquire also sees the finished record.
  // The gate is not needed, as no existing record is touched and the revision stays.
  file_count_.store(id + 1, std::memory_order_release);
  return SourceFile{id};
}

Database::InputRecord& Database::input(SourceFile file) {
  QUORLIX_CHECK(file.id < file_count_.load(std::memory_order_acquire),
                "query database: a SourceFile that this database did not make");
  return inputs_.at(file.id);
}

// Tells whether this thread is already inside a query of this database. Taking the shared gate a
// second time could deadlock: a waiting writer needs the outer hold released, while the inner
// request would wait for that writer.
bool Database::holds_gate(const ThreadState& ts) const noexcept {
  for (const Database* db : ts.gates) {
    if (db == this) return true;
  }
  return false;
}

void Database::begin_change(const char* what) {
  if (holds_gate(detail::t_state)) [[unlikely]] {
    QUORLIX_FATAL_PARTS("query database: ", what, " inside a query, which would wait for itself");
  }
  gate_.lock();
}

void Database::end_change() { gate_.unlock(); }

// The new path is allocated before the gate is taken and the old one leaves through the swap, to
// be released on return, so neither delays the queries that wait.
void Database::set_path(SourceFile file, base::Path path) {
  std::shared_ptr<const base::Path> p = std::allocate_shared<base::Path>(base::CheckedAllocator<base::Path>(), std::move(path));
  begin_change("set_path");
  InputRecord& rec = input(file);
  ++revision_;
  std::swap(rec.path, p);
  rec.path_changed = revision_;
  end_change();
}

void Database::set_text(SourceFile file, base::String text) {
  std::shared_ptr<const base::String> t = std::allocate_shared<base::String>(base::CheckedAllocator<base::String>(), std::move(text));
  begin_change("set_text");
  InputRecord& rec = input(file);
  // Raising the revision makes each stored result due for a check. With the revision going from 4
  // to 5, text_changed becomes 5, and a result verified at 4 that read this text finds 5 > 4 and
  // runs again. The text is not compared, so setting an equal one counts as a change too.
  ++revision_;
  std::swap(rec.text, t);
  rec.text_changed = revision_;
  end_change();
  // The old text is released here, outside the gate.
}

// The gate keeps running bodies from seeing a new sink with an old context. The revision stays as
// it is, so no stored result has to be checked again.
void Database::set_event_sink(EventSink sink, void* context) {
  begin_change("set_event_sink");
  sink_ = sink;
  sink_context_ = context;
  end_change();
}

// Inside a query the gate is already held and the read becomes a dependency of the running body.
// Outside, the gate is held just long enough to copy the pointer, which keeps the path alive
// through later changes.
std::shared_ptr<const base::Path> Database::path(SourceFile file) {
  ThreadState& ts = detail::t_state;
  if (holds_gate(ts)) {
    record_read(ts, Dep{file.id, detail::kPathSlot});
    return input(file).path;
  }
  gate_.lock_shared();
  std::shared_ptr<const base::Path> out = input(file).path;
  gate_.unlock_shared();
  return out;
}

std::shared_ptr<const base::String> Database::text(SourceFile file) {
  ThreadState& ts = detail::t_state;
  if (holds_gate(ts)) {
    record_read(ts, Dep{file.id, detail::kTextSlot});
    return input(file).text;
  }
  gate_.lock_shared();
  std::shared_ptr<const base::String> out = input(file).text;
  gate_.unlock_shared();
  return out;
}

// ------------------------------------------------------------------ interning

Project Database::intern_project(base::Vec<ProjectFile> files) {
  std::uint64_t h = project_seed_;
  for (const ProjectFile& f : files) {
    h = base::hash_path(f.path, h);
    // The kind fills the low 8 bits and the file id sits above them: id 3 with kind 1 gives 3 *
    // 256 + 1 = 769.
    std::uint64_t tail = (std::uint64_t{f.file.id} << 8) | static_cast<std::uint8_t>(f.kind);
    h = base::hash_bytes(&tail, sizeof tail, h);
  }
  std::uint32_t files_known = file_count_.load(std::memory_order_acquire);
  for (const ProjectFile& f : files) {
    QUORLIX_CHECK(f.file.id < files_known, "query database: a SourceFile that this database did not make");
  }
  std::lock_guard<std::mutex> lock(create_mutex_);
  // Different lists may share a hash, so a bucket holds several ids and the full lists decide.
  base::Vec<std::uint32_t>& bucket = project_index_[h];
  for (std::uint32_t id : bucket) {
    if (projects_.at(id).files == files) return Project{id};
  }
  std::uint32_t id = project_count_.load(std::memory_order_relaxed);
  ProjectRecord& rec = projects_.at(id);
  rec.files = std::move(files);
  rec.hash = h;
  bucket.push_back(id);
  project_count_.store(id + 1, std::memory_order_release);
  return Project{id};
}

// No dependency is recorded, because an interned list does not change afterwards. The check still
// holds a body to reporting its event first.
const base::Vec<ProjectFile>& Database::files(Project project) {
  QUORLIX_CHECK(project.id < project_count_.load(std::memory_order_acquire),
                "query database: a Project that this database did not intern");
  ThreadState& ts = detail::t_state;
  if (holds_gate(ts)) check_read(ts);
  return projects_.at(project.id).files;
}

std::uint32_t Database::key_id(SourceFile file) {
  QUORLIX_CHECK(file.id < file_count_.load(std::memory_order_acquire),
                "query database: a SourceFile that this database did not make");
  return file.id;
}

std::uint32_t Database::key_id(Project project) {
  QUORLIX_CHECK(project.id < project_count_.load(std::memory_order_acquire),
                "query database: a Project that this database did not intern");
  return project.id;
}

std::uint32_t Database::key_id(ProjectFileKey key) {
  // These two calls are made for their checks alone; the ids they return are not used.
  key_id(key.project);
  key_id(key.file);
  const std::uint64_t packed = (std::uint64_t{key.project.id} << 32) | key.file.id;
  // The product wraps at 64 bits and its top four bits choose a shard from 0 to 15. A pair lands
  // in the same shard each time, so that shard's lock is enough to give it a single id, while the
  // atomic counter keeps ids distinct across shards.
  PairShard& shard = pair_shards_[(packed * 0x9E3779B97F4A7C15ull) >> 60];
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto [it, fresh] = shard.index.try_emplace(packed, 0);
  if (fresh) {
    // Written before the index holds it: whoever finds the id finds the key.
    std::uint32_t id = pair_count_.fetch_add(1, std::memory_order_relaxed);
    pairs_.at(id) = key;
    it->second = id;
  }
  return it->second;
}

// ------------------------------------------------------------------ queries

KindTable& Database::kind_table(const QueryInfo& info) {
  auto& slot = kinds_[static_cast<std::uint8_t>(info.kind)];
  KindTable* table = slot.load(std::memory_order_acquire);
  if (table == nullptr) [[unlikely]] {
    if (static_cast<std::uint8_t>(info.kind) < kLibraryQueryCount) check_library_query(info);
    auto* fresh = new KindTable();
    fresh->info = &info;
    // Two threads may build the table for a kind at once. The loser's failed exchange loads the
    // winner's pointer into `table`, and its own copy is deleted.
    if (slot.compare_exchange_strong(table, fresh, std::memory_order_acq_rel)) {
      table = fresh;
    } else {
      delete fresh;
    }
  }
  // Definitions are told apart by address, so a kind belongs to one definition object. Sharing it
  // would hand out results of the wrong type.
  if (table->info != &info) [[unlikely]] {
    QUORLIX_FATAL_PARTS("query database: queries ", table->info->name, " and ", info.name,
                        " have the same kind");
  }
  return *table;
}

std::shared_ptr<const void> Database::fetch(const QueryInfo& info, std::uint32_t key) {
  ThreadState& ts = detail::t_state;
  KindTable& table = kind_table(info);
  // A query asked for from within another: the gate is already held, and the result becomes a
  // dependency of the body that asked.
  if (holds_gate(ts)) {
    check_read(ts);
    Memo& memo = current_memo(ts, table, key);
    record_read(ts, Dep{key, static_cast<std::uint8_t>(info.kind)});
    return memo.value;
  }
  gate_.lock_shared();
  ts.gates.push_back(this);
  Memo& memo = current_memo(ts, table, key);
  // Copied before the gate opens: after a change, another thread may replace the memo's value.
  std::shared_ptr<const void> value = memo.value;
  ts.gates.pop_back();
  gate_.unlock_shared();
  return value;
}

Memo& Database::current_memo(ThreadState& ts, KindTable& table, std::uint32_t key) {
  Memo& memo = table.memos.at(key);
  const Revision now = revision_;
  Revision verified = memo.verified_at.load(std::memory_order_acquire);
  // The common case takes no claim. The acquire load pairs with the release store that ends an
  // update, so value and dependencies are complete once the revision matches.
  if (verified == now) return memo;
  if (!claim(ts, memo)) return memo;
  // Looked at again under the claim, since another thread may have finished the update between the
  // first load and the claim.
  verified = memo.verified_at.load(std::memory_order_relaxed);
  if (verified == now) {
    release(memo);
    return memo;
  }
  bool unchanged = false;
  // Zero means that no execution has been stored yet, so there is nothing to check.
  if (verified != 0) {
    ts.frames.push_back(Frame{this, table.info, key, &memo, 0, false, false});
    unchanged = deps_unchanged(ts, memo);
    ts.frames.pop_back();
  }
  if (unchanged) {
    // Only the verified revision moves. A result changed at 2, verified at 4 and found unchanged
    // at 6 still says 2, so a dependent verified at 4 sees no change and is kept as well.
    memo.verified_at.store(now, std::memory_order_release);
  } else {
    execute(ts, table, key, memo);
  }
  release(memo);
  return memo;
}

// True when this thread now owns the memo; false when another thread brought
// it up to date while this one waited.
bool Database::claim(ThreadState& ts, Memo& memo) {
  const auto self = reinterpret_cast<std::uintptr_t>(&ts);
  for (;;) {
    std::uintptr_t current = 0;
    if (memo.claim.compare_exchange_strong(current, self, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      return true;
    }
    // This thread is already working on the memo further up its own stack, so the query needs its
    // own result. Waiting would never end.
    if (detail::owner_of(current) == &ts) [[unlikely]]
      report_cycle(ts, memo);
    wait_for(ts, memo);
    if (memo.verified_at.load(std::memory_order_acquire) == revision_) return false;
  }
}

void Database::wait_for(ThreadState& ts, Memo& memo) {
  std::unique_lock<std::mutex> lock(detail::wait_mutex());
  for (;;) {
    std::uintptr_t current = memo.claim.load(std::memory_order_acquire);
    if (current == 0) return;
    // The waiting bit tells release to notify. If the exchange fails, the owner has let go or
    // another waiter has set the bit, so the word is read afresh.
    if ((current & 1) == 0 &&
        !memo.claim.compare_exchange_strong(current, current | 1, std::memory_order_acq_rel)) {
      continue;
    }
    // Follow who waits for whom: the owner cannot finish while we hold the
    // lock with the waiting bit set, and every thread on the chain waits.
    ThreadState* owner = detail::owner_of(current);
    std::size_t steps = 0;
    for (ThreadState* t = owner; t != nullptr && steps < 4096; ++steps) {
      if (t == &ts) [[unlikely]] {
        ts.waiting_on = &memo;
        report_cycle(ts, memo);
      }
      Memo* next = t->waiting_on;
      // An owner that waits for nothing is still running and will release its memo, so there is no
      // cycle through it now.
      if (next == nullptr) break;
      std::uintptr_t c = next->claim.load(std::memory_order_acquire);
      t = c == 0 ? nullptr : detail::owner_of(c);
    }
    // Set under the lock before sleeping, so that whichever thread closes a ring last finds the
    // others' links and reports it. The condition is shared by all memos, so a wake may concern
    // another one, and the loop looks at the claim again.
    ts.waiting_on = &memo;
    detail::wait_cv().wait(lock);
    ts.waiting_on = nullptr;
  }
}

// The exchange frees the memo and picks up the waiting bit in one step. A waiter holds the lock
// from setting the bit until it sleeps, so taking the lock here keeps the notification from
// falling in between and being lost.
void Database::release(Memo& memo) {
  std::uintptr_t before = memo.claim.exchange(0, std::memory_order_acq_rel);
  if ((before & 1) != 0) {
    std::lock_guard<std::mutex> lock(detail::wait_mutex());
    detail::wait_cv().notify_all();
  }
}

// Checks the stored execution's reads in order; a query read is brought up
// to date first, which may run its body. Stops at the first change.
bool Database::deps_unchanged(ThreadState& ts, Memo& memo) {
  const Revision since = memo.verified_at.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < memo.deps.size(); ++i) {
    const Dep dep = memo.deps[i];
    if (dep.slot == detail::kPathSlot) {
      if (inputs_.at(dep.key).path_changed > since) return false;
    } else if (dep.slot == detail::kTextSlot) {
      if (inputs_.at(dep.key).text_changed > since) return false;
    } else {
      // For a query read the slot is the kind's index. The table exists, since the read was
      // recorded by a fetch that had already obtained it.
      KindTable* table = kinds_[dep.slot].load(std::memory_order_acquire);
      Memo& read = current_memo(ts, *table, dep.key);
      if (read.changed_at > since) return false;
    }
  }
  return true;
}

void Database::execute(ThreadState& ts, KindTable& table, std::uint32_t key, Memo& memo) {
  const Revision now = revision_;
  // Nested executions share one list of reads. Each appends from its own start and cuts the list
  // back to it when done, which leaves the caller's reads in place: with 3 reads present, this
  // body's begin at index 3.
  const auto start = static_cast<std::uint32_t>(ts.deps.size());
  ts.frames.push_back(Frame{this, table.info, key, &memo, start, true, false});
  std::shared_ptr<const void> value = table.info->run(*table.info, *this, key);
  // Fetched through back() again because nested queries may have grown the vector and moved its
  // frames.
  const bool reported = ts.frames.back().reported;
  ts.frames.pop_back();
  if (!reported) [[unlikely]]
    QUORLIX_FATAL_PARTS("query database: the body of ", table.info->name, " reported no event");
  base::Vec<Dep> deps(ts.deps.begin() + start, ts.deps.end());
  ts.deps.resize(start);

  // An equal result keeps its old change revision. If it changed at 3 and is recomputed at 7, it
  // still says 3, and dependents verified at 6 need not run. Without a comparison or an earlier
  // value it counts as changed now.
  Revision changed = now;
  if (table.info->equal != nullptr && memo.value != nullptr &&
      table.info->equal(*table.info, value.get(), memo.value.get())) {
    changed = memo.changed_at;
  }
  // Keeps the old value alive until the function returns, after the new result has been published.
  std::shared_ptr<const void> previous = std::move(memo.value);
  memo.value = std::move(value);
  memo.deps = std::move(deps);
  memo.changed_at = changed;
  // Stored last, as other threads read the memo without a claim once they see this revision.
  memo.verified_at.store(now, std::memory_order_release);
}

// Used where a read leaves no dependency, and by fetch to stop a body that has not reported before
// a nested query runs on its behalf.
void Database::check_read(ThreadState& ts) {
  if (ts.frames.empty()) return;
  const Frame& top = ts.frames.back();
  if (top.db == this && top.executing && !top.reported) [[unlikely]] {
    QUORLIX_FATAL_PARTS("query database: the body of ", top.info->name,
                        " read before reporting its event");
  }
}

void Database::record_read(ThreadState& ts, Dep dep) {
  if (ts.frames.empty()) return;
  const Frame& top = ts.frames.back();
  // Reads made from a body of another database are not recorded, because a dependency names a slot
  // and key of this one.
  if (top.db != this || !top.executing) return;
  if (!top.reported) [[unlikely]] {
    QUORLIX_FATAL_PARTS("query database: the body of ", top.info->name,
                        " read before reporting its event");
  }
  ts.deps.push_back(dep);
}

// Runs once per execution of a body, so the sink hears of computations and not of stored results
// being reused. The sink is called with the gate held; changing this database from it is fatal.
void Database::record_query(const QueryEvent& event) {
  ThreadState& ts = detail::t_state;
  QUORLIX_CHECK(!ts.frames.empty() && ts.frames.back().db == this && ts.frames.back().executing,
                "query database: record_query outside a query body");
  Frame& top = ts.frames.back();
  if (top.reported) [[unlikely]]
    QUORLIX_FATAL_PARTS("query database: the body of ", top.info->name, " reported twice");
  // The file that the event must name follows from the key: the file itself, none for a project,
  // or the file of the pair.
  std::optional<SourceFile> expected;
  switch (top.info->key_kind) {
    case KeyKind::File: expected = SourceFile{top.key}; break;
    case KeyKind::Project: break;
    case KeyKind::ProjectFile: expected = pairs_.at(top.key).file; break;
  }
  if (event.kind != top.info->kind || event.file != expected) [[unlikely]]
    QUORLIX_FATAL_PARTS("query database: the body of ", top.info->name, " reported a wrong event");
  top.reported = true;
  if (sink_ != nullptr) sink_(sink_context_, event);
}

// ------------------------------------------------------------------ cycles

void Database::describe(base::String& out, const QueryInfo& info, std::uint32_t key) {
  out += info.name;
  out += '(';
  switch (info.key_kind) {
    case KeyKind::File:
      out += "file ";
      out += std::to_string(key).c_str();
      break;
    case KeyKind::Project:
      out += "project ";
      out += std::to_string(key).c_str();
      break;
    case KeyKind::ProjectFile: {
      ProjectFileKey pair = pairs_.at(key);
      out += "project ";
      out += std::to_string(pair.project.id).c_str();
      out += ", file ";
      out += std::to_string(pair.file.id).c_str();
      break;
    }
  }
  out += ')';
}

// `memo` is owned by a thread on the chain that ends at this one (or by this
// one). Names every query on the cycle, starting and ending with `memo`'s.
void Database::report_cycle(ThreadState& ts, const Memo& memo) {
  base::String out = "query database: dependency cycle: ";
  // The threads of the cycle, from the owner of `memo` on, each waiting for
  // a memo that the next one owns; the last one is this thread.
  base::Vec<const ThreadState*> chain;
  const Memo* want = &memo;
  for (std::size_t guard = 0; guard < 4096; ++guard) {
    const ThreadState* owner = detail::owner_of(want->claim.load(std::memory_order_acquire));
    chain.push_back(owner);
    if (owner == &ts || owner == nullptr) break;
    want = owner->waiting_on;
    if (want == nullptr) break;
  }
  const QueryInfo* first_info = nullptr;
  std::uint32_t first_key = 0;
  want = &memo;
  for (const ThreadState* t : chain) {
    if (t == nullptr) break;
    // Frames below the wanted one merely lead into the cycle and are left out. If A calls B, B
    // calls C and C asks for B, the text reads B -> C -> B. When the memo is not found, the thread
    // adds nothing.
    std::size_t from = t->frames.size();
    for (std::size_t i = 0; i < t->frames.size(); ++i) {
      if (t->frames[i].memo == want) {
        from = i;
        break;
      }
    }
    for (std::size_t i = from; i < t->frames.size(); ++i) {
      const Frame& f = t->frames[i];
      if (first_info == nullptr) {
        first_info = f.info;
        first_key = f.key;
      }
      describe(out, *f.info, f.key);
      out += " -> ";
    }
    want = t->waiting_on;
  }
  if (first_info != nullptr) describe(out, *first_info, first_key);
  QUORLIX_FATAL(out);
}

}  // namespace quorlix::incremental
