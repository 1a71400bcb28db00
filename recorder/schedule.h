// When the recorder polls: a poll (the numeric queries) every interval, on a grid from the
// connection's start, with the status page added to the first poll that starts at or after
// each page time. A poll that starts late (a slow page before it, a slow receiver) skips the
// grid times it missed instead of catching up: polls never pile up, and the numbers are never
// late by more than the one poll or page in flight. Plain arithmetic on the caller's clock.
#pragma once

#include <cstdint>

namespace velk::recorder {

class Schedule {
 public:
  Schedule(std::uint64_t interval_ns, std::uint64_t page_interval_ns)
      : interval_ns_(interval_ns), page_interval_ns_(page_interval_ns) {}

  // A new connection: the first poll, with the page, is due now.
  void Restart(std::uint64_t now_ns) {
    next_poll_ns_ = now_ns;
    next_page_ns_ = now_ns;
  }
  bool PollDue(std::uint64_t now_ns) const { return now_ns >= next_poll_ns_; }
  // Starts the poll that is due; whether it takes the page too.
  bool BeginPoll(std::uint64_t now_ns);
  std::uint64_t NextPollNs() const { return next_poll_ns_; }
  std::uint64_t NextPageNs() const { return next_page_ns_; }

 private:
  // The first time of the grid `from + k * step` that is after `now`.
  static std::uint64_t NextAfter(std::uint64_t from, std::uint64_t step, std::uint64_t now);

  std::uint64_t interval_ns_;
  std::uint64_t page_interval_ns_;
  std::uint64_t next_poll_ns_ = 0;
  std::uint64_t next_page_ns_ = 0;
};

}  // namespace velk::recorder
