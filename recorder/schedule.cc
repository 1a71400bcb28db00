/*
 * Advances the poll and page deadlines arithmetically, without looping over missed times.
 */
#include "recorder/schedule.h"

namespace velk::recorder {

std::uint64_t Schedule::NextAfter(std::uint64_t from, std::uint64_t step, std::uint64_t now) {
  if (step == 0) return now + 1;
  if (from > now) return from;
  // With from 0 and step 10, now at 20 or 25 gives 30, strictly after now.
  return from + ((now - from) / step + 1) * step;
}

bool Schedule::BeginPoll(std::uint64_t now_ns) {
  const bool with_page = now_ns >= next_page_ns_;
  if (with_page) next_page_ns_ = NextAfter(next_page_ns_, page_interval_ns_, now_ns);
  next_poll_ns_ = NextAfter(next_poll_ns_, interval_ns_, now_ns);
  return with_page;
}

}  // namespace velk::recorder
