#include "incremental/registration.h"

namespace quorlix::incremental {

namespace {
// Constant-initialised, so it is null before any static constructor runs.
constinit const RegistrationRecord* g_first = nullptr;
}  // namespace

// Static constructors run one at a time while the library loads, so the list
// needs no lock.
Registration::Registration(RegistrationRecord& record) noexcept {
  record.next = g_first;
  g_first = &record;
}

const RegistrationRecord* registration_list() noexcept { return g_first; }

}  // namespace quorlix::incremental
