// PollTimer: the program's event model. The clock tick only marks that a poll is due
// (`Expired`); the poll itself (`PollStatus`, the handler) starts only inside PollCheck, made at
// every boundary between two of the program's own steps, and runs to completion there. While a
// poll or the start-up send runs the timer is `Held`: a poll that falls due waits, and at most
// one poll ever waits (`Pending`).
//
// Ticks are counted when they are looked at: a PollCheck catches up with every tick that has
// fallen since the last look, in constant time, so an expiry is always seen at the next check.
// The host raises an alarm flag when the next expiry comes, so when nothing is due a check
// costs a flag test.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace velk {

enum class PollState { Off, On, Held };

class PollHandler {
 public:
  virtual ~PollHandler() = default;
  virtual void PollStatus() = 0;
};

class PollTimer {
 public:
  explicit PollTimer(Host& host) : host_(host), alarm_(host.AlarmFlag()) {}

  // PollSeconds from UpdateSeconds (rounded half to even), PollTicks from it, the tick hook
  // installed once, the handler set. Raises "Overflow" beyond the signed 32-bit range and
  // "Illegal function call" outside 1 to 86400 seconds; nothing is armed then.
  void ArmPollTimer(float UpdateSeconds, PollHandler& handler);
  // Off -> On; counting begins with the next tick.
  void StartPollTimer();
  // One system clock tick.
  void OnTick();
  // The check made at every step boundary. `Ending` stops every further poll. Nothing due is
  // the common case (several checks per received byte): flag tests, inline.
  void PollCheck(bool Ending) {
    if (!Expired_ &&
        (PollState_ != PollState::On || (!Pending_ && !alarm_.load(std::memory_order_relaxed)))) {
      return;
    }
    PollCheckDue(Ending);
  }
  void HoldPollTimer();
  void ReleasePollTimer();

  // When the next expiry falls, for the program's idle wait; nothing while Off.
  std::optional<std::uint64_t> NextExpiryNs() const;

  PollState State() const { return PollState_; }
  std::int32_t Seconds() const { return PollSeconds_; }
  std::uint32_t Ticks() const { return PollTicks_; }
  // RemainingTicks as counted up to now (the count itself is brought up to date lazily).
  std::uint32_t Remaining() {
    CatchUp();
    return RemainingTicks_;
  }
  bool IsExpired() const { return Expired_; }
  // Whether a poll waits, as a check made now would find it.
  bool IsPending() {
    if (PollState_ != PollState::Off) CatchUp();
    NoteExpiry();
    return Pending_;
  }

  // The interval in ticks for a whole number of seconds: 18.2 x seconds, rounded.
  static constexpr std::uint32_t PollTicksFor(std::int32_t seconds) {
    const auto s = static_cast<std::uint32_t>(seconds);
    return 18 * s + s / 5 + ((s % 5 == 3 || s % 5 == 4) ? 1 : 0);
  }

 private:
  // PollCheck past its flag tests: the clock looked at, a due poll run.
  void PollCheckDue(bool Ending);
  // Runs OnTick for every tick that has fallen since the last look.
  void CatchUp();
  // A noted expiry makes a poll wait (at most one), unless the timer is Off.
  void NoteExpiry();
  void UpdateNextExpiry();

  Host& host_;
  const std::atomic<bool>& alarm_;  // raised by the host once next_expiry_ns_ has come
  PollState PollState_ = PollState::Off;
  std::int32_t PollSeconds_ = 0;
  std::uint32_t PollTicks_ = 0;
  std::uint32_t RemainingTicks_ = 0;
  bool Expired_ = false;
  bool Pending_ = false;
  PollHandler* handler_ = nullptr;

  bool hook_installed_ = false;
  std::uint64_t seen_ticks_ = 0;      // ticks counted so far
  std::uint64_t next_expiry_ns_ = 0;  // while counting: when RemainingTicks reaches zero
};

static_assert(PollTimer::PollTicksFor(1) == 18 && PollTimer::PollTicksFor(3) == 55 &&
              PollTimer::PollTicksFor(4) == 73 && PollTimer::PollTicksFor(5) == 91 &&
              PollTimer::PollTicksFor(10) == 182 && PollTimer::PollTicksFor(60) == 1092 &&
              PollTimer::PollTicksFor(3600) == 65520 && PollTimer::PollTicksFor(86400) == 1572480);

}  // namespace velk
