#include "recorder/line_arbiter.h"

#include <algorithm>

namespace velk::recorder {

std::string_view HolderName(HolderKind kind) {
  switch (kind) {
    case HolderKind::kVelk:
      return "velk";
    case HolderKind::kClient:
      return "tcp";
    case HolderKind::kVelkd:
      break;
  }
  return "velkd";
}

LineArbiter::Verdict LineArbiter::Ask(const Claimant& who, bool line_free) {
  if (Holds(who)) return Verdict::kGranted;
  if (Waiting(who)) return Verdict::kWaiting;
  // Those who waited come first, even when the line has just come free.
  if (!holder_ && line_free && waiting_.empty()) {
    holder_ = who;
    return Verdict::kGranted;
  }
  if (busy_ == WhenBusy::kRefuse && holder_) return Verdict::kRefused;
  if (waiting_.size() >= kMaxWaiting) return Verdict::kRefused;
  waiting_.push_back(who);
  return Verdict::kWaiting;
}

bool LineArbiter::Leave(const Claimant& who) {
  if (Holds(who)) {
    holder_.reset();
    return true;
  }
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), who), waiting_.end());
  return false;
}

std::optional<Claimant> LineArbiter::GrantNext() {
  if (holder_ || waiting_.empty()) return std::nullopt;
  holder_ = std::move(waiting_.front());
  waiting_.pop_front();
  return holder_;
}

bool LineArbiter::Waiting(const Claimant& who) const {
  return std::find(waiting_.begin(), waiting_.end(), who) != waiting_.end();
}

}  // namespace velk::recorder
