// The events of a flapping receiver on the simulated machine, in virtual time: what the hook is
// handed (each call a mail, say) against what the record keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "tests/recorder/sim_recording.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::kStartUtc;

receiver::ScriptEvent Antenna(double at_s, bool on) {
  return {.at_ns = static_cast<std::uint64_t>(at_s * 1e9),
          .kind = receiver::ScriptEvent::Kind::kAntenna,
          .on = on};
}

// Each hook call as "kind old -> new".
std::vector<std::string> HookLines(const testing::SimRecording& run) {
  std::vector<std::string> lines;
  for (const HookInvocation& hook : run.machine->Hooks()) {
    lines.push_back(hook.arguments[1] + " " + hook.arguments[2] + " -> " + hook.arguments[3]);
  }
  return lines;
}

int CountOf(const std::vector<std::string>& lines, const std::string& start) {
  int n = 0;
  for (const std::string& line : lines) n += line.starts_with(start);
  return n;
}

// Ten minutes of holdover; the recovery that follows has TFOM between 4 and 5 for its five
// minutes, as a real unit's does. With --tfom-above 4 that is told once, and its end once.
TEST(EventFlood, ARecoveryWithTfomFlappingAboutTheLimitIsToldOnceEachWay) {
  testing::SimRecording run({.script = {Antenna(600, false), Antenna(1200, true)}}, 19200, 2400);
  run.config.tfom_threshold = 4;
  ASSERT_EQ(run.Record(), 0);
  EXPECT_EQ(HookLines(run), (std::vector<std::string>{
                                "sync-state locked -> holdover",
                                "ffom 0 -> 2",
                                "satellites 6 -> 0",
                                "sync-state holdover -> recovery",
                                "ffom 2 -> 1",
                                "tfom 3 -> 5",
                                "satellites 0 -> 6",
                                "sync-state recovery -> locked",
                                "tfom 5 -> 2",
                            }));
  // The record holds exactly what was told.
  EXPECT_EQ(run.EventLines(), HookLines(run));
  // Each threshold told a minute after its figure crossed: the satellites lost with the antenna
  // are told after the holdover itself.
  const std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
  ASSERT_EQ(events.size(), 9u);
  EXPECT_GE(events[2].time_ms - events[0].time_ms, 50'000);
  EXPECT_LE(events[2].time_ms - events[0].time_ms, 72'000);
  EXPECT_NE(events[2].text.find(" (since "), std::string::npos) << events[2].text;
}

// A line that goes for 20 s every minute, ten times: twenty events, all recorded. The hook hears
// six, then the next loss at once (a change for the worse after a told return is never held),
// and, once the hour has room, the latest: that the line is back, with how many were held.
TEST(EventFlood, AFlappingLineIsToldWithinTheRateLimitAndItsPresentStateLast) {
  testing::SimRecording run({}, 19200, 4800);
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t from = static_cast<std::uint64_t>(300 + 60 * i) * kSecondNs;
    run.machine->Unplug(from, from + 20 * kSecondNs);
  }
  ASSERT_EQ(run.Record(), 0);
  const std::vector<std::string> recorded = run.EventLines();
  EXPECT_EQ(CountOf(recorded, "line up -> lost"), 10);
  EXPECT_EQ(CountOf(recorded, "line lost -> up"), 10);
  EXPECT_EQ(HookLines(run), (std::vector<std::string>{
                                "line up -> lost",
                                "line lost -> up",
                                "line up -> lost",
                                "line lost -> up",
                                "line up -> lost",
                                "line lost -> up",
                                "line up -> lost",
                                "line lost -> up",
                            }));
  const std::vector<HookInvocation>& hooks = run.machine->Hooks();
  // The last one an hour after the first return told, saying what it stands for.
  const std::string& text = hooks.back().arguments[5];
  EXPECT_NE(
      text.find("(the last of 13 line events held back by the rate limit since 00:08:20 UTC)"),
      std::string::npos)
      << text;
  // The log said so when it began, and each held one at info.
  int began = 0, held = 0;
  for (const testing::LogEntry& entry : run.machine->Log()) {
    if (entry.line.find("more than 6 line events in an hour") != std::string::npos) {
      EXPECT_EQ(entry.priority, LogPriority::kNotice);
      ++began;
    }
    if (entry.line.find("held back by the rate limit: line to") != std::string::npos) {
      EXPECT_EQ(entry.priority, LogPriority::kInfo);
      ++held;
    }
  }
  EXPECT_EQ(began, 1);
  EXPECT_EQ(held, 13);
  // And the metrics count them, beside every one recorded.
  const std::shared_ptr<const Snapshot> last = run.published.Latest();
  EXPECT_EQ(last->counts.events_held_back.at("line"), 13u);
  EXPECT_EQ(last->counts.events_held_back.at("sync-state"), 0u);
  EXPECT_EQ(last->counts.events.at("line"), 20u);
}

}  // namespace
}  // namespace velk::recorder
