// The simulated machine's clock: virtual nanoseconds that only the test (or a simulated wait)
// moves on. Ticks follow from it exactly as on the real clock.
#pragma once

#include <atomic>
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
    RaiseAlarmIfDue();
  }
  void AdvanceNs(std::uint64_t ns) { AdvanceTo(now_ns_ + ns); }
  // Moves time on to the instant at which `count` more ticks have fallen.
  void AdvanceTicks(std::uint64_t count) { AdvanceTo(NsOfTick(Ticks() + count)); }

  // The host's alarm: `flag` is lowered now and raised once time reaches `at_ns`.
  void SetAlarm(std::uint64_t at_ns, std::atomic<bool>* flag) {
    alarm_ns_ = at_ns;
    alarm_flag_ = flag;
    if (alarm_flag_ != nullptr) alarm_flag_->store(false);
    RaiseAlarmIfDue();
  }

 private:
  void RaiseAlarmIfDue() {
    if (alarm_flag_ != nullptr && now_ns_ >= alarm_ns_) alarm_flag_->store(true);
  }

  std::uint64_t now_ns_ = 0;
  std::uint64_t alarm_ns_ = 0;
  std::atomic<bool>* alarm_flag_ = nullptr;
};

}  // namespace velk::sim
