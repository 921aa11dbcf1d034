// The built-in tables: each built on its first access, once per process,
// under the language's one-time guard for local statics (a second thread that
// comes while the first builds waits, then reads the same table).
#pragma once

#include <new>

namespace quorlix::signature {

// The table lives in static storage and is never destroyed: a host thread may
// still read it while the process exits. Every call site passes its own
// lambda, so each table gets its own guard and storage.
template <class T, class Build>
const T& build_once(Build build) {
  alignas(T) static unsigned char storage[sizeof(T)];
  static const T* const table = ::new (static_cast<void*>(storage)) T(build());
  return *table;
}

}  // namespace quorlix::signature
