#include "recorder/held_condition.h"

namespace velk::recorder {

std::optional<bool> HeldCondition::Observe(Reading reading, std::uint64_t now_ns,
                                           std::int64_t utc_ms) {
  if (reading == Reading::kBand) return std::nullopt;  // the wait, if any, goes on
  const bool holds = reading == Reading::kBeyond;
  if (!told_) {
    told_ = holds;
    return std::nullopt;
  }
  if (holds == *told_) {  // a reading of the told side: any change waiting is off
    since_ns_.reset();
    since_utc_ms_.reset();
    return std::nullopt;
  }
  if (!since_ns_) {
    since_ns_ = now_ns;
    since_utc_ms_ = utc_ms;
  }
  if (now_ns - *since_ns_ < hold_ns_) return std::nullopt;
  told_ = holds;
  began_utc_ms_ = *since_utc_ms_;
  since_ns_.reset();
  since_utc_ms_.reset();
  return holds;
}

bool HeldCondition::End() {
  const bool was = told_.value_or(false);
  told_ = false;
  since_ns_.reset();
  since_utc_ms_.reset();
  return was;
}

}  // namespace velk::recorder
