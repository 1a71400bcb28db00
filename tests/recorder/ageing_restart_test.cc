// A velkd started again carries on with the oscillator's ageing it had: fourteen days of locked
// control in the store (as the velkd before it recorded them, from the same oscillator), then a
// recorder run of two hours on the simulated machine against the receiver simulator playing
// that oscillator on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "tests/recorder/sim_recording.h"
#include "tools/receiver/noise.h"
#include "tools/receiver/oscillator.h"

namespace velk::recorder {
namespace {

using testing::kStartUtc;

constexpr double kDay = 86400;

receiver::OscillatorConfig Truth() {
  return {.seed = 7,
          .ageing_per_day = 4e-11,
          .swing = 1e-11,
          .white_pm_s = 2e-9,
          .hz_per_percent = 0.01,  // the control falls 0.04 % a day
          .centre_percent = 30};
}

// The locked samples of the `days` before kStartUtc (the oscillator's time 0), every minute
// (the ageing takes hourly means; fewer writes keep the test short).
void RecordBefore(const std::string& path, double days) {
  store::OpenResult opened = store::Store::Open(path);
  ASSERT_TRUE(opened.store) << opened.error;
  const receiver::Oscillator o(Truth());
  for (double t = -days * kDay; t < 0; t += 60) {
    store::PollRecord poll;
    poll.sample.time_ms = static_cast<store::TimeMs>((kStartUtc + t) * 1000);
    poll.sample.sync_state = "locked";
    poll.sample.figures.efc_percent =
        o.LockedEfcPercent(t) +
        0.002 * receiver::Signed(receiver::Hash(7, 0xEFC, static_cast<std::uint64_t>(-t)));
    ASSERT_TRUE(opened.store->WritePoll(poll).ok());
  }
}

struct Restart : testing::SimRecording {
  explicit Restart(std::uint64_t seconds) : SimRecording({.oscillator = Truth()}, 9600, seconds) {
    config.efc_hz_per_percent = Truth().hz_per_percent;
  }
  // The first sample of this run: its drift, and its rail forecast as days from its time.
  std::optional<store::Sample> FirstOfThisRun() const {
    for (const store::Sample& s : Store()->ReadSamples(kStartUtc * 1000, INT64_MAX)) {
      if (s.sync_state == "locked") return s;
    }
    return std::nullopt;
  }
};

TEST(AgeingAfterRestart, FourteenDaysInTheStoreGiveTheDriftAtTheFirstPoll) {
  Restart run(2 * 3600);
  RecordBefore(run.data.PathOf("sim.sqlite"), 14);
  ASSERT_EQ(run.Record(), 0);
  const std::optional<store::Sample> first = run.FirstOfThisRun();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->figures.efc_drift_percent_per_day) << "the ageing was forgotten";
  EXPECT_NEAR(*first->figures.efc_drift_percent_per_day / -0.04, 1.0, 0.10);
  // And at the end of the run, its forecast: the control at 30 % falling 0.04 % a day reaches
  // -100 % in about 3250 days.
  const std::shared_ptr<const Snapshot> last = run.published.Latest();
  ASSERT_TRUE(last && last->figures.efc_rail_forecast_time_s);
  const double days = (*last->figures.efc_rail_forecast_time_s - kStartUtc) / kDay;
  EXPECT_NEAR(days / 3250, 1.0, 0.10) << days;
}

// Without a record before it, two hours tell nothing of the ageing: the figure is absent rather
// than a guess.
TEST(AgeingAfterRestart, AFreshStoreHasNoDriftAfterTwoHours) {
  Restart run(2 * 3600);
  ASSERT_EQ(run.Record(), 0);
  const std::shared_ptr<const Snapshot> last = run.published.Latest();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->state, ReceiverState::kLocked);
  EXPECT_FALSE(last->figures.efc_drift_percent_per_day);
}

}  // namespace
}  // namespace velk::recorder
