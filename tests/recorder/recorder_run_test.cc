// velkd's whole run on the simulated machine, in virtual time: the recorder against the
// receiver simulator, its records read back from the real SQLite file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "programs/velkd/metrics_figures.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/damaged_database.h"
#include "tests/harness/temp_directory.h"
#include "tests/recorder/sim_recording.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::SimDaemon;

using testing::kStartUtc;
constexpr unsigned kSpeed = 19200;

struct SimRun : testing::SimRecording {
  int status = -1;
  SimRun(receiver::SimulatorConfig receiver, std::uint64_t seconds)
      : SimRecording(std::move(receiver), kSpeed, seconds) {}
  void Go() { status = Record(); }
};

TEST(RecorderRun, TenMinutesLockedGiveASampleEveryIntervalAndAPageEveryMinute) {
  SimRun run({}, 600);
  run.Go();
  EXPECT_EQ(run.status, 0);
  const auto store = run.Store();
  const std::vector<store::Sample> samples = store->ReadSamples(0, INT64_MAX);
  EXPECT_GE(samples.size(), 59u);
  EXPECT_LE(samples.size(), 61u);
  EXPECT_GE(store->ReadPages(0, INT64_MAX).size(), 9u);
  for (const store::Sample& s : samples) {
    EXPECT_EQ(s.sync_state, "locked");
    EXPECT_EQ(s.figures.outputs_valid, true);
  }
  EXPECT_EQ(run.EventLines(), std::vector<std::string>{});
  EXPECT_EQ(run.machine->ReadyCount(), 1);
  EXPECT_EQ(run.machine->StoppingCount(), 1);
}

TEST(RecorderRun, TheDatabaseFileAloneIsAtMostFiveMinutesBehind) {
  SimRun run({}, 700);
  // What an owner copying only the .sqlite file (not its -wal) has, at two moments.
  std::vector<std::size_t> copied;
  const auto copy = [&] {
    const std::string file = run.data.PathOf("copy.sqlite");
    std::filesystem::remove(file);
    std::filesystem::copy_file(run.data.PathOf("sim.sqlite"), file);
    store::OpenResult opened = store::Store::Open(file, store::OpenMode::kReadOnly);
    copied.push_back(opened.store ? opened.store->ReadSamples(0, INT64_MAX).size() : 0);
  };
  run.machine->At(290 * kSecondNs, copy);
  run.machine->At(400 * kSecondNs, copy);
  run.Go();
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0], 0u);   // before the first checkpoint: all in the WAL
  EXPECT_GE(copied[1], 29u);  // the poll every 10 s up to the checkpoint at 300 s
  EXPECT_LE(copied[1], 31u);
}

TEST(RecorderRun, ADamagedDatabaseIsToldCountedAndReportedNotRecording) {
  // A database velkd wrote, then damaged but for its schema (it opens; every table's pages are
  // garbage).
  SimRun first({}, 60);
  first.Go();
  ASSERT_EQ(first.status, 0);
  SimRun run({}, 120);
  const std::string path = run.data.PathOf("sim.sqlite");
  std::filesystem::copy_file(first.data.PathOf("sim.sqlite"), path);
  ASSERT_TRUE(harness::DamageAllButTheSchema(path));
  std::shared_ptr<const Snapshot> during;
  run.machine->At(100 * kSecondNs, [&] { during = run.published.Latest(); });
  run.Go();
  EXPECT_EQ(run.status, 0);  // velkd goes on: the line, the metrics, the events
  ASSERT_NE(during, nullptr);
  ASSERT_TRUE(during->not_recording);
  EXPECT_EQ(*during->not_recording, "cannot record: database disk image is malformed");
  EXPECT_GE(during->counts.store_errors.at("corrupt"), 8u);  // one a poll, every 10 s
  EXPECT_EQ(during->counts.store_errors.at("disk_full"), 0u);
  EXPECT_EQ(during->counts.events.at("store"), 1u);
  const web::Response health = HealthResponse(during.get());
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.body, "not ok: cannot record: database disk image is malformed\n");
  // Told once, as an error, and to the hook; the later failures only at debug.
  int errors = 0;
  int debug = 0;
  for (const auto& entry : run.machine->Log()) {
    if (entry.line.find("cannot record") == std::string::npos) continue;
    if (entry.priority == LogPriority::kError) ++errors;
    if (entry.priority == LogPriority::kDebug) ++debug;
  }
  EXPECT_EQ(errors, 1);
  EXPECT_GE(debug, 7);
  int store_hooks = 0;
  for (const HookInvocation& hook : run.machine->Hooks()) {
    if (hook.arguments.size() > 3 && hook.arguments[1] == "store" && hook.arguments[2] == "ok" &&
        hook.arguments[3] == "failing") {
      ++store_hooks;
    }
  }
  EXPECT_EQ(store_hooks, 1);
}

receiver::ScriptEvent Antenna(double at_s, bool on) {
  return {.at_ns = static_cast<std::uint64_t>(at_s * 1e9),
          .kind = receiver::ScriptEvent::Kind::kAntenna,
          .on = on};
}

receiver::ScriptEvent Silent(double at_s, bool silent) {
  return {.at_ns = static_cast<std::uint64_t>(at_s * 1e9),
          .kind = receiver::ScriptEvent::Kind::kSilent,
          .on = silent};
}

// The simulator's states over the poll that ended at a sample's time (a poll takes well under
// two seconds at this speed).
std::vector<receiver::ReceiverState> StatesDuringPoll(const receiver::Simulator& simulator,
                                                      store::TimeMs time_ms) {
  const std::uint64_t end_ns = static_cast<std::uint64_t>(time_ms - kStartUtc * 1000) * 1'000'000;
  std::vector<receiver::ReceiverState> states;
  for (std::uint64_t back = 0; back <= 2 * kSecondNs && back <= end_ns; back += kSecondNs / 8) {
    states.push_back(simulator.StateAt(end_ns - back));
  }
  return states;
}

template <typename Figure>
bool AnyMatches(const std::vector<receiver::ReceiverState>& states, Figure figure) {
  return std::any_of(states.begin(), states.end(), figure);
}

TEST(RecorderRun, ADayWithAHoldoverInTheMiddleGivesExactlyItsEventsInOrder) {
  SimRun run({.script = {Antenna(43200, false), Antenna(46800, true)}}, 86400);
  run.Go();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.EventLines(), (std::vector<std::string>{
                                  "sync-state locked -> holdover",
                                  "ffom 0 -> 2",
                                  "satellites 6 -> 0",
                                  "sync-state holdover -> recovery",
                                  "ffom 2 -> 1",
                                  "satellites 0 -> 6",
                                  "sync-state recovery -> locked",
                              }));
  // When they came: the holdover within a poll of the antenna going, the recovery within a
  // poll of its return, the lock within a page interval of the receiver's own.
  const std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
  ASSERT_EQ(events.size(), 7u);
  const store::TimeMs off_ms = (kStartUtc + 43200) * 1000;
  const store::TimeMs on_ms = (kStartUtc + 46800) * 1000;
  EXPECT_GE(events[0].time_ms, off_ms);
  EXPECT_LE(events[0].time_ms, off_ms + 12'000);
  EXPECT_GE(events[3].time_ms, on_ms);
  EXPECT_LE(events[3].time_ms, on_ms + 12'000);
  const store::TimeMs locked_ms = on_ms + static_cast<store::TimeMs>(receiver::kRecoveryS * 1000);
  EXPECT_GE(events[6].time_ms, locked_ms);
  EXPECT_LE(events[6].time_ms, locked_ms + 72'000);

  // The hook heard the same, with the receiver's name, kind, old and new values and the time.
  const std::vector<HookInvocation>& hooks = run.machine->Hooks();
  ASSERT_EQ(hooks.size(), 7u);
  EXPECT_EQ(hooks[0].arguments[0], "sim");
  EXPECT_EQ(hooks[0].arguments[1], "sync-state");
  EXPECT_EQ(hooks[0].arguments[2], "locked");
  EXPECT_EQ(hooks[0].arguments[3], "holdover");
  EXPECT_EQ(hooks[0].arguments[4], IsoTime(events[0].time_ms));
  // The log told each at its level: the holdover as a warning, the lock as a notice.
  auto logged = [&](LogPriority priority, std::string_view text) {
    for (const auto& entry : run.machine->Log()) {
      if (entry.priority == priority && entry.line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(logged(LogPriority::kWarning, "sync-state locked -> holdover"));
  EXPECT_TRUE(logged(LogPriority::kNotice, "sync-state recovery -> locked"));

  // A sample every interval the whole day: the minute's page, two seconds of line time at the
  // end of its poll, never makes the next numbers late by an interval.
  const std::vector<store::Sample> samples = run.Store()->ReadSamples(0, INT64_MAX);
  EXPECT_GE(samples.size(), 8639u);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    ASSERT_LT(samples[i].time_ms - samples[i - 1].time_ms, 2 * 10'000)
        << IsoTime(samples[i].time_ms);
  }
}

TEST(RecorderRun, TheSamplesHoldTheReceiversFigures) {
  SimRun run({.seed = 7, .script = {Antenna(1800, false), Antenna(3600, true)}}, 3 * 3600);
  run.Go();
  const std::vector<store::Sample> samples = run.Store()->ReadSamples(0, INT64_MAX);
  ASSERT_GE(samples.size(), 3u * 360u - 2u);
  int in_holdover = 0;
  int with_page_figures = 0;
  for (const store::Sample& s : samples) {
    SCOPED_TRACE(IsoTime(s.time_ms));
    const auto states = StatesDuringPoll(run.machine->Receiver(), s.time_ms);
    ASSERT_TRUE(s.figures.tfom && s.figures.ffom && s.figures.satellites_tracked &&
                s.figures.efc_percent && s.figures.holdover && s.figures.gps_lock_lamp &&
                s.figures.alarm_lamp);
    EXPECT_TRUE(AnyMatches(states, [&](const auto& st) { return st.tfom == *s.figures.tfom; }));
    EXPECT_TRUE(AnyMatches(states, [&](const auto& st) { return st.ffom == *s.figures.ffom; }));
    EXPECT_TRUE(AnyMatches(states, [&](const auto& st) {
      return static_cast<int>(st.tracking.size()) == *s.figures.satellites_tracked;
    }));
    EXPECT_TRUE(AnyMatches(states, [&](const auto& st) {
      return std::abs(st.efc_percent - *s.figures.efc_percent) <=
             1e-4 * std::max(1.0, std::abs(st.efc_percent));
    }));
    // The DAC count, GPS-UTC and the predicted uncertainty come with the page, once a minute.
    EXPECT_EQ(s.figures.efc_dac.has_value(), s.figures.leap_seconds.has_value());
    EXPECT_EQ(s.figures.efc_dac.has_value(), s.figures.predicted_uncertainty_s.has_value());
    if (s.figures.efc_dac) {
      ++with_page_figures;
      EXPECT_TRUE(
          AnyMatches(states, [&](const auto& st) { return st.efc_dac == *s.figures.efc_dac; }));
      EXPECT_EQ(*s.figures.leap_seconds, states.front().gps_minus_utc_s);
    }
    EXPECT_TRUE(
        AnyMatches(states, [&](const auto& st) { return st.in_holdover == *s.figures.holdover; }));
    if (*s.figures.holdover) {
      ++in_holdover;
      EXPECT_EQ(s.sync_state, "holdover");
      ASSERT_TRUE(s.figures.present_uncertainty_s && s.figures.holdover_duration_s);
      EXPECT_TRUE(AnyMatches(states, [&](const auto& st) {
        return static_cast<double>(st.holdover_s) == *s.figures.holdover_duration_s;
      }));
    } else {
      EXPECT_FALSE(s.figures.present_uncertainty_s);  // asked only in holdover
    }
    if (s.figures.pps_ti_s) {
      EXPECT_TRUE(AnyMatches(states, [&](const auto& st) {
        return st.time_interval_s && std::abs(*st.time_interval_s - *s.figures.pps_ti_s) <= 1e-12;
      }));
    } else {
      EXPECT_TRUE(AnyMatches(states, [](const auto& st) { return !st.time_interval_s; }));
    }
  }
  EXPECT_GE(in_holdover, 170);  // half an hour of holdover, a sample every 10 s
  EXPECT_LE(in_holdover, 182);
  EXPECT_GE(with_page_figures, 179);  // three hours of pages
  EXPECT_LE(with_page_figures, 181);

  // Each page brought its satellites, as the receiver had them.
  const auto store = run.Store();
  const std::vector<store::PageRecord> pages = store->ReadPages(0, INT64_MAX);
  ASSERT_GE(pages.size(), 179u);
  for (const store::PageRecord& page : pages) EXPECT_TRUE(page.complete);
  const std::vector<store::SatelliteObservation> satellites = store->ReadSatellites(0, INT64_MAX);
  const store::TimeMs first_page = pages.front().time_ms;
  std::size_t tracked = 0;
  for (const auto& sat : satellites) tracked += sat.time_ms == first_page && sat.tracked;
  EXPECT_EQ(tracked, 6u);  // the Z3801A's six channels, all taken
}

TEST(RecorderRun, ASilentReceiverIsToldOnceAndItsReturnToo) {
  SimRun run({.script = {Silent(600, true), Silent(900, false)}}, 1200);
  run.Go();
  EXPECT_EQ(run.EventLines(),
            (std::vector<std::string>{"silent replying -> silent", "silent silent -> replying"}));
  const std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
  ASSERT_EQ(events.size(), 2u);
  // Silent after three intervals without a complete reply; back with the first poll after.
  EXPECT_GE(events[0].time_ms, (kStartUtc + 600 + 30) * 1000 - 10'000);
  EXPECT_LE(events[0].time_ms, (kStartUtc + 600 + 30) * 1000 + 1'000);
  EXPECT_GE(events[1].time_ms, (kStartUtc + 900) * 1000);
  EXPECT_LE(events[1].time_ms, (kStartUtc + 900 + 20) * 1000);
  // Nothing was recorded while it said nothing, and recording went on after.
  const auto samples = run.Store()->ReadSamples((kStartUtc + 610) * 1000, (kStartUtc + 900) * 1000);
  EXPECT_EQ(samples.size(), 0u);
  EXPECT_GE(run.Store()->ReadSamples((kStartUtc + 900) * 1000, INT64_MAX).size(), 28u);
}

// What /metrics counts, read from the published snapshots as a scrape would: each count only
// grows, the events counted by kind are the events stored, a silence costs one timeout a poll,
// a line lost and found again is one reconnect, and the last reply's time stands still while
// nothing answers.
TEST(RecorderRun, TheCountsCountWhatHappened) {
  SimRun run({.script = {Silent(600, true), Silent(900, false), Antenna(1500, false),
                         Antenna(1800, true)}},
             2400);
  run.machine->Unplug(1200 * kSecondNs, 1260 * kSecondNs);
  std::vector<std::shared_ptr<const Snapshot>> seen;
  for (std::uint64_t at = 5; at < 2400; at += 5) {
    run.machine->At(at * kSecondNs, [&] { seen.push_back(run.published.Latest()); });
  }
  run.Go();
  ASSERT_GE(seen.size(), 470u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    ASSERT_NE(seen[i], nullptr);
    const RecorderCounts& before = seen[i - 1]->counts;
    const RecorderCounts& after = seen[i]->counts;
    for (const auto& [kind, count] : after.poll_errors)
      EXPECT_GE(count, before.poll_errors.at(kind));
    for (const auto& [kind, count] : after.events) EXPECT_GE(count, before.events.at(kind));
    EXPECT_GE(after.line_reconnects, before.line_reconnects);
  }
  // Every kind is there from the first publication, at 0.
  ASSERT_NE(seen.front(), nullptr);
  EXPECT_EQ(seen.front()->counts.poll_errors,
            (std::map<std::string, std::uint64_t>{{"cut_short", 0},
                                                  {"garbled", 0},
                                                  {"page_counts", 0},
                                                  {"receiver_error", 0},
                                                  {"timeout", 0}}));
  EXPECT_EQ(seen.front()->counts.events.size(), kEventKinds.size());

  const std::shared_ptr<const Snapshot> last = run.published.Latest();
  std::map<std::string, std::uint64_t> stored;
  for (const store::EventRecord& e : run.Store()->ReadEvents(0, INT64_MAX)) ++stored[e.kind];
  ASSERT_EQ(stored.size(), 5u);  // silent, line, and the holdover's sync-state, ffom, satellites
  for (const auto& [kind, count] : last->counts.events) {
    EXPECT_EQ(count, stored.contains(kind) ? stored.at(kind) : 0) << kind;
  }
  EXPECT_EQ(last->counts.events.at("silent"), 2u);
  EXPECT_EQ(last->counts.events.at("line"), 2u);
  EXPECT_EQ(last->counts.line_reconnects, 1u);
  // 300 s of silence, a poll every 10 s, each given up at its first query.
  EXPECT_GE(last->counts.poll_errors.at("timeout"), 29u);
  EXPECT_LE(last->counts.poll_errors.at("timeout"), 31u);
  EXPECT_EQ(last->counts.poll_errors.at("cut_short"), 0u);
  EXPECT_EQ(last->counts.poll_errors.at("garbled"), 0u);

  auto at = [&](std::uint64_t s) { return seen[s / 5 - 1]; };
  // In the silence: down, its timeouts counted as they come, the last reply from before it.
  const std::int64_t start_ms = kStartUtc * 1000;
  ASSERT_TRUE(at(850)->last_reply_utc_ms);
  EXPECT_TRUE(at(850)->silent);
  EXPECT_GE(*at(850)->last_reply_utc_ms, start_ms + 590'000);
  EXPECT_LE(*at(850)->last_reply_utc_ms, start_ms + 600'000);
  EXPECT_GT(at(850)->counts.poll_errors.at("timeout"), at(700)->counts.poll_errors.at("timeout"));
  EXPECT_EQ(at(850)->last_reply_utc_ms, at(700)->last_reply_utc_ms);
  // The line gone: told at once, the last reply still from before.
  EXPECT_FALSE(at(1205)->line_up);
  EXPECT_LE(*at(1205)->last_reply_utc_ms, start_ms + 1'200'000);
  EXPECT_EQ(at(1205)->counts.line_reconnects, 0u);
  // Answering: the last reply is at most a poll's queries old.
  EXPECT_FALSE(at(2395)->silent);
  EXPECT_GE(*last->last_reply_utc_ms, start_ms + 2'385'000);
  // The satellites of the latest page: 8 tracked in lock, none in holdover.
  auto tracked = [](const Snapshot& s) {
    return std::count_if(s.satellites.begin(), s.satellites.end(),
                         [](const SatelliteRow& r) { return r.tracked && r.signal; });
  };
  EXPECT_EQ(tracked(*at(1495)), 6);  // the Z3801A's six channels
  EXPECT_EQ(tracked(*at(1795)), 0);
  EXPECT_GE(at(1795)->satellites.size(), 1u);  // still in view, not tracked
}

TEST(RecorderRun, PagesCutShortAreKeptAsIncompleteAndTakeNoFigures) {
  SimRun run({.cut_every_pages = 2}, 1200);
  run.Go();
  const auto store = run.Store();
  const std::vector<store::PageRecord> pages = store->ReadPages(0, INT64_MAX);
  ASSERT_GE(pages.size(), 18u);
  int incomplete = 0;
  for (const store::PageRecord& page : pages) incomplete += !page.complete;
  EXPECT_GE(incomplete, 8);
  EXPECT_LE(incomplete, 11);
  // A page that stops half-way is no change of state: no event, the samples still locked.
  EXPECT_EQ(run.EventLines(), std::vector<std::string>{});
  for (const store::Sample& s : store->ReadSamples(0, INT64_MAX)) {
    EXPECT_EQ(s.sync_state, "locked");
    EXPECT_EQ(s.figures.satellites_visible.has_value(), true);
  }
  // Each page cut short is one counted.
  EXPECT_EQ(run.published.Latest()->counts.poll_errors.at("cut_short"),
            static_cast<std::uint64_t>(incomplete));
  // Satellites come only from the whole pages.
  std::vector<store::TimeMs> with_satellites;
  for (const auto& sat : store->ReadSatellites(0, INT64_MAX))
    with_satellites.push_back(sat.time_ms);
  for (const store::PageRecord& page : pages) {
    const bool any = std::find(with_satellites.begin(), with_satellites.end(), page.time_ms) !=
                     with_satellites.end();
    EXPECT_EQ(any, page.complete);
  }
}

TEST(RecorderRun, ARolledOverDateIsCorrectedAndTheCorrectionTold) {
  SimRun run({.rolled_over = true}, 300);
  run.Go();
  const std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "date-corrected");
  EXPECT_EQ(events[0].old_value, "2007-05-18");  // 1024 weeks before 2027-01-01
  EXPECT_EQ(events[0].new_value, "2027-01-01");
  for (const store::Sample& s : run.Store()->ReadSamples(0, INT64_MAX)) {
    EXPECT_EQ(s.figures.date_corrected, true);
  }
  const std::shared_ptr<const Snapshot> latest = run.published.Latest();
  ASSERT_NE(latest, nullptr);
  ASSERT_TRUE(latest->receiver_time);
  EXPECT_EQ(latest->receiver_time->year, 2027);
  EXPECT_EQ(latest->date_corrections, 1);
}

TEST(RecorderRun, AnUnpluggedLineIsRetriedWithBackoffAndRecordingResumes) {
  SimRun run({}, 900);
  // The port's device stays there while it fails: only the backoff's tries find it working.
  run.machine->Unplug(300 * kSecondNs, 400 * kSecondNs, /*path_stays=*/true);
  run.Go();
  EXPECT_EQ(run.EventLines(), (std::vector<std::string>{"line up -> lost", "line lost -> up"}));
  const std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_LE(events[0].time_ms, (kStartUtc + 301) * 1000);
  // Retries after 1, 2, 4, 8, 16, then 30 s each: 1, 3, 7, 15, 31, 61, 91, 121 s after the loss.
  EXPECT_EQ(events[1].time_ms, (kStartUtc + 300) * 1000 + 121'000);
  EXPECT_EQ(run.machine->Opens(), 2u);
  EXPECT_GE(run.Store()->ReadSamples((kStartUtc + 424) * 1000, INT64_MAX).size(), 47u);
  // The first failed open was told, the retries after it only at debug level.
  int warnings = 0;
  for (const auto& entry : run.machine->Log()) {
    warnings += entry.priority == LogPriority::kWarning &&
                entry.line.find("cannot open") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
}

TEST(RecorderRun, ADeviceMissingAtTheStartIsSaidOnceWithWhatToCheck) {
  SimRun run({}, 300);
  run.machine->Unplug(0, 100 * kSecondNs);  // the path is not there: an unedited example, say
  run.Go();
  std::vector<std::string> warnings;
  int debug = 0;
  for (const auto& entry : run.machine->Log()) {
    if (entry.priority == LogPriority::kWarning) warnings.push_back(entry.line);
    debug += entry.priority == LogPriority::kDebug &&
             entry.line.find("cannot open simulated-line") != std::string::npos;
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "sim: simulated-line does not exist: no such device is plugged in, or "
                          "the path is still the example configuration's (set device to your "
                          "receiver's); opened once it appears"}));
  EXPECT_GE(debug, 3);
  EXPECT_GE(run.Store()->ReadSamples((kStartUtc + 110) * 1000, INT64_MAX).size(), 15u);
}

// An adapter plugged in again (its node or by-id link made anew) is opened as its path appears,
// not at the backoff's next try: after 100 s away that try would be 21 s late.
TEST(RecorderRun, ADeviceThatComesBackIsOpenedAsItsPathAppears) {
  struct Case {
    const char* what;
    std::uint64_t away_to_ns;
    std::uint64_t failing_to_ns;  // after it appears, opens fail until then (0: none)
    bool watch;
    std::uint64_t up_ns;
  };
  constexpr std::uint64_t kMs = kSecondNs / 1000;
  const Case cases[] = {
      {"back after 100 s", 400 * kSecondNs, 0, true, 400 * kSecondNs},
      {"back between two tries", 301'500 * kMs, 0, true, 301'500 * kMs},
      // Its permissions not set yet: the backoff starts over from 1 s.
      {"refused for half a second", 400 * kSecondNs, 400'500 * kMs, true, 401 * kSecondNs},
      {"a machine that cannot watch", 400 * kSecondNs, 0, false, 421 * kSecondNs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimRun run({}, 600);
    run.machine->Unplug(300 * kSecondNs, c.away_to_ns);
    if (c.failing_to_ns != 0) {
      run.machine->Unplug(c.away_to_ns, c.failing_to_ns, /*path_stays=*/true);
    }
    if (!c.watch) run.machine->NoDeviceWatch();
    run.Go();
    const std::vector<store::EventRecord> events = run.Store()->ReadEvents(0, INT64_MAX);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].new_value, "up");
    EXPECT_EQ(events[1].time_ms, kStartUtc * 1000 + static_cast<std::int64_t>(c.up_ns / 1'000'000));
    const auto appeared = std::count_if(
        run.machine->Log().begin(), run.machine->Log().end(), [](const testing::LogEntry& e) {
          return e.line == "sim: simulated-line has appeared; opening it";
        });
    EXPECT_EQ(appeared, c.watch ? 1 : 0);
    // Recording goes on from there.
    EXPECT_GE(run.Store()
                  ->ReadSamples(kStartUtc * 1000 + static_cast<std::int64_t>(c.up_ns / 1'000'000),
                                INT64_MAX)
                  .size(),
              15u);
  }
}

TEST(RecorderRun, ALineThatOpensAndFailsAtOnceIsTriedLessAndLessOften) {
  SimRun run({}, 400);
  // From 100 s on each open line goes within a millisecond, before the receiver can answer.
  run.machine->ShortLivedLines(100 * kSecondNs, kSecondNs / 1000);
  run.Go();
  // Backed off as if it never opened: after 1, 2, 4, 8, 16 s, then every 30 s.
  EXPECT_GE(run.machine->Opens(), 1u + 10u);
  EXPECT_LE(run.machine->Opens(), 1u + 14u);
  const std::vector<std::string> events = run.EventLines();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "line up -> lost");
}

TEST(RecorderRun, TheServiceManagerHearsReadyStatusKeepAlivesAndStopping) {
  SimRun run({}, 120);
  run.machine->SetKeepAliveInterval(15 * kSecondNs);
  run.Go();
  EXPECT_EQ(run.machine->ReadyCount(), 1);
  EXPECT_EQ(run.machine->StoppingCount(), 1);
  EXPECT_GE(run.machine->KeepAlives(), 8);
  EXPECT_LE(run.machine->KeepAlives(), 9);
  EXPECT_EQ(run.machine->LastStatus(), "locked, outputs valid, TFOM 3, 6 satellites");
}

}  // namespace
}  // namespace velk::recorder
