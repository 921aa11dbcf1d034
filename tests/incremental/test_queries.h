// Queries of the engine tests' own, with kinds outside the library's.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "incremental/database.h"

namespace quorlix::incremental::test {

inline bool same_int(const std::int64_t& a, const std::int64_t& b) { return a == b; }

constexpr QueryKind kind(unsigned value) { return static_cast<QueryKind>(value); }

// 100: the text's length (compared).
inline std::int64_t length_body(Database& db, SourceFile f) {
  db.record_query({f, kind(100)});
  return static_cast<std::int64_t>(db.text(f)->size());
}
inline constinit const QueryDef<SourceFile, std::int64_t> kLength{kind(100), "length", length_body, same_int};

// 101: the path's length in bytes (compared); reads only the path.
inline std::int64_t path_length_body(Database& db, SourceFile f) {
  db.record_query({f, kind(101)});
  return static_cast<std::int64_t>(db.path(f)->bytes().size());
}
inline constinit const QueryDef<SourceFile, std::int64_t> kPathLength{kind(101), "path_length",
                                                                    path_length_body, same_int};

// 102 to 104: three compared levels over `length`.
inline std::int64_t parity_body(Database& db, SourceFile f) {
  db.record_query({f, kind(102)});
  return *db.query(kLength, f) % 2;
}
inline constinit const QueryDef<SourceFile, std::int64_t> kParity{kind(102), "parity", parity_body, same_int};
inline std::int64_t tens_body(Database& db, SourceFile f) {
  db.record_query({f, kind(103)});
  return *db.query(kParity, f) * 10;
}
inline constinit const QueryDef<SourceFile, std::int64_t> kTens{kind(103), "tens", tens_body, same_int};
inline std::int64_t top_body(Database& db, SourceFile f) {
  db.record_query({f, kind(104)});
  return *db.query(kTens, f) + 1;
}
inline constinit const QueryDef<SourceFile, std::int64_t> kTop{kind(104), "top", top_body, same_int};

// 105: like `length` but never compared; 106 reads it and is compared.
inline std::int64_t uncompared_body(Database& db, SourceFile f) {
  db.record_query({f, kind(105)});
  return static_cast<std::int64_t>(db.text(f)->size());
}
inline constinit const QueryDef<SourceFile, std::int64_t> kUncompared{kind(105), "uncompared",
                                                                    uncompared_body};
inline std::int64_t above_uncompared_body(Database& db, SourceFile f) {
  db.record_query({f, kind(106)});
  return *db.query(kUncompared, f) > 0 ? 1 : 0;
}
inline constinit const QueryDef<SourceFile, std::int64_t> kAboveUncompared{
    kind(106), "above_uncompared", above_uncompared_body, same_int};

// 107: reads its own text, then `length` of the next file when the text is
// "next", else of the file after that.
inline std::int64_t select_body(Database& db, SourceFile f) {
  db.record_query({f, kind(107)});
  bool next = *db.text(f) == "next";
  return *db.query(kLength, SourceFile{f.id + (next ? 1u : 2u)});
}
inline constinit const QueryDef<SourceFile, std::int64_t> kSelect{kind(107), "select", select_body, same_int};

// 108: the sum of `length` over a project's files (never compared).
inline std::int64_t total_body(Database& db, Project p) {
  db.record_query({std::nullopt, kind(108)});
  std::int64_t sum = 0;
  for (const ProjectFile& pf : db.files(p)) sum += *db.query(kLength, pf.file);
  return sum;
}
inline constinit const QueryDef<Project, std::int64_t> kTotal{kind(108), "total", total_body};

// 109: keyed by a project and a file: the file's length plus the number of
// files in the project (compared).
inline std::int64_t in_project_body(Database& db, ProjectFileKey k) {
  db.record_query({k.file, kind(109)});
  return *db.query(kLength, k.file) + static_cast<std::int64_t>(db.files(k.project).size());
}
inline constinit const QueryDef<ProjectFileKey, std::int64_t> kInProject{kind(109), "in_project",
                                                                       in_project_body, same_int};

}  // namespace quorlix::incremental::test
