/*
 * Drives ThresholdWatch with made-up snapshots ten seconds apart and checks which events come out,
 * when, and with what values and text. Polled runs one watch over a whole schedule of figures and
 * flattens its events to strings for comparison. Two tests build their snapshots themselves,
 * because they need the text and priority, or a wall clock that disagrees with the monotonic one.
 */
#include "recorder/thresholds.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk::recorder {
namespace {

constexpr std::int64_t kStartMs = 1'798'761'600'000;  // 2027-01-01T00:00:00Z

// A poll every 10 s of virtual time for `seconds`, the figures as `at` sets them for each; the
// events as "T kind old -> new", T the poll's second.
std::vector<std::string> Polled(const ThresholdRules& rules, int seconds,
                                const std::function<void(int, ReceiverFigures&)>& at) {
  // One watch for the whole run, since the holds and previous readings must carry from poll to
  // poll.
  ThresholdWatch watch(rules);
  std::vector<std::string> told;
  for (int t = 0; t <= seconds; t += 10) {
    Snapshot s;
    s.utc_ms = kStartMs + t * 1000LL;
    s.monotonic_ns = static_cast<std::uint64_t>(t) * 1'000'000'000;
    at(t, s.figures);
    for (const Event& e : watch.Observe(s)) {
      // The event carries the time of the poll that told it, not of the reading that began the
      // wait.
      EXPECT_EQ(e.utc_ms, s.utc_ms);
      told.push_back(std::to_string(t) + " " + std::string(EventKindName(e.kind)) + " " +
                     e.old_value + " -> " + e.new_value);
    }
  }
  return told;
}

// TFOM, from 0 s: `before` until `from`, then `during` until `to`, then `after`.
std::function<void(int, ReceiverFigures&)> Tfom(std::function<std::optional<int>(int)> tfom) {
  return [tfom](int t, ReceiverFigures& f) {
    f.tfom = tfom(t);
    // FFOM 0 and 8 satellites stay clear of their limits, so TFOM alone can make events.
    f.ffom = 0;
    f.satellites_tracked = 8;
  };
}

struct HoldCase {
  const char* name;
  double hold_s;
  std::function<void(int, ReceiverFigures&)> figures;
  std::vector<std::string> told;
};

// --tfom-above 4 (TFOM 4 is the band), the hold of 60 s unless a case says.
TEST(Thresholds, HysteresisAndTheHoldOnVirtualTime) {
  // In the first case TFOM is 4 at 60 s and 5 at 70 s, where the wait begins. The 4s in between
  // are band readings and do not break it, so 130 s tells 4 -> 5. The last 5 comes at 350 s, the
  // first 3 at 360 s, and 420 s tells the way back.
  const std::vector<HoldCase> cases = {
      {"flapping 4 and 5 each poll, as in a recovery: above once, back once",
       60,
       Tfom([](int t) { return t < 60    ? 3
                               : t < 360 ? (t / 10 % 2 ? 5 : 4)
                                         : 3; }),
       {"130 tfom 4 -> 5", "420 tfom 5 -> 3"}},
      {"flapping 3 and 5 each poll: it never holds a minute",
       60,
       Tfom([](int t) { return t < 60 ? 3 : (t / 10 % 2 ? 5 : 3); }),
       {}},
      {"flapping 3 and 5 every 30 s: still never a minute",
       60,
       Tfom([](int t) { return t < 60 ? 3 : (t / 30 % 2 ? 5 : 3); }),
       {}},
      {"flapping 3 and 5 every 90 s: each side holds, each is told",
       60,
       Tfom([](int t) { return t / 90 % 2 ? 5 : 3; }),
       {"150 tfom 3 -> 5", "240 tfom 5 -> 3", "330 tfom 3 -> 5", "420 tfom 5 -> 3",
        "510 tfom 3 -> 5", "600 tfom 5 -> 3"}},
      {"a rise that holds", 60, Tfom([](int t) { return t < 100 ? 3 : 6; }), {"160 tfom 3 -> 6"}},
      {"a rise that clears within the hold",
       60,
       Tfom([](int t) { return t >= 100 && t <= 150 ? 6 : 3; }),
       {}},
      {"a rise held exactly the hold, then gone",
       60,
       Tfom([](int t) { return t >= 100 && t <= 160 ? 6 : 3; }),
       {"160 tfom 3 -> 6", "230 tfom 6 -> 3"}},
      {"the band alone changes nothing", 60, Tfom([](int t) { return t < 100 ? 3 : 4; }), {}},
      {"from the band, back needs a clear reading",
       60,
       Tfom([](int t) { return t < 100   ? 6
                               : t < 300 ? 4
                                         : 2; }),
       {"360 tfom 4 -> 2"}},
      {"polls without TFOM neither confirm nor break the wait",
       60,
       Tfom([](int t) -> std::optional<int> {
         // The wait begun at 100 s runs on through the empty polls, and the reading at 160 s
         // completes the minute.
         if (t >= 110 && t <= 150) return std::nullopt;
         return t < 100 ? 3 : 6;
       }),
       {"160 tfom 3 -> 6"}},
      {"a hold of 0 tells the first reading past the limit",
       0,
       Tfom([](int t) { return t < 100   ? 3
                               : t < 200 ? 5
                               : t < 300 ? 4
                                         : 3; }),
       {"100 tfom 3 -> 5", "300 tfom 4 -> 3"}},
      {"the first reading sets the state without an event", 60, Tfom([](int) { return 7; }), {}},
      {"FFOM has no band: 1 and 2 flapping each poll is never told",
       60,
       [](int t, ReceiverFigures& f) { f.ffom = t < 60 ? 0 : (t / 10 % 2 ? 2 : 1); },
       {}},
      {"FFOM 2 held, then 1 held",
       60,
       [](int t, ReceiverFigures& f) { f.ffom = t < 100   ? 0
                                                : t < 400 ? 2
                                                          : 1; },
       {"160 ffom 0 -> 2", "460 ffom 2 -> 1"}},
      {"satellites: 4 is the band, 3 and 4 flapping is told once",
       60,
       [](int t, ReceiverFigures& f) {
         // The first 3 comes at 110 s, after a 4 at 100 s, hence 4 -> 3 at 170 s. The last 3 is at
         // 390 s and the first 6 at 400 s, told at 460 s.
         f.satellites_tracked = t < 100 ? 8 : t < 400 ? (t / 10 % 2 ? 3 : 4) : 6;
       },
       {"170 satellites 4 -> 3", "460 satellites 3 -> 6"}},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The FFOM and satellite limits keep their defaults, 2 and 4, which the last cases count on.
    const ThresholdRules rules{.tfom_above = 4,
                               .hold_ns = static_cast<std::uint64_t>(c.hold_s * 1e9)};
    EXPECT_EQ(Polled(rules, 600, c.figures), c.told);
  }
}

TEST(Thresholds, TheTextSaysSinceWhenAndThePriorityWhichWay) {
  ThresholdWatch watch({.tfom_above = 4});
  std::vector<Event> told;
  for (int t = 0; t <= 300; t += 10) {
    Snapshot s;
    s.utc_ms = kStartMs + t * 1000LL;
    s.monotonic_ns = static_cast<std::uint64_t>(t) * 1'000'000'000;
    // The rise at 70 s and the return at 200 s are the 00:01:10 and 00:03:20 expected below, as
    // kStartMs is midnight.
    s.figures.tfom = t >= 70 && t < 200 ? 6 : 3;
    for (const Event& e : watch.Observe(s)) told.push_back(e);
  }
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].text, "TFOM 6 above 4 (since 00:01:10 UTC)");
  EXPECT_EQ(told[0].priority, LogPriority::kWarning);
  EXPECT_EQ(told[1].text, "TFOM 3 within 4 (since 00:03:20 UTC)");
  EXPECT_EQ(told[1].priority, LogPriority::kNotice);
}

TEST(Thresholds, WithoutATfomLimitTfomIsNeverTold) {
  // With no hold, a limit would tell the step to 9 at once, so the empty result rests on
  // tfom_above being unset.
  EXPECT_EQ(Polled({.hold_ns = 0}, 300, Tfom([](int t) { return t < 100 ? 3 : 9; })),
            std::vector<std::string>{});
}

TEST(Thresholds, AWallClockStepNeitherShortensNorStretchesTheHold) {
  ThresholdWatch watch({.tfom_above = 4});
  std::vector<int> told_at;
  for (int t = 0; t <= 200; t += 10) {
    Snapshot s;
    // The wall clock goes back an hour at 80 s; the monotonic clock does not.
    s.utc_ms = kStartMs + t * 1000LL - (t >= 80 ? 3'600'000 : 0);
    s.monotonic_ns = static_cast<std::uint64_t>(t) * 1'000'000'000;
    s.figures.tfom = t < 50 ? 3 : 6;
    if (!watch.Observe(s).empty()) told_at.push_back(t);
  }
  // The rise at 50 s plus the default hold of a minute gives 110 s. Timed by the wall clock, the
  // step at 80 s would put the elapsed time near minus an hour.
  EXPECT_EQ(told_at, std::vector<int>{110});
}

}  // namespace
}  // namespace velk::recorder
