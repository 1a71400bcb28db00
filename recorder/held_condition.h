// HeldCondition: a threshold on a figure, told only once it has held. Two rules keep a figure
// that wanders about its limit from telling every wander:
//   - hysteresis: between the limit and the value that is clearly back lies a band, and a
//     reading in the band leaves the condition as it was (TFOM at the limit neither sets nor
//     clears "TFOM above the limit");
//   - the hold: a change is told once every reading for the hold time has said so, on a reading
//     clearly on its side (as a Prometheus rule with `for:`); a reading of the other side on the
//     way starts the wait over.
// A poll without the figure is no reading: it neither confirms nor breaks the wait. Times are
// the monotonic clock's, so a step of the wall clock neither shortens nor stretches a hold.
#pragma once

#include <cstdint>
#include <optional>

namespace velk::recorder {

inline constexpr std::uint64_t kDefaultEventHoldNs = 60'000'000'000;  // --event-hold's default

// Where a reading lies against the threshold.
enum class Reading {
  kBeyond,  // past the limit: the condition holds
  kBand,    // between the limit and clear of it: as it was
  kClear,   // clearly back: the condition does not hold
};

class HeldCondition {
 public:
  // `told`: what the condition is known as before any reading (none: the first clear-cut
  // reading sets it without a change, as there is nothing it changed from).
  explicit HeldCondition(std::uint64_t hold_ns, std::optional<bool> told = std::nullopt)
      : hold_ns_(hold_ns), told_(told) {}

  // One reading at `now_ns` (wall clock `utc_ms`). The condition's new value when the change is
  // told with this reading.
  std::optional<bool> Observe(Reading reading, std::uint64_t now_ns, std::int64_t utc_ms);

  // The condition ends at once without a wait (what it is about has gone: the holdover ended).
  // True when it had been told as holding, so that its end is told.
  bool End();

  std::optional<bool> told() const { return told_; }
  // While a change waits: the wall-clock time of its first reading (the text says since when).
  std::optional<std::int64_t> since_utc_ms() const { return since_utc_ms_; }
  // The first reading of the change just told (valid until the next reading).
  std::int64_t began_utc_ms() const { return began_utc_ms_; }

 private:
  const std::uint64_t hold_ns_;
  std::optional<bool> told_;
  std::optional<std::uint64_t> since_ns_;  // the change waiting since then
  std::optional<std::int64_t> since_utc_ms_;
  std::int64_t began_utc_ms_ = 0;
};

}  // namespace velk::recorder
