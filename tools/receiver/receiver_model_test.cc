#include "tools/receiver/receiver_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tools/receiver/civil_time.h"
#include "tools/receiver/status_page.h"

namespace velk::receiver {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;
const std::int64_t kStart = *ParseUtc("2024-03-15T12:00:00");

using Kind = ModelEvent::Kind;

ModelEvent At(double seconds, Kind kind, Phase phase = Phase::kLocked) {
  return {static_cast<std::uint64_t>(seconds * 1e9), kind, phase};
}

ReceiverModel MakeModel(Phase start, std::vector<ModelEvent> events = {}, std::uint64_t seed = 5,
                        Model model = Model::kZ3801A) {
  return ReceiverModel(ModelConfig{.seed = seed,
                                   .start_utc = kStart,
                                   .start_phase = start,
                                   .events = std::move(events),
                                   .model = model});
}

ReceiverState StateAt(const ReceiverModel& model, double seconds) {
  return model.StateAt(static_cast<std::uint64_t>(seconds * 1e9));
}

TEST(ReceiverModelTest, GoesThroughItsPhasesOnTime) {
  struct Case {
    const char* name;
    Phase start;
    std::vector<ModelEvent> events;
    double at_s;
    Phase phase;
    bool in_holdover;
    std::int64_t holdover_s;
  };
  const double acquired = kWarmingS + kAcquiringS;  // the first lock from a cold start
  const std::vector<Case> cases = {
      {"cold start", Phase::kWarming, {}, 0, Phase::kWarming, false, 0},
      {"still warming", Phase::kWarming, {}, kWarmingS - 1, Phase::kWarming, false, 0},
      {"warm: acquiring", Phase::kWarming, {}, kWarmingS, Phase::kAcquiring, false, 0},
      {"still acquiring", Phase::kWarming, {}, acquired - 1, Phase::kAcquiring, false, 0},
      {"first lock", Phase::kWarming, {}, acquired, Phase::kStabilising, false, 0},
      {"still stabilising",
       Phase::kWarming,
       {},
       acquired + kStabilisingS - 1,
       Phase::kStabilising,
       false,
       0},
      {"locked", Phase::kWarming, {}, acquired + kStabilisingS, Phase::kLocked, false, 0},
      {"no antenna: no lock",
       Phase::kWarming,
       {At(10, Kind::kAntennaOff)},
       5000,
       Phase::kAcquiring,
       false,
       0},
      {"antenna back: acquiring afresh",
       Phase::kWarming,
       {At(10, Kind::kAntennaOff), At(5000, Kind::kAntennaOn)},
       5000 + kAcquiringS - 1,
       Phase::kAcquiring,
       false,
       0},
      {"antenna back: locks",
       Phase::kWarming,
       {At(10, Kind::kAntennaOff), At(5000, Kind::kAntennaOn)},
       5000 + kAcquiringS,
       Phase::kStabilising,
       false,
       0},
      {"locked before the loss",
       Phase::kLocked,
       {At(600, Kind::kAntennaOff)},
       599,
       Phase::kLocked,
       false,
       0},
      {"holdover at the loss",
       Phase::kLocked,
       {At(600, Kind::kAntennaOff)},
       600,
       Phase::kHoldover,
       true,
       0},
      {"holdover counting",
       Phase::kLocked,
       {At(600, Kind::kAntennaOff)},
       4200,
       Phase::kHoldover,
       true,
       3600},
      {"recovery when it is back",
       Phase::kLocked,
       {At(600, Kind::kAntennaOff), At(5000, Kind::kAntennaOn)},
       5000,
       Phase::kRecovery,
       false,
       4400},
      {"locked after recovery",
       Phase::kLocked,
       {At(600, Kind::kAntennaOff), At(5000, Kind::kAntennaOn)},
       5000 + kRecoveryS,
       Phase::kLocked,
       false,
       4400},
      {"holdover from stabilising",
       Phase::kStabilising,
       {At(100, Kind::kAntennaOff)},
       100,
       Phase::kHoldover,
       true,
       0},
      {"started in holdover", Phase::kHoldover, {}, 86400, Phase::kHoldover, true, 86400},
      {"started in holdover, antenna back",
       Phase::kHoldover,
       {At(60, Kind::kAntennaOn)},
       61,
       Phase::kRecovery,
       false,
       60},
      {"started in recovery", Phase::kRecovery, {}, kRecoveryS, Phase::kLocked, false, 3600},
      {"a phase set outright",
       Phase::kLocked,
       {At(50, Kind::kPhase, Phase::kHoldover)},
       70,
       Phase::kHoldover,
       true,
       20},
      {"and set back",
       Phase::kLocked,
       {At(50, Kind::kPhase, Phase::kHoldover), At(80, Kind::kPhase, Phase::kLocked)},
       90,
       Phase::kLocked,
       false,
       30},
      {"power cycled",
       Phase::kLocked,
       {At(50, Kind::kPhase, Phase::kWarming)},
       60,
       Phase::kWarming,
       false,
       0},
  };
  for (const Case& c : cases) {
    const ReceiverState s = StateAt(MakeModel(c.start, c.events), c.at_s);
    EXPECT_EQ(TraitsOf(s.phase).name, TraitsOf(c.phase).name) << c.name;
    EXPECT_EQ(s.mode, TraitsOf(c.phase).mode) << c.name;
    EXPECT_EQ(s.ffom, TraitsOf(c.phase).ffom) << c.name;
    EXPECT_EQ(s.in_holdover, c.in_holdover) << c.name;
    EXPECT_EQ(s.holdover_s, c.holdover_s) << c.name;
    const bool tracking_phase =
        c.phase == Phase::kStabilising || c.phase == Phase::kLocked || c.phase == Phase::kRecovery;
    EXPECT_EQ(s.gps_reference_valid, tracking_phase) << c.name;
    EXPECT_EQ(s.time_interval_s.has_value(), tracking_phase) << c.name;
    EXPECT_EQ(s.present_s.has_value(), c.in_holdover) << c.name;
    EXPECT_EQ(s.outputs_valid, c.phase != Phase::kWarming && c.phase != Phase::kAcquiring)
        << c.name;
  }
}

TEST(ReceiverModelTest, AcquiresSatellitesOneByOneAndTracksOnlyAboveTheMask) {
  const ReceiverModel model = MakeModel(Phase::kAcquiring);
  std::size_t before = 0;
  for (double t = 0; t < kAcquiringS; t += kChannelAcquireS) {
    const ReceiverState s = StateAt(model, t);
    EXPECT_GE(s.tracking.size(), before);
    EXPECT_LE(s.tracking.size(), static_cast<std::size_t>(t / kChannelAcquireS));
    before = s.tracking.size();
    // Never locked: no almanac, so the others are channels trying, position unknown; one of
    // them is being acquired while a channel is still free.
    std::size_t acquiring = 0;
    for (const SatelliteRow& row : s.not_tracking) {
      EXPECT_TRUE(row.attempting);
      EXPECT_FALSE(row.elevation_deg);
      acquiring += row.acquiring ? 1 : 0;
    }
    const bool channels_free = t / kChannelAcquireS < TraitsOf(Model::kZ3801A).channels;
    EXPECT_EQ(acquiring, channels_free ? 1u : 0u) << t;
  }
  EXPECT_GE(before, 4u);
  for (const Model kind : {Model::kZ3801A, Model::kZ3805A, Model::k58503A}) {
    const ModelTraits& traits = TraitsOf(kind);
    for (double t = 0; t < 12 * 3600; t += 600) {
      const ReceiverState s = StateAt(MakeModel(Phase::kLocked, {}, 5, kind), t);
      EXPECT_LE(s.tracking.size(), traits.channels);
      EXPECT_LE(s.not_tracking.size(), NotTrackedCapacity(traits, s.tracking.size()));
      // A starred row is a channel at work: with the tracked, no more than the channels.
      const auto attempting = std::count_if(s.not_tracking.begin(), s.not_tracking.end(),
                                            [](const SatelliteRow& row) { return row.attempting; });
      EXPECT_LE(s.tracking.size() + static_cast<std::size_t>(attempting), traits.channels) << t;
      EXPECT_GE(s.tracking.size(), 4u) << "a plausible sky at " << t;
      for (const SatelliteRow& row : s.tracking) {
        EXPECT_GE(*row.elevation_deg, kElevationMaskDeg);
        EXPECT_GE(row.signal, 0);
        EXPECT_LE(row.signal, 255);
      }
      EXPECT_TRUE(std::is_sorted(s.tracking.begin(), s.tracking.end(),
                                 [](const auto& a, const auto& b) { return a.prn < b.prn; }));
    }
  }
}

TEST(ReceiverModelTest, SatellitesRiseAndSetAndMoveSlowly) {
  const ReceiverModel model = MakeModel(Phase::kLocked);
  const auto prns = [](const ReceiverState& s) {
    std::set<int> set;
    for (const SatelliteRow& row : s.tracking) set.insert(row.prn);
    return set;
  };
  EXPECT_NE(prns(StateAt(model, 0)), prns(StateAt(model, 6 * 3600)));
  const ReceiverState now = StateAt(model, 1000);
  const ReceiverState soon = StateAt(model, 1010);
  for (const SatelliteRow& a : now.tracking) {
    for (const SatelliteRow& b : soon.tracking) {
      if (a.prn != b.prn) continue;
      EXPECT_LE(std::abs(*a.elevation_deg - *b.elevation_deg), 1) << a.prn;
    }
  }
}

TEST(ReceiverModelTest, StabilisingBringsTheFiguresOfMeritDown) {
  const ReceiverModel model = MakeModel(Phase::kStabilising);
  int last = 9;
  for (double t = 0; t < kStabilisingS; t += 30) {
    const ReceiverState s = StateAt(model, t);
    EXPECT_LE(s.tfom, last) << t;
    EXPECT_EQ(s.ffom, 1);
    last = s.tfom;
  }
  EXPECT_EQ(StateAt(model, 0).tfom, 7);
  EXPECT_LE(last, 3);
  EXPECT_EQ(StateAt(model, kStabilisingS + 1).ffom, 0);
}

TEST(ReceiverModelTest, InHoldoverTheErrorGrowsAndTheOscillatorIsHeld) {
  const ReceiverModel model = MakeModel(Phase::kLocked, {At(1000, Kind::kAntennaOff)});
  const ReceiverState before = StateAt(model, 999);
  ASSERT_FALSE(before.tracking.empty());
  double last_present = 0;
  int last_tfom = 0;
  for (double t = 1000; t < 1000 + 3 * 86400; t += 3600) {
    const ReceiverState s = StateAt(model, t);
    EXPECT_TRUE(s.tracking.empty()) << "every satellite moves to Not Tracking";
    EXPECT_FALSE(s.not_tracking.empty());
    ASSERT_TRUE(s.present_s);
    EXPECT_GT(*s.present_s, last_present);
    EXPECT_GE(s.tfom, last_tfom);
    EXPECT_EQ(s.efc_percent, StateAt(model, 1000).efc_percent) << "EFC held";
    last_present = *s.present_s;
    last_tfom = s.tfom;
  }
  // After a day the present error has reached what was predicted for a day.
  const ReceiverState day = StateAt(model, 1000 + 86400);
  EXPECT_NEAR(*day.present_s, *day.predicted_s, 0.1e-6);
  EXPECT_TRUE(day.reduced_accuracy);
  EXPECT_GE(last_tfom, 5) << "the time figure of merit worsens with the error";
}

// Given an oscillator, the figures it describes are its truth: the locked EFC its control, the
// locked 1 PPS its phase noise, the present uncertainty its holdover error with the floor, and
// the recovery's first reading that error.
TEST(ReceiverModelTest, AnOscillatorsTruthReachesTheFigures) {
  const double day = 86400;
  OscillatorConfig truth{.seed = 5,
                         .ageing_per_day = 5e-11,
                         .swing = 1e-11,
                         .white_pm_s = 4e-9,
                         .hz_per_percent = 0.01,
                         .centre_percent = 12,
                         .holdover_offset = 2e-11};
  const Oscillator o(truth);
  const double off = 10 * day + 123;
  const double on = off + 6 * 3600;
  ReceiverModel model(ModelConfig{.seed = 5,
                                  .start_utc = kStart,
                                  .events = {At(off, Kind::kAntennaOff), At(on, Kind::kAntennaOn)},
                                  .oscillator = truth});
  // Locked: the control follows the ageing (0.05 % a day downwards) within the converter's noise.
  for (const double t : {0.0, 3 * day + 7, 9 * day + 5000}) {
    EXPECT_NEAR(StateAt(model, t).efc_percent, o.LockedEfcPercent(t), 0.0021) << t;
  }
  // The 1 PPS readings are the white phase noise: 4 ns rms, the counter's 0.1 ns steps.
  double sum2 = 0;
  int n = 0;
  for (double t = day; t < day + 4000; t += 1) {
    const ReceiverState s = StateAt(model, t);
    ASSERT_TRUE(s.time_interval_s);
    EXPECT_NEAR(*s.time_interval_s, o.PhaseNoise(static_cast<std::int64_t>(t)), 0.051e-9);
    sum2 += *s.time_interval_s * *s.time_interval_s;
    ++n;
  }
  EXPECT_NEAR(std::sqrt(sum2 / n), 4e-9, 0.3e-9);
  // Holdover: the control held, the present uncertainty the true error and the floor.
  const ReceiverState held = StateAt(model, off + 5 * 3600);
  EXPECT_EQ(held.efc_percent, StateAt(model, off).efc_percent);
  ASSERT_TRUE(held.present_s);
  const double error = o.HoldoverTimeError(off, off + 5 * 3600);
  EXPECT_GT(std::fabs(error), 300e-9) << "the offset alone runs up 360 ns in 5 h";
  EXPECT_NEAR(*held.present_s, std::fabs(error) + 50e-9, 1e-12);
  // Recovery: the first reading shows the error the holdover ran up.
  const ReceiverState back = StateAt(model, on);
  ASSERT_TRUE(back.time_interval_s);
  EXPECT_NEAR(*back.time_interval_s, o.HoldoverTimeError(off, on), 15e-9);
}

TEST(ReceiverModelTest, SurveyRunsWhileTrackingAndCompletes) {
  const ReceiverModel model =
      MakeModel(Phase::kStabilising, {At(1000, Kind::kAntennaOff), At(2000, Kind::kAntennaOn)});
  EXPECT_EQ(StateAt(model, 0).survey_percent, 0.0);
  EXPECT_NEAR(*StateAt(model, 1000).survey_percent, 100 * 1000 / kSurveyS, 0.01);
  EXPECT_NEAR(*StateAt(model, 1999).survey_percent, 100 * 1000 / kSurveyS, 0.01)
      << "no progress without satellites";
  EXPECT_FALSE(StateAt(model, kSurveyS + 999).survey_done);
  const ReceiverState done = StateAt(model, kSurveyS + 1000);
  EXPECT_TRUE(done.survey_done);
  EXPECT_FALSE(done.survey_percent);
  EXPECT_EQ(done.latitude_deg, SiteFor(5).latitude_deg) << "the surveyed position is held";
  // A cold start has no survey until its first lock.
  const ReceiverState cold = StateAt(MakeModel(Phase::kWarming), 10);
  EXPECT_FALSE(cold.survey_done);
  EXPECT_FALSE(cold.survey_percent);
}

TEST(ReceiverModelTest, TimeIntervalAndEfcWanderWithinPlausibleBounds) {
  const ReceiverModel model = MakeModel(Phase::kLocked);
  std::set<long> intervals;
  double last_efc = StateAt(model, 0).efc_percent;
  double lowest = 100;
  double highest = -100;
  for (double t = 0; t < 2 * 86400; t += 97) {
    const ReceiverState s = StateAt(model, t);
    ASSERT_TRUE(s.time_interval_s);
    EXPECT_LT(std::fabs(*s.time_interval_s), 20e-9) << t;
    intervals.insert(std::lround(*s.time_interval_s * 1e10));
    EXPECT_LT(std::fabs(s.efc_percent - last_efc), 0.5) << "no jumps, at " << t;
    EXPECT_EQ(s.efc_dac, kDacMid + std::llround(s.efc_percent / 100 * (kDacMid - 1)));
    last_efc = s.efc_percent;
    lowest = std::min(lowest, s.efc_percent);
    highest = std::max(highest, s.efc_percent);
  }
  EXPECT_GT(intervals.size(), 50u);
  EXPECT_GT(highest - lowest, 2.0) << "it wanders over days";
  EXPECT_GE(lowest, -100);
  EXPECT_LE(highest, 100);
}

TEST(ReceiverModelTest, SameInputsGiveTheSameStateInAnyOrderOfAsking) {
  const std::vector<ModelEvent> events = {At(600, Kind::kAntennaOff), At(4000, Kind::kAntennaOn)};
  const ReceiverModel a = MakeModel(Phase::kWarming, events, 9);
  const ReceiverModel b = MakeModel(Phase::kWarming, events, 9);
  for (double t : {5000.0, 10.0, 700.0, 86400.0 * 30}) {
    EXPECT_EQ(ComposeStatusPage(StateAt(a, t)), ComposeStatusPage(StateAt(b, t))) << t;
  }
  EXPECT_NE(ComposeStatusPage(StateAt(a, 5000)),
            ComposeStatusPage(StateAt(MakeModel(Phase::kWarming, events, 10), 5000)));
}

TEST(ReceiverModelTest, ScenarioFlagsReachTheState) {
  ModelConfig config{.seed = 1, .start_utc = *ParseUtc("2016-12-31T12:00:00")};
  config.rolled_over = true;
  config.leap_pending = '+';
  const ReceiverModel model(config);
  const ReceiverState s = model.StateAt(0);
  EXPECT_EQ(ReportedUtc(s), s.utc_seconds - 1024LL * 7 * 86400);
  EXPECT_EQ(s.leap_pending, '+');
  EXPECT_EQ(s.gps_minus_utc_s, 17);
  EXPECT_EQ(model.StateAt(86400 * kSecond).gps_minus_utc_s, 18) << "the leap of 2017-01-01";
}

}  // namespace
}  // namespace velk::receiver
