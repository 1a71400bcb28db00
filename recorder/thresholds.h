// ThresholdWatch: the events of the receiver's figures crossing a limit (TFOM above
// --tfom-above, FFOM at 2 or more, fewer than 4 satellites), from each poll's snapshot in turn.
// Each is a HeldCondition: told once the figure has stayed past its limit for the hold
// (--event-hold), and back once it has stayed clear of it as long, with a band of one step
// between (hysteresis) where the figure is a measure that wanders: TFOM at the limit itself,
// 4 satellites. FFOM's steps are the receiver's own states (stabilising, holdover), not a
// measure about a limit: it has the hold but no band. The event's old value is the figure's
// reading before the wait began, its new value the reading that told it, and the text says
// since when the change held. The state changes that are not thresholds (the sync state, the
// outputs, the lamps, the line) are events.h's, told at once. Owns the conditions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/events.h"
#include "recorder/held_condition.h"
#include "recorder/snapshot.h"

namespace velk::recorder {

struct ThresholdRules {
  std::optional<int> tfom_above;  // none: no TFOM events
  int min_satellites = 4;
  int ffom_limit = 2;  // FFOM at or above this is told
  std::uint64_t hold_ns = kDefaultEventHoldNs;
};

class ThresholdWatch {
 public:
  explicit ThresholdWatch(const ThresholdRules& rules);

  // The threshold events this snapshot tells, in a fixed order (FFOM, TFOM, satellites), at
  // `snapshot.utc_ms`; the hold is timed by `snapshot.monotonic_ns`.
  std::vector<Event> Observe(const Snapshot& snapshot);

 private:
  struct Threshold {
    HeldCondition held;
    std::optional<int> previous;     // the last reading
    std::optional<int> before_wait;  // the reading before the waiting change's first
  };
  // One reading; the change told with it.
  static std::optional<bool> Step(Threshold& threshold, int value, Reading reading,
                                  const Snapshot& snapshot);

  const ThresholdRules rules_;
  Threshold ffom_, tfom_, satellites_;
};

// " (since 12:01:00 UTC)" for a change that held from `began_utc_ms`; "" when it was told with
// its first reading (no hold).
std::string SinceText(std::int64_t began_utc_ms, std::int64_t told_utc_ms);

}  // namespace velk::recorder
