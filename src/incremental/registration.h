// Load-time registration: static records that describe the project model's
// input, interned record and queries, entered on one global list by their
// static constructors. The library itself never reads the list; a database
// of an embedding program may take its storage plan from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "incremental/database.h"
#include "incremental/inputs.h"

namespace quorlix::incremental {

enum class RecordKind : std::uint8_t { Input = 0, Interned = 1, Query = 2 };

struct RegistrationRecord {
  const char* name;  // "SourceFile", "Project", or the query's name
  RecordKind kind;
  KeyKind key_kind;                 // what identifies one instance
  std::optional<QueryKind> query;   // queries only
  std::span<const char* const> fields;  // the input's or interned record's fields
  const RegistrationRecord* next = nullptr;
};

// Links the record at the front of the list. Meant for static objects only:
// records are never removed.
struct Registration {
  explicit Registration(RegistrationRecord& record) noexcept;
};

// The first record, or null; follow `next`. The order carries no meaning.
const RegistrationRecord* registration_list() noexcept;

}  // namespace quorlix::incremental
