// velkd's time service on the simulated machine, in virtual time: the recorder asking the time
// code of a receiver simulator that keeps the real units' cadence, its samples taken by outputs
// that record them, the polls and pages going on between the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/temp_directory.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::SimDaemon;

constexpr std::int64_t kStartUtc = 1798761600;  // 2027-01-01T00:00:00Z
constexpr std::int64_t kSecondNsSigned = 1'000'000'000;
constexpr auto kLeadNs = static_cast<std::int64_t>(receiver::PageSource::kTimeCodeLeadNs);

// Every sample given, per output.
class RecordingOutputs final : public TimeOutputs {
 public:
  struct Taken {
    std::string what;
    TimeSample sample;
  };
  TimeOutputOpen OpenChronySocket(const std::string& path) override {
    return {std::make_unique<Recording>(*this, "chrony " + path), {}, {}};
  }
  TimeOutputOpen OpenSharedMemory(int unit) override {
    return {std::make_unique<Recording>(*this, "shm " + std::to_string(unit)), {}, {}};
  }
  std::vector<TimeSample> Of(const std::string& what) const {
    std::vector<TimeSample> samples;
    for (const Taken& t : taken) {
      if (t.what == what) samples.push_back(t.sample);
    }
    return samples;
  }
  std::vector<Taken> taken;

 private:
  class Recording final : public TimeOutput {
   public:
    Recording(RecordingOutputs& all, std::string what) : all_(all), what_(std::move(what)) {}
    TimeDelivery Deliver(const TimeSample& sample) override {
      all_.taken.push_back({what_, sample});
      return {true, {}};
    }
    std::string Describe() const override { return what_; }

   private:
    RecordingOutputs& all_;
    std::string what_;
  };
};

struct TimeRun {
  harness::TempDirectory data;
  RecorderConfig config;
  std::unique_ptr<SimDaemon> machine;
  RecordingOutputs outputs;
  SnapshotHolder published;

  // `behind_s`: the receiver's clock this many seconds behind the host's.
  TimeRun(receiver::SimulatorConfig receiver, std::uint64_t seconds, unsigned speed = 9600,
          std::int64_t behind_s = 0) {
    receiver.start_utc = kStartUtc - behind_s;
    config.device = "simulated-line";
    config.speed = speed;
    config.data_dir = data.Path();
    config.name = "sim";
    config.time_service = true;
    // --time-delay as velkd's default: where in its second the simulated receiver answers.
    config.chrony_sock = "/run/chrony.velkd.sock";
    config.shm_unit = 2;
    machine =
        std::make_unique<SimDaemon>(std::move(receiver), kStartUtc, speed, seconds * kSecondNs);
  }
  void Go() {
    DaemonMachine parts = machine->Machine();
    parts.time = &outputs;
    EXPECT_EQ(RunRecorder(config, parts, published), 0);
  }
  std::unique_ptr<store::Store> Store() const {
    store::OpenResult opened =
        store::Store::Open(data.PathOf("sim.sqlite"), store::OpenMode::kReadOnly);
    EXPECT_NE(opened.store, nullptr) << opened.error;
    return std::move(opened.store);
  }
  std::vector<store::EventRecord> TimeEvents() const {
    std::vector<store::EventRecord> events = Store()->ReadEvents(0, INT64_MAX);
    std::erase_if(events, [](const store::EventRecord& e) { return e.kind != "time-service"; });
    return events;
  }
};

receiver::ScriptEvent Antenna(double at_s, bool on) {
  return {.at_ns = static_cast<std::uint64_t>(at_s * 1e9),
          .kind = receiver::ScriptEvent::Kind::kAntenna,
          .on = on};
}

// A locked receiver for five minutes at both speeds: a sample every second but those the
// pages take, each naming a later second than the one before, its offset that of the line's
// first character (the code is read as it comes, not after it), both outputs given each; the
// polls and pages keep their intervals.
TEST(TimeServiceRun, ALockedReceiverGivesASampleASecondWhileThePollsGoOn) {
  for (const unsigned speed : {9600u, 19200u}) {
    SCOPED_TRACE(speed);
    TimeRun run({}, 300, speed);
    run.Go();
    const std::vector<TimeSample> chrony = run.outputs.Of("chrony /run/chrony.velkd.sock");
    EXPECT_EQ(chrony, run.outputs.Of("shm 2"));
    // Five pages, each costing two or three codes at 9600 bit/s (a page is 2 kB).
    EXPECT_GE(chrony.size(), 280u);
    EXPECT_LE(chrony.size(), 300u);
    const double character_s = 10.0 / speed;
    for (std::size_t i = 0; i < chrony.size(); ++i) {
      const TimeSample& s = chrony[i];
      // Stamped as its first byte came: the code's 25 characters later would be 13 to 26 ms.
      EXPECT_LE(std::abs(s.OffsetSeconds()), 2 * character_s) << i;
      EXPECT_EQ(s.true_utc_ns % kSecondNsSigned, kSecondNsSigned - kLeadNs) << i;
      if (i > 0) {
        EXPECT_GT(s.true_utc_ns, chrony[i - 1].true_utc_ns);
      }
    }
    const auto store = run.Store();
    EXPECT_GE(store->ReadSamples(0, INT64_MAX).size(), 29u);
    EXPECT_GE(store->ReadPages(0, INT64_MAX).size(), 4u);
    const std::vector<store::EventRecord> events = run.TimeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].old_value + " -> " + events[0].new_value, "withheld -> serving");
    // After the identity and the first poll with its page.
    EXPECT_LE(events[0].time_ms, (kStartUtc + 5) * 1000);

    const std::shared_ptr<const Snapshot> latest = run.published.Latest();
    ASSERT_TRUE(latest && latest->time_service);
    const TimeServiceFigures& figures = *latest->time_service;
    EXPECT_TRUE(figures.serving);
    EXPECT_EQ(figures.badge, "serving time");
    // As of the last snapshot: the figures go out at most every few seconds between polls.
    EXPECT_LE(figures.samples, chrony.size());
    EXPECT_GE(figures.samples + kFiguresEveryNs / kSecondNs, chrony.size());
    ASSERT_TRUE(figures.host_offset_seconds);
    EXPECT_LE(std::abs(*figures.host_offset_seconds), 2 * character_s);
    // The polls' figures carry the latest code's TFOM without asking it in the polls.
    EXPECT_TRUE(latest->figures.tfom);
  }
}

TEST(TimeServiceRun, AHostClockAheadOfTheReceiverIsItsOffset) {
  TimeRun run({}, 20, 19200, 2);
  run.Go();
  const std::vector<TimeSample> samples = run.outputs.Of("shm 2");
  ASSERT_GE(samples.size(), 15u);
  EXPECT_NEAR(samples.back().OffsetSeconds(), -2, 1e-3);
  EXPECT_NEAR(*run.published.Latest()->time_service->host_offset_seconds, 2, 1e-3);
}

// The antenna goes at 60 s: the receiver is in holdover from then on. Serving stops at once
// without an allowance, after it with one, each with its event and reason; the figures say why.
TEST(TimeServiceRun, HoldoverStopsServingAsTheOwnerAllows) {
  struct Case {
    double allowance_s;
    double last_sample_s;  // seconds from the start: the last sample, give or take a poll
  };
  for (const Case& c : {Case{0, 60}, Case{120, 180}}) {
    SCOPED_TRACE(c.allowance_s);
    TimeRun run({.script = {Antenna(60, false)}}, 300, 19200);
    run.config.time_in_holdover_s = c.allowance_s;
    run.Go();
    const std::vector<TimeSample> samples = run.outputs.Of("shm 2");
    ASSERT_FALSE(samples.empty());
    const double last_s =
        static_cast<double>(samples.back().true_utc_ns / kSecondNsSigned - kStartUtc);
    EXPECT_GE(last_s, c.last_sample_s - 1);
    EXPECT_LE(last_s, c.last_sample_s + 11);
    const std::vector<store::EventRecord> events = run.TimeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].old_value + " -> " + events[1].new_value, "serving -> withheld");
    EXPECT_NE(events[1].text.find("holdover"), std::string::npos) << events[1].text;
    const TimeServiceFigures& figures = *run.published.Latest()->time_service;
    EXPECT_FALSE(figures.serving);
    EXPECT_EQ(figures.badge, events[1].text);
    EXPECT_FALSE(figures.host_offset_seconds);
    EXPECT_GT(figures.rejected.at("holdover"), 100u);
  }
}

// A receiver that stops answering: serving stops once no sample has come for a while, and
// starts again with the codes once the line is back.
TEST(TimeServiceRun, ALostLineStopsServingAndItsReturnStartsItAgain) {
  TimeRun run({}, 120, 19200);
  run.machine->Unplug(40 * kSecondNs, 60 * kSecondNs);
  run.Go();
  const std::vector<store::EventRecord> events = run.TimeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].text, "time withheld: no time code from the receiver");
  EXPECT_GE(events[1].time_ms, (kStartUtc + 40) * 1000);
  EXPECT_LE(events[1].time_ms, (kStartUtc + 46) * 1000);
  EXPECT_EQ(events[2].new_value, "serving");
  const std::vector<TimeSample> samples = run.outputs.Of("shm 2");
  EXPECT_TRUE(std::none_of(samples.begin(), samples.end(), [](const TimeSample& s) {
    return s.true_utc_ns > (kStartUtc + 41) * kSecondNsSigned &&
           s.true_utc_ns < (kStartUtc + 60) * kSecondNsSigned;
  }));
  EXPECT_TRUE(run.published.Latest()->time_service->serving);
}

}  // namespace
}  // namespace velk::recorder
