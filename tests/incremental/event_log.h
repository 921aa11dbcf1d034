// Records the query events a database delivers, for the tests of this folder.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "incremental/database.h"
#include "incremental/query_table.h"

namespace quorlix::incremental::test {

// Renders an event as `name(file id)` or `name()`; kinds outside the table
// show as `#value`.
inline std::string render(const QueryEvent& e) {
  auto value = static_cast<unsigned>(e.kind);
  std::string out = value < kLibraryQueryCount ? query_table()[value].name : "#" + std::to_string(value);
  out += "(";
  if (e.file) out += std::to_string(e.file->id);
  return out + ")";
}

class EventLog {
 public:
  explicit EventLog(Database& db) { db.set_event_sink(&EventLog::sink, this); }

  // The events since the last call, rendered and joined by blanks.
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const QueryEvent& e : events_) {
      if (!out.empty()) out += ' ';
      out += render(e);
    }
    events_.clear();
    return out;
  }
  std::vector<QueryEvent> take_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<QueryEvent> out;
    out.swap(events_);
    return out;
  }

 private:
  static void sink(void* context, const QueryEvent& event) {
    auto* self = static_cast<EventLog*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back(event);
  }

  std::mutex mutex_;
  std::vector<QueryEvent> events_;
};

}  // namespace quorlix::incremental::test
