// Several threads asking at once, and input changes while they ask. Run
// under ThreadSanitizer as well (scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "incremental/database.h"
#include "incremental/latex_queries.h"
#include "test_queries.h"

namespace quorlix::incremental {
namespace {

using test::EventLog;
using test::kind;
using test::same_int;

// 120: slow enough that the threads below overlap inside it.
std::int64_t slow_length_body(Database& db, SourceFile f) {
  db.record_query({f, kind(120)});
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return static_cast<std::int64_t>(db.text(f)->size());
}
const QueryDef<SourceFile, std::int64_t> kSlowLength{kind(120), "slow_length", slow_length_body, same_int};

TEST(Concurrency, EachKeysBodyRunsOnceHoweverManyAsk) {
  Database db;
  EventLog log(db);
  std::vector<SourceFile> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(db.new_source_file(base::Path("f.tex"), base::String(static_cast<std::size_t>(i), 'x')));
  }
  auto ask_all = [&] {
    // The count must be that of the threads started below: with fewer than 8 arrivals, those
    // already waiting would never be let go.
    std::barrier start(8);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (std::size_t k = 0; k < files.size(); ++k) {
          // Thread t begins at file t % 6, so threads 0 and 6 meet at file 0, and 1 and 7 at file
          // 1, while others ask for different keys at the same time.
          std::size_t i = (k + static_cast<std::size_t>(t)) % files.size();
          if (*db.query(kSlowLength, files[i]) != static_cast<std::int64_t>(db.text(files[i])->size())) ++wrong;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
  };
  ask_all();
  std::multiset<std::uint32_t> ran;
  // A multiset keeps duplicates, so a body that ran twice for one file would show, and it drops
  // the order, which the threads don't fix.
  for (const QueryEvent& e : log.take_events()) ran.insert(e.file->id);
  EXPECT_EQ(ran, (std::multiset<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  // After edits, each changed key runs once more and the others not at all.
  db.set_text(files[2], base::to_string("yy"));
  // The new texts are as long as the old ones (2 and 4), so the answers stay; the bodies run
  // nonetheless, since the text they read was set.
  db.set_text(files[4], base::to_string("yyyy"));
  ask_all();
  ran.clear();
  for (const QueryEvent& e : log.take_events()) ran.insert(e.file->id);
  EXPECT_EQ(ran, (std::multiset<std::uint32_t>{2, 4}));
}

// 124: reports, then waits until the test lets it go on, then reads its
// text through a nested query.
std::atomic<bool> g_body_started{false};
// Both flags are set once and never reset, so the later run of this body, for the new text, goes
// straight through.
std::atomic<bool> g_body_may_finish{false};
std::int64_t held_body(Database& db, SourceFile f) {
  db.record_query({f, kind(124)});
  g_body_started = true;
  while (!g_body_may_finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asked while set_text is pending. If this call queued behind the change, the two would wait for
  // each other: the change for this body, the body for the change.
  return *db.query(test::kLength, f);
}
const QueryDef<SourceFile, std::int64_t> kHeld{kind(124), "held", held_body, same_int};

TEST(Concurrency, AChangeWaitsForTheRunningQueryWhoseNestedCallsGoOn) {
  Database db;
  SourceFile f = db.new_source_file(base::Path("a.tex"), base::to_string("abc"));
  std::int64_t answer = 0;
  std::thread asker([&] { answer = *db.query(kHeld, f); });
  while (!g_body_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> changed{false};
  std::thread editor([&] {
    db.set_text(f, base::to_string("abcdef"));
    changed = true;
  });
  // The change is pending; the body's nested call must not wait behind it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(changed.load());
  // Must come before the joins: the asker's body ends only after this, and the editor's change
  // goes through only after that body.
  g_body_may_finish = true;
  asker.join();
  editor.join();
  EXPECT_EQ(answer, 3);  // the answer of the revision it started in
  EXPECT_EQ(*db.query(kHeld, f), 6);
}

// Each file's text is `\label{v<number>}`; `value` reads the number and
// `sum` adds the values of a project's files.
std::int64_t value_body(Database& db, SourceFile f) {
  db.record_query({f, kind(121)});
  std::shared_ptr<const base::String> text = db.text(f);
  // The part before the number has eight characters. For \label{v42} the rest is 42}, and
  // from_chars stops at the brace. On a text shorter than eight, substr would throw.
  std::string_view digits = std::string_view(*text).substr(8);
  std::int64_t v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}
const QueryDef<SourceFile, std::int64_t> kValue{kind(121), "value", value_body, same_int};
std::int64_t sum_body(Database& db, Project p) {
  db.record_query({std::nullopt, kind(122)});
  std::int64_t sum = 0;
  for (const ProjectFile& pf : db.files(p)) sum += *db.query(kValue, pf.file);
  return sum;
}
const QueryDef<Project, std::int64_t> kSum{kind(122), "sum", sum_body};
// The length of the path plus the value: reads the path, then the value.
std::int64_t path_and_value_body(Database& db, ProjectFileKey k) {
  db.record_query({k.file, kind(123)});
  auto n = static_cast<std::int64_t>(db.path(k.file)->bytes().size());
  // Values stay below 10^9, so the two parts don't run into each other: a path of 6 bytes and the
  // value 42 give 6000000042. A path and a value that never stood together in one revision thus
  // give a number that can be told apart.
  return n * 1000000000 + *db.query(kValue, k.file);
}
const QueryDef<ProjectFileKey, std::int64_t> kPathAndValue{kind(123), "path_and_value", path_and_value_body,
                                                           same_int};

std::string label_text(std::int64_t v) { return "\\label{v" + std::to_string(v) + "}"; }

TEST(Concurrency, EveryAnswerIsThatOfOneRevisionWhileInputsChange) {
  constexpr int kFiles = 12;
  constexpr int kEdits = 400;
  Database db;
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<std::int64_t> values(0, 999'999'999);

  // What each revision looks like, as the editor makes it.
  std::vector<std::int64_t> current(kFiles);
  std::vector<std::string> paths(kFiles);
  std::vector<SourceFile> files;
  base::Vec<ProjectFile> list;
  for (int i = 0; i < kFiles; ++i) {
    current[static_cast<std::size_t>(i)] = values(rng);
    paths[static_cast<std::size_t>(i)] = "f" + std::to_string(i) + ".tex";
    files.push_back(db.new_source_file(base::Path(paths[static_cast<std::size_t>(i)]),
                                       base::to_string(label_text(current[static_cast<std::size_t>(i)]))));
    list.push_back({base::Path(paths[static_cast<std::size_t>(i)]), files.back(), FileKind::Tex});
  }
  Project project = db.intern_project(list);

  std::mutex history_mutex;
  std::set<std::int64_t> sums;                       // every revision's sum
  std::vector<std::set<std::int64_t>> file_values(kFiles);  // every value of each file
  std::vector<std::set<std::int64_t>> path_values(kFiles);  // every path_and_value of each file
  // The sum is noted for each revision, as a change of one file can make a new one; the other two
  // sets grow only for the changed file, since the rest keep the entries noted before.
  auto note_revision = [&](std::size_t changed) {
    std::lock_guard<std::mutex> lock(history_mutex);
    std::int64_t sum = 0;
    for (std::int64_t v : current) sum += v;
    sums.insert(sum);
    file_values[changed].insert(current[changed]);
    path_values[changed].insert(static_cast<std::int64_t>(paths[changed].size()) * 1000000000 + current[changed]);
  };
  // Fills each file's sets with its first value, which a reader may get before the first edit. The
  // sum is the same in all twelve calls and is kept once.
  for (std::size_t i = 0; i < kFiles; ++i) note_revision(i);

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // Each reader writes only to the vectors at its own index, so they need no lock. The answers are
  // judged after all threads are joined, because a reader may see a revision before the editor has
  // noted it.
  std::vector<std::pair<int, std::int64_t>> seen_sums[8];
  std::vector<std::pair<int, std::int64_t>> seen_values[8];
  std::vector<std::pair<int, std::int64_t>> seen_paths[8];
  std::vector<std::pair<int, std::string>> seen_labels[8];

  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 pick(static_cast<unsigned>(t));
      while (!done.load(std::memory_order_relaxed)) {
        int i = static_cast<int>(pick() % kFiles);
        SourceFile f = files[static_cast<std::size_t>(i)];
        switch (pick() % 4) {
          case 0: seen_sums[t].emplace_back(0, *db.query(kSum, project)); break;
          case 1: seen_values[t].emplace_back(i, *db.query(kValue, f)); break;
          case 2: seen_paths[t].emplace_back(i, *db.query(kPathAndValue, ProjectFileKey{project, f})); break;
          case 3: {
            std::shared_ptr<const KeyList> labels = file_labels(db, f);
            // Checked before index 0 is used. The break leaves the switch, so the reader counts
            // the failure and goes on asking.
            if (labels->size() != 1) {
              ++failures;
              break;
            }
            seen_labels[t].emplace_back(i, std::string((*labels)[0].view()));
            break;
          }
        }
      }
    });
  }
  // From here on the editor alone uses rng, current and paths; the main thread reads the last two
  // again only after the join.
  std::thread editor([&] {
    for (int e = 0; e < kEdits; ++e) {
      std::size_t i = rng() % kFiles;
      // Every fifth edit is of a path. The prefix depends on the old length: f3.tex with 6 bytes
      // becomes dir/3.tex with 9, and f10.tex with 7 becomes d/10.tex with 8.
      if (e % 5 == 4) {
        paths[i] = (paths[i].size() % 2 == 0 ? "dir/" : "d/") + std::to_string(i) + ".tex";
        db.set_path(files[i], base::Path(paths[i]));
      } else {
        current[i] = values(rng);
        db.set_text(files[i], base::to_string(label_text(current[i])));
      }
      note_revision(i);
      if (e % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Set after the last edit, so the readers keep asking while edits are made; without it their
    // loops would never end.
    done = true;
  });
  editor.join();
  for (auto& r : readers) r.join();

  EXPECT_EQ(failures.load(), 0);
  std::size_t answers = 0;
  for (int t = 0; t < 8; ++t) {
    for (auto [i, s] : seen_sums[t]) EXPECT_TRUE(sums.count(s)) << s;
    for (auto [i, v] : seen_values[t]) EXPECT_TRUE(file_values[static_cast<std::size_t>(i)].count(v)) << v;
    for (auto [i, v] : seen_paths[t]) EXPECT_TRUE(path_values[static_cast<std::size_t>(i)].count(v)) << v;
    for (auto& [i, label] : seen_labels[t]) {
      std::int64_t v = std::stoll(label.substr(1));
      EXPECT_TRUE(file_values[static_cast<std::size_t>(i)].count(v)) << label;
    }
    answers += seen_sums[t].size() + seen_values[t].size() + seen_paths[t].size() + seen_labels[t].size();
  }
  // Keeps the test from passing on empty lists, where the loops above check nothing.
  EXPECT_GT(answers, 100u);

  // No change was lost: the answers now are those of the last revision.
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < kFiles; ++i) {
    sum += current[i];
    EXPECT_EQ(*db.query(kValue, files[i]), current[i]);
    EXPECT_EQ(std::string((*file_labels(db, files[i]))[0].view()), "v" + std::to_string(current[i]));
    EXPECT_EQ(*db.query(kPathAndValue, ProjectFileKey{project, files[i]}),
              static_cast<std::int64_t>(paths[i].size()) * 1000000000 + current[i]);
  }
  EXPECT_EQ(*db.query(kSum, project), sum);
}

}  // namespace
}  // namespace quorlix::incremental
