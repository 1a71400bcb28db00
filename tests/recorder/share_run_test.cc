// velkd sharing its line with velk, on the simulated machine in virtual time: a scripted velk
// opens the shared line in the middle of velkd's poll, sends its start-up command and polls
// the page twice, then closes it. Checked from the receiver's side (every byte it got, in
// order), from velk's (every byte it was shown) and from the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/temp_directory.h"
#include "tests/recorder/scripted_peers.h"
#include "tests/recorder/sim_recording.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::ScriptedVelk;
using testing::SimDaemon;

using testing::kStartUtc;
constexpr unsigned kSpeed = 19200;
constexpr std::uint64_t kMs = 1'000'000;

struct ShareRun : testing::SimRecording {
  std::unique_ptr<ScriptedVelk> velk;
  std::vector<bool> shared_seen;  // the published snapshot's line_shared, once a second

  ShareRun(std::uint64_t open_ns, std::uint64_t close_ns,
           std::vector<std::pair<std::uint64_t, std::string>> writes, std::uint64_t seconds)
      : SimRecording({}, kSpeed, seconds) {
    config.share_dir = "/run/velk";
    velk = std::make_unique<ScriptedVelk>(*machine, open_ns, close_ns, std::move(writes));
    machine->WatchShare(velk.get());
    for (std::uint64_t s = 1; s < seconds; ++s) {
      machine->At(s * kSecondNs, [this] {
        const auto latest = published.Latest();
        shared_seen.push_back(latest && latest->line_shared);
      });
    }
  }
  void Go() { EXPECT_EQ(Record(velk.get()), 0); }
};

constexpr std::int64_t MsAt(std::uint64_t ns) {
  return kStartUtc * 1000 + static_cast<std::int64_t>(ns / kMs);
}

TEST(ShareRun, VelkGetsTheLineAfterTheQueryInFlightAndVelkdPollsAgainAfterIt) {
  // velkd polls every 10 s from 0; velk comes 30 ms into the poll at 20 s.
  const std::uint64_t open = 20 * kSecondNs + 30 * kMs;
  const std::uint64_t close = 33 * kSecondNs + 500 * kMs;
  ShareRun run(
      open, close,
      {{open, "*CLS\r"}, {25 * kSecondNs, ":SYST:STAT?\r"}, {30 * kSecondNs, ":SYST:STAT?\r"}}, 59);
  run.Go();

  // The receiver got velk's bytes in one piece, right after the end of one of velkd's commands
  // (never inside one), and nothing of velkd's while velk held the line.
  const std::string& got = run.machine->ReceiverGot();
  const std::string velks = "*CLS\r:SYST:STAT?\r:SYST:STAT?\r";
  const std::size_t at = got.find(velks);
  ASSERT_NE(at, std::string::npos) << got;
  ASSERT_GT(at, 0u);
  EXPECT_EQ(got[at - 1], '\r') << got.substr(0, at);
  EXPECT_EQ(got.find("*CLS"), at);  // the first time velk's bytes reached it
  // Of the poll velk came into, only the query in flight was finished (velk came in its second
  // or third): the rest of the poll was dropped.
  const std::size_t poll = got.rfind(":SYNC:TFOM?", at);
  ASSERT_NE(poll, std::string::npos);
  EXPECT_LE(
      std::count(got.begin() + static_cast<long>(poll), got.begin() + static_cast<long>(at), '\r'),
      3)
      << got.substr(poll, at - poll);
  // After velk: velkd's own polls again, from a fresh command.
  const std::string after = got.substr(at + velks.size());
  EXPECT_TRUE(after.starts_with(":SYNC:TFOM?\r")) << after.substr(0, 40);

  // Velk saw its own echoes and the receiver's answers, nothing of velkd's conversation.
  const std::string& shown = run.velk->Shown();
  EXPECT_TRUE(shown.starts_with("*CLS\r\n")) << shown.substr(0, 60);
  EXPECT_NE(shown.find("Receiver Status"), std::string::npos);
  // The end of velk's last page, its prompt, reached velk then, not at some later wake-up.
  EXPECT_TRUE(shown.ends_with("scpi > ")) << shown.substr(shown.size() - 40);
  for (const char* velkds : {":SYNC:", ":LED:", ":DIAG:", ":GPS:", ":PTIM:", "*IDN?"}) {
    EXPECT_EQ(shown.find(velkds), std::string::npos) << velkds;
  }

  // The store: velkd's own page at the start, velk's two, and no numbers of velkd's own while
  // velk held the line; velkd's numbers again within an interval of velk's leaving.
  const auto store = run.Store();
  const std::vector<store::PageRecord> pages = store->ReadPages(0, INT64_MAX);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_LT(pages[0].time_ms, MsAt(open));
  for (int i : {1, 2}) {
    EXPECT_GT(pages[i].time_ms, MsAt(25 * kSecondNs));
    EXPECT_LT(pages[i].time_ms, MsAt(close));
    EXPECT_TRUE(pages[i].complete);
  }
  std::optional<std::int64_t> first_own_after;
  for (const store::Sample& sample : store->ReadSamples(0, INT64_MAX)) {
    if (!sample.figures.efc_percent) continue;  // velk's pages give no EFC: velkd's numbers do
    EXPECT_FALSE(sample.time_ms > MsAt(open + kSecondNs) && sample.time_ms < MsAt(close))
        << sample.time_ms - kStartUtc * 1000;
    if (sample.time_ms > MsAt(close) && !first_own_after) first_own_after = sample.time_ms;
  }
  ASSERT_TRUE(first_own_after);
  EXPECT_LE(*first_own_after, MsAt(close + 10 * kSecondNs + 2 * kSecondNs));

  // The published snapshot said the line was shared while velk held it, and only then.
  ASSERT_EQ(run.shared_seen.size(), 58u);
  for (std::size_t s = 1; s <= run.shared_seen.size(); ++s) {
    const bool held = s * kSecondNs > open && s * kSecondNs < close;
    EXPECT_EQ(run.shared_seen[s - 1], held) << "at " << s << " s";
  }
  // Velk's 9600 against the line's 19200 was noted, once.
  int notes = 0;
  for (const testing::LogEntry& entry : run.machine->Log()) {
    if (entry.line.find("velk set 9600 bit/s") != std::string::npos) ++notes;
  }
  EXPECT_EQ(notes, 1);
  // No silence was told for the time velk held the line.
  for (const store::EventRecord& event : store->ReadEvents(0, INT64_MAX)) {
    EXPECT_NE(event.kind, "silent");
  }
}

// With the time service: velk taking the line withholds the time at once, the code in flight
// (if any) read first, and it is served again from the first code after velk lets go; no
// code is asked while velk has the line, and no other withholding is told.
TEST(ShareRun, VelksHoldOfTheLineWithholdsTheTimeUntilItLetsGo) {
  const std::uint64_t open = 30 * kSecondNs + 400 * kMs;
  const std::uint64_t close = 45 * kSecondNs;
  ShareRun run(open, close, {{open, ":SYST:STAT?\r"}}, 70);
  run.config.time_service = true;
  run.Go();

  std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
  std::erase_if(events, [](const store::EventRecord& e) { return e.kind != "time-service"; });
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].new_value, "serving");
  EXPECT_EQ(events[1].new_value, "withheld");
  EXPECT_EQ(events[1].text, "time withheld: velk has the line");
  EXPECT_GE(events[1].time_ms, MsAt(open));
  EXPECT_LE(events[1].time_ms, MsAt(open + kSecondNs + 100 * kMs));
  EXPECT_EQ(events[2].new_value, "serving");
  EXPECT_GT(events[2].time_ms, MsAt(close));
  EXPECT_LE(events[2].time_ms, MsAt(close + 5 * kSecondNs));
  EXPECT_TRUE(run.published.Latest()->time_service->serving);

  // velk's request was all that reached the receiver while velk held the line.
  const std::string& got = run.machine->ReceiverGot();
  const std::size_t at = got.find(":SYST:STAT?\r");
  ASSERT_NE(at, std::string::npos);
  const std::size_t next_code = got.find(":PTIM:TCOD?", at);
  ASSERT_NE(next_code, std::string::npos);
  EXPECT_EQ(got.substr(at, next_code - at), ":SYST:STAT?\r");
}

}  // namespace
}  // namespace velk::recorder
