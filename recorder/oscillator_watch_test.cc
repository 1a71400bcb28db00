#include "recorder/oscillator_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velk::recorder {
namespace {

constexpr std::int64_t kStartMs = 1797810080000;
constexpr double kDay = 86400;

Snapshot Locked(double t_s, double efc) {
  Snapshot s;
  s.utc_ms = kStartMs + static_cast<std::int64_t>(t_s * 1000);
  s.monotonic_ns = static_cast<std::uint64_t>(t_s * 1e9);
  s.state = ReceiverState::kLocked;
  s.figures.efc_percent = efc;
  s.figures.predicted_uncertainty_s = 2.5e-6;
  return s;
}

std::vector<Event> Named(const std::vector<Event>& events, EventKind kind) {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

// Three days locked, the control falling 0.04 % a day from 20 % with the day's swing: the
// drift, the rail forecast, and the budget a holdover would have now.
TEST(OscillatorWatch, LockedDaysGiveTheAgeingTheRailAndTheBudget) {
  OscillatorWatch watch({.efc_warn_days = 180});
  std::vector<Event> events;
  Snapshot last;
  for (double t = 0; t < 3 * kDay; t += 60) {
    last = Locked(t, 20 - 0.04 * t / kDay + 0.1 * std::sin(2 * M_PI * t / kDay));
    const auto e = watch.Observe(last);
    events.insert(events.end(), e.begin(), e.end());
  }
  ASSERT_TRUE(last.figures.efc_drift_percent_per_day);
  EXPECT_NEAR(*last.figures.efc_drift_percent_per_day, -0.04, 0.004);
  ASSERT_TRUE(last.figures.efc_rail_forecast_time_s);
  const double rail_days = (*last.figures.efc_rail_forecast_time_s - kStartMs / 1e3) / kDay;
  EXPECT_NEAR(rail_days, (120 - 0.1) / 0.04, 300);
  EXPECT_TRUE(Named(events, EventKind::kEfcRail).empty()) << "years away";
  // No scale given: the prediction alone, a straight line to 2.5 us in a day.
  ASSERT_TRUE(last.figures.holdover_budget_s);
  EXPECT_NEAR(*last.figures.holdover_budget_s, 0.4 * kDay, 1);
}

TEST(OscillatorWatch, TheRailComingNearIsAnEvent) {
  OscillatorWatch watch({.efc_warn_days = 180});
  std::vector<Event> events;
  for (double t = 0; t < 4 * kDay; t += 60) {
    Snapshot s = Locked(t, 85 + 0.1 * t / kDay);  // at +100 % in about 150 days
    const auto e = watch.Observe(s);
    events.insert(events.end(), e.begin(), e.end());
  }
  const auto rail = Named(events, EventKind::kEfcRail);
  ASSERT_EQ(rail.size(), 1u);
  EXPECT_EQ(rail[0].new_value, "near");
  EXPECT_NE(rail[0].text.find("+100 %"), std::string::npos) << rail[0].text;
}

// A holdover whose present uncertainty grows 1e-10 s each second: 1 us after 10000 s. The
// budget falls with it; below the warning (an hour) it is told once it has held a minute, and
// the holdover's end is told at once.
TEST(OscillatorWatch, TheHoldoverBudgetFallsAndItsWarningIsTold) {
  OscillatorWatch watch({.holdover_limit_s = 1e-6, .budget_warn_s = 3600});
  std::vector<Event> events;
  std::vector<double> budgets;
  for (double t = 0; t <= 8000; t += 10) {
    Snapshot s;
    s.utc_ms = kStartMs + static_cast<std::int64_t>(t * 1000);
    s.monotonic_ns = static_cast<std::uint64_t>(t * 1e9);
    s.state = ReceiverState::kHoldover;
    s.figures.holdover_duration_s = t;
    s.figures.present_uncertainty_s = 1e-10 * t;
    s.figures.predicted_uncertainty_s = 8.64e-6;
    const auto e = watch.Observe(s);
    events.insert(events.end(), e.begin(), e.end());
    if (t >= 600 && static_cast<int>(t) % 1000 == 0) {
      ASSERT_TRUE(s.figures.holdover_budget_s) << t;
      EXPECT_NEAR(*s.figures.holdover_budget_s, 10000 - t, 0.02 * (10000 - t)) << t;
    }
  }
  Snapshot back = Locked(8010, 20);
  const auto e = watch.Observe(back);
  events.insert(events.end(), e.begin(), e.end());
  const auto told = Named(events, EventKind::kHoldoverBudget);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].new_value, "low");
  EXPECT_NEAR(static_cast<double>(told[0].utc_ms - kStartMs) / 1e3, 10000 - 3600 + 60, 60);
  EXPECT_NE(told[0].text.find("to \u00b11 us"), std::string::npos) << told[0].text;
  EXPECT_EQ(told[1].new_value, "ok");
  EXPECT_EQ(told[1].utc_ms, back.utc_ms);
}

// With the EFC's scale the ageing is also the oscillator's in fractional frequency: the control
// falling 0.04 % a day at 0.01 Hz per percent of 10 MHz is an oscillator ageing +4e-11 a day
// (the control takes it away); the snapshot carries the analysis whole for the dashboard.
TEST(OscillatorWatch, WithTheScaleTheAgeingIsAlsoAFractionalFrequency) {
  for (const double scale : {0.01, -0.01}) {
    SCOPED_TRACE(scale);
    OscillatorWatch watch({.efc_hz_per_percent = scale});
    Snapshot last;
    for (double t = 0; t < 3 * kDay; t += 60) {
      last = Locked(t, 20 - 0.04 * t / kDay);
      watch.Observe(last);
    }
    ASSERT_TRUE(last.figures.oscillator_ageing_ratio_per_day);
    EXPECT_NEAR(*last.figures.oscillator_ageing_ratio_per_day, scale > 0 ? 4e-11 : -4e-11, 4e-13);
    ASSERT_TRUE(last.ageing);
    EXPECT_EQ(last.ageing->drift_percent_per_day, *last.figures.efc_drift_percent_per_day);
  }
  OscillatorWatch unscaled({});
  Snapshot s;
  for (double t = 0; t < 3 * kDay; t += 60) {
    s = Locked(t, 20 - 0.04 * t / kDay);
    unscaled.Observe(s);
  }
  EXPECT_TRUE(s.figures.efc_drift_percent_per_day);
  EXPECT_FALSE(s.figures.oscillator_ageing_ratio_per_day) << "no scale, no fractional frequency";
}

// Seeded with the control recorded before, a watch carries on as the watch that saw it all:
// the same analysis at the next hour, and the readings of holdover and recovery left out by the
// store's read are left out here too.
TEST(OscillatorWatch, SeededWithTheRecordItCarriesOnAsIfItHadSeenIt) {
  const auto efc = [](double t) {
    return 20 - 0.04 * t / kDay + 0.1 * std::sin(2 * M_PI * t / kDay);
  };
  OscillatorWatch whole({});
  OscillatorWatch restarted({});
  const double restart = 4 * kDay + 1800;  // in the middle of an hour
  for (double t = 0; t < restart; t += 60) {
    Snapshot s = Locked(t, efc(t));
    whole.Observe(s);
    restarted.Seed(static_cast<double>(s.utc_ms) / 1e3, efc(t));
  }
  restarted.SeedDone();
  Snapshot a, b;
  for (double t = restart; t < restart + 2 * 3600; t += 60) {
    a = Locked(t, efc(t));
    b = Locked(t, efc(t));
    whole.Observe(a);
    restarted.Observe(b);
  }
  ASSERT_TRUE(a.figures.efc_drift_percent_per_day && b.figures.efc_drift_percent_per_day);
  EXPECT_EQ(*b.figures.efc_drift_percent_per_day, *a.figures.efc_drift_percent_per_day);
  EXPECT_EQ(b.figures.efc_rail_forecast_time_s, a.figures.efc_rail_forecast_time_s);
}

}  // namespace
}  // namespace velk::recorder
