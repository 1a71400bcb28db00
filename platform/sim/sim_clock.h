// The simulated machine's clock: virtual nanoseconds that only the test (or a simulated wait)
// moves on. Ticks follow from it exactly as on the real clock.
#pragma once

#include <cstdint>

#include "platform/ticks.h"

namespace velk::sim {

class SimClock {
 public:
  std::uint64_t NowNs() const { return now_ns_; }
  std::uint64_t Ticks() const { return TicksAt(now_ns_); }
  // Moves time on to `ns` (never back).
  void AdvanceTo(std::uint64_t ns) {
    if (ns > now_ns_) now_ns_ = ns;
  }
  void AdvanceNs(std::uint64_t ns) { now_ns_ += ns; }
  // Moves time on to the instant at which `count` more ticks have fallen.
  void AdvanceTicks(std::uint64_t count) { AdvanceTo(NsOfTick(Ticks() + count)); }

 private:
  std::uint64_t now_ns_ = 0;
};

}  // namespace velk::sim
