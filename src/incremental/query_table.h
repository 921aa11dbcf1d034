// The 21 queries of the project model: their names, keys, event kinds,
// result types and whether a recomputed result is compared with the stored
// one. A library query's descriptor must agree with its row; the database
// checks it when it first meets the query.
#pragma once

#include <cstdint>
#include <span>

#include "incremental/database.h"
#include "incremental/inputs.h"

namespace quorlix::incremental {

struct QueryTableRow {
  QueryKind kind;
  const char* name;
  KeyKind key_kind;
  const char* result;  // the result type, for readers of the table
  bool compared;       // recomputed results are compared (backdating)
};

// Indexed by the value of `QueryKind`.
std::span<const QueryTableRow> query_table() noexcept;

namespace detail {
// Fatal when a descriptor of a library kind disagrees with the table.
void check_library_query(const QueryInfo& info);
}  // namespace detail

}  // namespace quorlix::incremental
