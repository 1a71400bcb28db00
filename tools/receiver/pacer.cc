/*
 * Holds the pace as the time of the next byte's turn: Allowance counts the turns already due, Sent
 * moves the schedule on, and NextDue says when to ask again.
 */
#include "tools/receiver/pacer.h"

#include <algorithm>

namespace velk::receiver {

std::uint64_t Pacer::Base(std::uint64_t now_ns) const {
  if (drained_) return std::max(next_ns_, now_ns);
  const std::uint64_t earliest = now_ns > kMaxLateNs ? now_ns - kMaxLateNs : 0;
  return std::max(next_ns_, earliest);
}

std::size_t Pacer::Allowance(std::uint64_t now_ns, std::uint64_t byte_ns) const {
  const std::uint64_t base = Base(now_ns);
  if (now_ns < base) return 0;
  if (byte_ns == 0) return 1;
  // At 115200 bit/s a byte takes 86,806 ns, so a full 1 ms behind gives 1 + 11 = 12 bytes.
  return static_cast<std::size_t>(1 + (now_ns - base) / byte_ns);
}

void Pacer::Sent(std::size_t count, std::uint64_t now_ns, std::uint64_t byte_ns, bool drained) {
  // Base must run before drained_ changes, so that a new run starts from now.
  if (count > 0) next_ns_ = Base(now_ns) + count * byte_ns;
  drained_ = drained;
}

std::uint64_t Pacer::NextDue(std::uint64_t now_ns, std::uint64_t byte_ns) const {
  const std::uint64_t base = Base(now_ns);
  if (drained_) return base;
  // Let a few turns come due together when bytes are short, so one wake-up sends a batch.
  const std::uint64_t batch = byte_ns == 0 ? 1 : std::max<std::uint64_t>(1, kBatchNs / byte_ns);
  return std::max(now_ns, next_ns_ + (batch - 1) * byte_ns);
}

}  // namespace velk::receiver
