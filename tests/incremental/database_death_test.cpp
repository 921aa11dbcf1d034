/*
 * Checks that the query database ends the process with a fitting message when queries form a
 * cycle, when a body or a caller breaks the rules, and when descriptors clash. Each EXPECT_DEATH
 * runs its block in a child process, which builds its own Fixture and commits one misuse, and
 * matches the message as a regular expression. The bodies in the cycles report their event before
 * they ask further, since a missing or late event is a fault of its own and would hide the cycle.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "incremental/database.h"
#include "test_queries.h"

namespace quorlix::incremental {
namespace {

using test::kind;
using test::same_int;

std::int64_t self_loop_body(Database& db, SourceFile f) {
  db.record_query({f, kind(110)});
  return 0;
}

// Each query is declared before its body reads it, so the descriptors that
// read one another point through these.
extern const QueryDef<SourceFile, std::int64_t> kSelfLoop;
extern const QueryDef<SourceFile, std::int64_t> kCycleA;
extern const QueryDef<SourceFile, std::int64_t> kCycleB;
extern const QueryDef<SourceFile, std::int64_t> kRing;

// Reports through self_loop_body, then asks for its own key, the shortest cycle there is.
std::int64_t self_loop_reading_body(Database& db, SourceFile f) {
  self_loop_body(db, f);
  return *db.query(kSelfLoop, f);
}
std::int64_t cycle_a_body(Database& db, SourceFile f) {
  db.record_query({f, kind(111)});
  return *db.query(kCycleB, f);
}
std::int64_t cycle_b_body(Database& db, SourceFile f) {
  db.record_query({f, kind(112)});
  return *db.query(kCycleA, f);
}
// Reads itself for the next of three files.
std::int64_t ring_body(Database& db, SourceFile f) {
  db.record_query({f, kind(113)});
  // The key differs from the caller's, so asking the same query inside itself is allowed at first.
  // From file 1 the keys are 2, then 0, then 1 again, which is still running: only there does the
  // cycle close.
  return *db.query(kRing, SourceFile{(f.id + 1) % 3});
}

const QueryDef<SourceFile, std::int64_t> kSelfLoop{kind(110), "self_loop", self_loop_reading_body, same_int};
const QueryDef<SourceFile, std::int64_t> kCycleA{kind(111), "cycle_a", cycle_a_body, same_int};
const QueryDef<SourceFile, std::int64_t> kCycleB{kind(112), "cycle_b", cycle_b_body};
const QueryDef<SourceFile, std::int64_t> kRing{kind(113), "ring", ring_body};

// Two threads: one runs cross_a, the other cross_b; once both bodies have
// started, each asks for the other's query.
std::latch* g_both_started = nullptr;
extern const QueryDef<SourceFile, std::int64_t> kCrossA;
extern const QueryDef<SourceFile, std::int64_t> kCrossB;
std::int64_t cross_a_body(Database& db, SourceFile f) {
  db.record_query({f, kind(114)});
  // Neither body goes on before the other has started, so each then asks for a query that the
  // other thread is running. Without the wait, one thread could run both bodies, and the cycle
  // would be on that thread alone.
  g_both_started->arrive_and_wait();
  return *db.query(kCrossB, f);
}
std::int64_t cross_b_body(Database& db, SourceFile f) {
  db.record_query({f, kind(115)});
  g_both_started->arrive_and_wait();
  return *db.query(kCrossA, f);
}
const QueryDef<SourceFile, std::int64_t> kCrossA{kind(114), "cross_a", cross_a_body};
const QueryDef<SourceFile, std::int64_t> kCrossB{kind(115), "cross_b", cross_b_body};

struct Fixture {
  Database db;
  // Files get ids 0, 1 and 2 in the order of these members; the messages and the modulus in
  // ring_body rest on that.
  SourceFile f0 = db.new_source_file(base::Path("a.tex"), base::to_string("a"));
  SourceFile f1 = db.new_source_file(base::Path("b.tex"), base::to_string("b"));
  SourceFile f2 = db.new_source_file(base::Path("c.tex"), base::to_string("c"));
};

TEST(DatabaseDeathTest, ACycleOnOneThreadNamesItsQueries) {
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kSelfLoop, fx.f1);
      },
      "query database: dependency cycle: self_loop\\(file 1\\) -> self_loop\\(file 1\\)\n");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kCycleA, fx.f0);
      },
      "dependency cycle: cycle_a\\(file 0\\) -> cycle_b\\(file 0\\) -> cycle_a\\(file 0\\)\n");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kRing, fx.f1);
      },
      "dependency cycle: ring\\(file 1\\) -> ring\\(file 2\\) -> ring\\(file 0\\) -> ring\\(file 1\\)\n");
}

TEST(DatabaseDeathTest, ACycleAcrossThreadsNamesTheQueriesOfBoth) {
  // Timing decides which thread closes the cycle, so the pattern takes it from either end. The
  // message's parentheses are escaped, as they would otherwise form groups.
  EXPECT_DEATH(
      {
        Fixture fx;
        std::latch both(2);
        g_both_started = &both;
        std::thread other([&] { fx.db.query(kCrossB, fx.f2); });
        fx.db.query(kCrossA, fx.f2);
        other.join();
      },
      "dependency cycle: (cross_a\\(file 2\\) -> cross_b\\(file 2\\) -> cross_a|"
      "cross_b\\(file 2\\) -> cross_a\\(file 2\\) -> cross_b)\\(file 2\\)\n");
}

// ------------------------------------------------------------------ misuse

std::int64_t reads_first_body(Database& db, SourceFile f) {
  // The event follows the read here, the reverse of the order a body must keep.
  db.text(f);
  db.record_query({f, kind(116)});
  return 0;
}
const QueryDef<SourceFile, std::int64_t> kReadsFirst{kind(116), "reads_first", reads_first_body};

std::int64_t silent_body(Database&, SourceFile) { return 0; }
const QueryDef<SourceFile, std::int64_t> kSilent{kind(117), "silent", silent_body};

std::int64_t edits_body(Database& db, SourceFile f) {
  db.record_query({f, kind(118)});
  // A change waits for running queries to end, so one made from inside a query would wait for
  // itself; the database ends the process instead.
  db.set_text(f, base::to_string("x"));
  return 0;
}
const QueryDef<SourceFile, std::int64_t> kEdits{kind(118), "edits", edits_body};

std::int64_t wrong_event_body(Database& db, SourceFile) {
  // The key is a file, but the event names none.
  db.record_query({std::nullopt, kind(119)});
  return 0;
}
const QueryDef<SourceFile, std::int64_t> kWrongEvent{kind(119), "wrong_event", wrong_event_body};

// Shares kind 100 with the length query. Its silent body isn't reached: the death message is that
// of the clash, so descriptors are checked before the body runs.
const QueryDef<SourceFile, std::int64_t> kSameKindAsLength{kind(100), "imposter", silent_body};
const QueryDef<SourceFile, std::int64_t> kNotInTheTable{QueryKind::SemanticModel, "semantic_model",
                                                        silent_body};  // not compared

TEST(DatabaseDeathTest, BodiesThatBreakTheRulesEndTheProcess) {
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kReadsFirst, fx.f0);
      },
      "the body of reads_first read before reporting its event");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kSilent, fx.f0);
      },
      "the body of silent reported no event");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kEdits, fx.f0);
      },
      "set_text inside a query");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kWrongEvent, fx.f0);
      },
      "the body of wrong_event reported a wrong event");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.record_query({fx.f0, kind(100)});
      },
      "record_query outside a query body");
}

TEST(DatabaseDeathTest, DescriptorsMustBeUniquePerKindAndMatchTheTable) {
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(test::kLength, fx.f0);
        fx.db.query(kSameKindAsLength, fx.f0);
      },
      "queries length and imposter have the same kind");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(kNotInTheTable, fx.f0);
      },
      "query semantic_model does not match the table row of semantic_model");
  EXPECT_DEATH(
      {
        Fixture fx;
        fx.db.query(test::kLength, SourceFile{7});
      },
      "a SourceFile that this database did not make");
}

}  // namespace
}  // namespace quorlix::incremental
