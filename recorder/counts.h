// RecorderCounter: velkd's own counts for its metrics (queries without a usable reply, events
// told, the line opened again, writes the store refused), kept by the recorder's run loop, its only
// owner. It starts with every kind at 0 and only counts up; the recorder copies the counts into
// each snapshot it publishes, and publishes again when they moved without a new snapshot (a silent
// poll, say).
#pragma once

#include <string_view>
#include <utility>

#include "recorder/events.h"
#include "recorder/poll_error.h"
#include "recorder/snapshot.h"

namespace velk::recorder {

class RecorderCounter {
 public:
  RecorderCounter();

  void Count(PollError error);
  void Count(EventKind kind);
  void CountHeldBack(EventKind kind);  // an event the rate limit kept from being told
  void CountReconnect();
  void CountStoreError(std::string_view kind);  // one of the store's kWriteFailureKinds

  const RecorderCounts& Counts() const { return counts_; }
  // Whether anything was counted since the last call.
  bool TakeChanged() { return std::exchange(changed_, false); }

 private:
  RecorderCounts counts_;
  bool changed_ = false;
};

}  // namespace velk::recorder
