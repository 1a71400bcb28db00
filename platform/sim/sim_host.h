// The simulated host: time moves only when the program waits. A wait moves the clock on to the
// earliest of its time limit and the next scripted event that it waits for (a keystroke, a
// received byte, an end request), then runs the port's background side. A wait with nothing
// ahead at all means the script has run out: the host then asks the program to end, as a
// signal would, and remembers that it ran dry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "platform/sim/sim_clock.h"

namespace velk::sim {

class SimHost final : public Host {
 public:
  enum class Source { kKeyboard, kReceive };
  using NextEvent = std::function<std::optional<std::uint64_t>()>;

  explicit SimHost(SimClock& clock) : clock_(clock) {}

  std::uint64_t NowNs() override { return clock_.NowNs(); }
  void Wait(const WaitRequest& request) override;
  bool EndRequested() const override;
  void SetBackground(BackgroundWork* work) override { background_ = work; }
  void GiveBackHooks() override { ++hooks_given_back_; }
  void SetAlarm(std::uint64_t at_ns) override { clock_.SetAlarm(at_ns, &alarm_); }

  // Scripting.
  void AddEventSource(Source source, NextEvent next);
  void RequestEndAt(std::uint64_t ns) { end_at_ns_ = ns; }

  // Inspection.
  bool RanDry() const { return ran_dry_; }
  int Waits() const { return waits_; }
  int HooksGivenBack() const { return hooks_given_back_; }
  BackgroundWork* Background() const { return background_; }

 private:
  SimClock& clock_;
  BackgroundWork* background_ = nullptr;
  std::vector<std::pair<Source, NextEvent>> sources_;
  std::optional<std::uint64_t> end_at_ns_;
  bool ran_dry_ = false;
  int waits_ = 0;
  int hooks_given_back_ = 0;
};

}  // namespace velk::sim
