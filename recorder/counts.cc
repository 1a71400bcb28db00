#include "recorder/counts.h"

#include <string>

#include "store/store.h"

namespace velk::recorder {

RecorderCounter::RecorderCounter() {
  for (const PollErrorInfo& info : kPollErrors) counts_.poll_errors[std::string(info.name)] = 0;
  for (const EventKindInfo& info : kEventKinds) {
    counts_.events[std::string(info.name)] = 0;
    counts_.events_held_back[std::string(info.name)] = 0;
  }
  for (const std::string_view kind : store::kWriteFailureKinds) {
    counts_.store_errors[std::string(kind)] = 0;
  }
}

void RecorderCounter::CountStoreError(std::string_view kind) {
  ++counts_.store_errors[std::string(kind.empty() ? "other" : kind)];
  changed_ = true;
}

void RecorderCounter::Count(PollError error) {
  ++counts_.poll_errors[std::string(PollErrorName(error))];
  changed_ = true;
}

void RecorderCounter::Count(EventKind kind) {
  ++counts_.events[std::string(EventKindName(kind))];
  changed_ = true;
}

void RecorderCounter::CountHeldBack(EventKind kind) {
  ++counts_.events_held_back[std::string(EventKindName(kind))];
  changed_ = true;
}

void RecorderCounter::CountReconnect() {
  ++counts_.line_reconnects;
  changed_ = true;
}

}  // namespace velk::recorder
