/*
 * Plays timed event sequences into an EventLimiter and compares what it lets through, written as
 * short lines, with the expected list. Flap and Joined build the input, and Told runs it on a
 * simulated clock, draining whatever falls due before handing over the next event. Two time scales
 * run side by side: the limiter's nanoseconds count from 0, while the events' UTC milliseconds
 * count from kStartMs. Input must therefore be in time order, which Joined restores after merging
 * two sequences.
 */
#include "recorder/event_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velk::recorder {
namespace {

// Midnight, so a clock time in a note equals the input's offset: an event at 150 s reads 00:02:30
// UTC.
constexpr std::int64_t kStartMs = 1'798'761'600'000;  // 2027-01-01T00:00:00Z
constexpr std::uint64_t kSecond = 1'000'000'000;

struct In {
  int t;  // seconds
  EventKind kind;
  std::string value;  // its new value; its text is "KIND VALUE"
  LogPriority priority;
};

// `count` events of `kind` every `every` s from `from`, alternating between a bad value (at
// warning) and a good one (notice), the bad first.
std::vector<In> Flap(EventKind kind, int from, int every, int count, const std::string& bad,
                     const std::string& good, LogPriority bad_priority = LogPriority::kWarning) {
  std::vector<In> in;
  for (int i = 0; i < count; ++i) {
    const bool is_bad = i % 2 == 0;
    in.push_back({from + i * every, kind, is_bad ? bad : good,
                  is_bad ? bad_priority : LogPriority::kNotice});
  }
  return in;
}

// The limiter as the recorder drives it: it wakes when the limiter has something due, and each
// event passes as it comes. What was told, as "T VALUE" and what the text adds in brackets.
std::vector<std::string> Told(int limit, const std::vector<In>& in, int end_s) {
  // A fresh limiter for each run, so nothing told or held in one case counts in the next.
  EventLimiter limiter(limit);
  std::vector<std::string> told;
  // Recovers what the limiter added by taking the plain "KIND VALUE" text off the front. For "line
  // up (x)" the plain part has 7 characters, so the cut starts at 9, past " (", and takes 11 - 7 -
  // 3 = 1 character, leaving out the ")".
  auto note = [&](std::uint64_t now, const Event& e) {
    const std::string plain = std::string(EventKindName(e.kind)) + " " + e.new_value;
    std::string line = std::to_string(now / kSecond) + " " + e.new_value;
    // The note is " (...)" after the event's own text.
    if (e.text != plain)
      line += " [" + e.text.substr(plain.size() + 2, e.text.size() - plain.size() - 3) + "]";
    told.push_back(line);
  };
  auto wake_until = [&](std::uint64_t until) {
    // The due time is asked for again after each TakeDue, as taking one may leave another. A due
    // time equal to `until` is still served.
    while (const std::optional<std::uint64_t> due = limiter.NextDueNs()) {
      if (*due > until) break;
      for (const Event& e : limiter.TakeDue(*due)) note(*due, e);
    }
  };
  for (const In& i : in) {
    const std::uint64_t now = static_cast<std::uint64_t>(i.t) * kSecond;
    // Held events due by now come out before the new event is passed; the other way round, the new
    // one would meet a limiter that had not yet released them.
    wake_until(now);
    const Event event = MakeEvent(kStartMs + i.t * 1000LL, i.kind, "", i.value,
                                  std::string(EventKindName(i.kind)) + " " + i.value, i.priority);
    if (const std::optional<Event> pass = limiter.Pass(event, now)) note(now, *pass);
  }
  // Without this last wake, events still held after the final input would not show in the result.
  wake_until(static_cast<std::uint64_t>(end_s) * kSecond);
  return told;
}

std::vector<In> Joined(std::vector<In> a, const std::vector<In>& b) {
  a.insert(a.end(), b.begin(), b.end());
  // Compares times only, and std::sort does not keep the order of equals, so the two sequences
  // should share no time.
  std::sort(a.begin(), a.end(), [](const In& x, const In& y) { return x.t < y.t; });
  return a;
}

struct LimitCase {
  const char* name;
  int limit;
  std::vector<In> in;
  int end_s;
  std::vector<std::string> told;
};

TEST(EventLimit, EachKindIsToldWithinItsLimitAndNothingUnsaid) {
  // In the second case the events at 30 and 90 use up the limit of 2. The eight from 150 to 570
  // are held, and the last of them comes at 30 + 3600 = 3630. In the flapping case the loss at 20
  // goes out as a third event, so at 3600 two told events, 10 and 20, are still within the hour,
  // and the held one waits until 10 + 3600 = 3610.
  const std::vector<LimitCase> cases = {
      {"under the limit every event is told at once",
       6,
       Flap(EventKind::kSyncState, 0, 600, 4, "holdover", "locked"),
       7200,
       {"0 holdover", "600 locked", "1200 holdover", "1800 locked"}},
      {"good news and repeats past the limit wait for the hour, then come as one",
       2,
       Flap(EventKind::kSyncState, 30, 60, 10, "recovery", "locked", LogPriority::kNotice),
       7200,
       {"30 recovery", "90 locked",
        "3630 locked [the last of 8 sync-state events held back by the rate limit since 00:02:30 "
        "UTC]"}},
      {"a change for the worse after a told good one is told at once",
       2,
       Joined(Flap(EventKind::kSyncState, 30, 60, 4, "recovery", "locked", LogPriority::kNotice),
              {{300, EventKind::kSyncState, "holdover", LogPriority::kWarning}}),
       7200,
       {"30 recovery", "90 locked",
        "300 holdover [after 2 sync-state events held back by the rate limit since 00:02:30 "
        "UTC]"}},
      {"a flapping line: every loss after a told return is told, the owner never hears it "
       "back while it is not",
       2,
       Flap(EventKind::kLine, 0, 10, 9, "lost", "up"),
       7200,
       {"0 lost", "10 up", "20 lost",
        "3610 lost [the last of 6 line events held back by the rate limit since 00:00:30 UTC]"}},
      {"one held back is told as held back",
       1,
       Flap(EventKind::kSyncState, 0, 60, 2, "holdover", "locked"),
       7200,
       {"0 holdover", "3600 locked [held back by the rate limit]"}},
      {"each kind has its own limit",
       1,
       Joined(Flap(EventKind::kTfom, 0, 100, 3, "5", "3"),
              Flap(EventKind::kSyncState, 50, 100, 1, "holdover", "locked")),
       100,
       {"0 5", "50 holdover"}},
      {"no limit",
       0,
       Flap(EventKind::kLine, 0, 1, 5, "lost", "up"),
       10,
       {"0 lost", "1 up", "2 lost", "3 up", "4 lost"}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Told(c.limit, c.in, c.end_s), c.told);
  }
}

TEST(EventLimit, WhatIsStillHeldAtTheEndIsKnown) {
  EventLimiter limiter(1);
  // The "on" at 0 s uses up the limit of 1. The events at 1, 2 and 3 s are held, although the one
  // at 2 s is a warning, since the last value told was already "on".
  for (int i = 0; i < 4; ++i) {
    const Event e = MakeEvent(kStartMs + i * 1000, EventKind::kAlarm, "", i % 2 ? "off" : "on",
                              "alarm", i % 2 ? LogPriority::kNotice : LogPriority::kWarning);
    limiter.Pass(e, static_cast<std::uint64_t>(i) * kSecond);
  }
  const std::vector<EventLimiter::HeldBack> held = limiter.StillHeld();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].count, 3);
  EXPECT_EQ(held[0].since_utc_ms, kStartMs + 1000);
  EXPECT_EQ(held[0].latest.new_value, "off");
  EXPECT_EQ(limiter.HeldCount(EventKind::kAlarm), 3);
  // The told event was at 0, so the held ones fall due exactly one window later.
  EXPECT_EQ(limiter.NextDueNs(), kEventLimitWindowNs);
}

}  // namespace
}  // namespace velk::recorder
