// Pacing of bytes onto a line that, unlike a UART, has no speed of its own (a pseudo-terminal):
// the k-th byte of a run never goes before the run's start plus k byte times, so the bytes per
// second never exceed the rate, and they go as a steady trickle rather than bursts and gaps.
//  - A run starts when bytes come after the queue ran dry; no credit is saved up while idle.
//  - A sender woken a little late may catch up on the schedule, by at most kMaxLateNs: that is
//    all the burst there ever is, and over a second it is less than one byte at 9600 bit/s.
//  - At high rates bytes go in small batches, about kBatchNs apart, so that the caller is not
//    woken for every byte; below about 10000 bytes per second each byte goes on its own.
// The byte time is given at each call, so a change of line speed takes effect at the next byte.
// Pure arithmetic on a caller's monotonic nanoseconds; no clock is read here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::receiver {

// Nanoseconds per byte at `bits_per_second` with 10 bits per byte (start, 8 data, stop), rounded
// up so that the pace errs on the slow side.
constexpr std::uint64_t ByteTimeNs(std::uint64_t bits_per_second) {
  return bits_per_second == 0 ? 0 : (10'000'000'000ULL + bits_per_second - 1) / bits_per_second;
}

class Pacer {
 public:
  static constexpr std::uint64_t kMaxLateNs = 1'000'000;
  static constexpr std::uint64_t kBatchNs = 1'000'000;

  // How many bytes may go at `now_ns`.
  std::size_t Allowance(std::uint64_t now_ns, std::uint64_t byte_ns) const;
  // `count` bytes went at `now_ns`; `drained` tells that nothing more is waiting.
  void Sent(std::size_t count, std::uint64_t now_ns, std::uint64_t byte_ns, bool drained);
  // When the caller should next offer bytes, if it has any: never before the next byte's turn.
  std::uint64_t NextDue(std::uint64_t now_ns, std::uint64_t byte_ns) const;

 private:
  // Where the schedule stands at `now_ns`: the next byte's turn, moved up to at most kMaxLateNs
  // behind now (or to now itself after the queue ran dry).
  std::uint64_t Base(std::uint64_t now_ns) const;

  std::uint64_t next_ns_ = 0;  // the next byte's turn
  bool drained_ = true;
};

}  // namespace velk::receiver
