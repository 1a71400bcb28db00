#include "control/poll_timer.h"

#include <cmath>

#include "failure/failure.h"
#include "platform/ticks.h"

namespace velk {

void PollTimer::ArmPollTimer(float UpdateSeconds, PollHandler& handler) {
  // Round half to even, in the precision of the value itself.
  const double rounded = std::nearbyint(static_cast<double>(UpdateSeconds));
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    Raise(kOverflow, location::kArmPollTimer);
  }
  const auto seconds = static_cast<std::int32_t>(rounded);
  if (seconds < 1 || seconds > 86400) Raise(kIllegalFunctionCall, location::kArmPollTimer);

  PollSeconds_ = seconds;
  PollTicks_ = PollTicksFor(seconds);
  if (!hook_installed_) {
    seen_ticks_ = TicksAt(host_.NowNs());
    hook_installed_ = true;
  }
  RemainingTicks_ = PollTicks_;
  handler_ = &handler;
}

void PollTimer::StartPollTimer() {
  if (PollState_ != PollState::Off || !hook_installed_) return;
  CatchUp();  // ticks before now were not counted
  RemainingTicks_ = PollTicks_;
  PollState_ = PollState::On;
  UpdateNextExpiry();
}

void PollTimer::OnTick() {
  if (PollState_ == PollState::Off) return;
  if (--RemainingTicks_ == 0) {
    RemainingTicks_ = PollTicks_;
    Expired_ = true;
  }
}

void PollTimer::CatchUp() {
  if (!hook_installed_) return;
  const std::uint64_t now = TicksAt(host_.NowNs());
  if (now <= seen_ticks_) return;
  const std::uint64_t fallen = now - seen_ticks_;
  seen_ticks_ = now;
  if (PollState_ == PollState::Off) return;
  // `fallen` runs of OnTick at once.
  if (fallen < RemainingTicks_) {
    RemainingTicks_ -= static_cast<std::uint32_t>(fallen);
  } else {
    const std::uint64_t after_first = fallen - RemainingTicks_;
    RemainingTicks_ = PollTicks_ - static_cast<std::uint32_t>(after_first % PollTicks_);
    Expired_ = true;
  }
  UpdateNextExpiry();
}

void PollTimer::UpdateNextExpiry() {
  const std::uint64_t next = NsOfTick(seen_ticks_ + RemainingTicks_);
  if (next != next_expiry_ns_ || host_.AlarmFlag().load(std::memory_order_relaxed)) {
    next_expiry_ns_ = next;
    host_.SetAlarm(next);
  }
}

void PollTimer::PollCheckDue(bool Ending) {
  // Nothing due: flag tests (PollCheck made them first). Off counts nothing. While Held a check
  // could only note an expiry, and the first check after the release counts every tick that fell
  // meanwhile, so it need not look at the clock. While On the clock is looked at once the alarm for
  // the next expiry has been raised (on hosts without an alarm: at every check, by a comparison).
  const bool look =
      PollState_ == PollState::On &&
      (Pending_ || (alarm_.load(std::memory_order_relaxed) && host_.NowNs() >= next_expiry_ns_));
  if (look) {
    CatchUp();
  } else if (!Expired_) {
    return;
  }
  NoteExpiry();
  if (Pending_ && PollState_ == PollState::On && !Ending) {
    Pending_ = false;
    HoldPollTimer();
    handler_->PollStatus();
    ReleasePollTimer();
  }
}

void PollTimer::NoteExpiry() {
  if (!Expired_) return;
  Expired_ = false;
  if (PollState_ != PollState::Off) Pending_ = true;
}

void PollTimer::HoldPollTimer() {
  if (PollState_ == PollState::On) PollState_ = PollState::Held;
}

void PollTimer::ReleasePollTimer() {
  if (PollState_ == PollState::Held) PollState_ = PollState::On;
}

std::optional<std::uint64_t> PollTimer::NextExpiryNs() const {
  if (PollState_ == PollState::Off) return std::nullopt;
  return next_expiry_ns_;
}

}  // namespace velk
