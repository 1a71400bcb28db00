#include "timing/serving.h"

#include <utility>

namespace velk::timing {
namespace {

// Rejects that say something about the receiver rather than about one code on the line.
bool ReceiverState(TimeReject reject) {
  switch (reject) {
    case TimeReject::kInvalid:
    case TimeReject::kDate:
    case TimeReject::kUnlocked:
    case TimeReject::kHoldover:
    case TimeReject::kTfom:
      return true;
    case TimeReject::kMalformed:
    case TimeReject::kChecksum:
    case TimeReject::kRepeated:
    case TimeReject::kLate:
      break;
  }
  return false;
}

}  // namespace

std::optional<ServingChange> ServingState::Note(const TimeVerdict& verdict,
                                                std::uint64_t monotonic_ns) {
  const bool lent = std::exchange(lent_, false);  // a code: the line is velkd's again
  if (verdict.sample) {
    last_sample_ns_ = monotonic_ns;
    last_reject_.clear();
    if (serving_) return std::nullopt;
    serving_ = true;
    reason_.clear();
    return ServingChange{true, {}};
  }
  if (!verdict.reject) return std::nullopt;
  last_reject_ = verdict.why.empty() ? std::string(RejectLabel(*verdict.reject)) : verdict.why;
  if (ReceiverState(*verdict.reject)) return Withhold(last_reject_);
  if (!serving_) {
    // Already withheld: the badge follows the latest code, without a new change.
    if (lent || reason_ == "no time code yet" || reason_ == "no time code from the receiver") {
      reason_ = last_reject_;
    }
    return std::nullopt;
  }
  return CheckQuiet(monotonic_ns);
}

std::optional<ServingChange> ServingState::CheckQuiet(std::uint64_t monotonic_ns) {
  if (!serving_ || monotonic_ns < last_sample_ns_ + quiet_ns_) return std::nullopt;
  return Withhold(last_reject_.empty() ? "no time code from the receiver" : last_reject_);
}

std::optional<std::uint64_t> ServingState::QuietDueNs() const {
  if (!serving_) return std::nullopt;
  return last_sample_ns_ + quiet_ns_;
}

std::optional<ServingChange> ServingState::Withhold(std::string reason) {
  if (!serving_) {
    reason_ = std::move(reason);
    return std::nullopt;
  }
  serving_ = false;
  reason_ = std::move(reason);
  return ServingChange{false, reason_};
}

std::string ServingState::Badge() const {
  return serving_ ? "serving time" : "time withheld: " + reason_;
}

}  // namespace velk::timing
