#include "programs/velkd/metrics_figures.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "web/exposition.h"
#include "web/receiver_metrics.h"

namespace velk {
namespace {

recorder::Snapshot Answering() {
  recorder::Snapshot s;
  s.utc_ms = 1798412345250;
  s.line_up = true;
  s.identity = status::Identity{"HEWLETT-PACKARD", "Z3801A", "3542A01234", "Rev 1.0"};
  s.state = recorder::ReceiverState::kHoldover;
  s.figures.outputs_valid = false;
  s.figures.tfom = 9;
  s.figures.ffom = 2;
  s.figures.pps_ti_s = -1.5e-8;
  s.figures.efc_percent = -12.5;
  s.figures.holdover = true;
  s.figures.holdover_duration_s = 14;
  s.figures.predicted_uncertainty_s = 55.8e-6;
  s.figures.satellites_tracked = 0;
  s.figures.satellites_visible = 3;
  s.figures.alarm_lamp = true;
  s.figures.date_corrected = true;
  s.health = {{"Self Test", true}, {"GPS Rcv", false}};
  s.receiver_time = status::CivilDateTime{};
  s.date_corrections = 1;
  s.satellites = {{.prn = 17, .tracked = true, .signal = 48, .elevation_degrees = 45},
                  {.prn = 3, .tracked = true, .signal = 0, .elevation_degrees = 2},
                  {.prn = 9, .tracked = false, .elevation_degrees = 5},
                  {.prn = 17, .tracked = true, .signal = 47}};  // a page that lists one twice
  s.last_reply_utc_ms = 1798412345250;
  s.counts = {.poll_errors = {{"timeout", 3}, {"garbled", 0}},
              .events = {{"sync-state", 2}, {"line", 0}},
              .line_reconnects = 1};
  return s;
}

// The value of a family of one sample without labels, as /metrics exposes it.
std::optional<double> Gauge(const web::ReceiverMetrics& m, std::string_view name) {
  for (const web::MetricFamily& family : web::ReceiverMetricFamilies(m)) {
    if (family.name == name && family.samples.size() == 1) return family.samples[0].value;
  }
  return std::nullopt;
}

TEST(MetricsOf, TheSnapshotsFiguresInBaseUnits) {
  const recorder::Snapshot s = Answering();
  const web::ReceiverMetrics f = MetricsOf(&s);
  EXPECT_TRUE(f.up);
  EXPECT_EQ(f.model, "Z3801A");
  EXPECT_EQ(f.serial, "3542A01234");
  EXPECT_EQ(f.firmware, "Rev 1.0");
  EXPECT_EQ(f.sync_state, "holdover");
  EXPECT_EQ(f.figures, s.figures);
  EXPECT_EQ(Gauge(f, "gpsdo_outputs_valid"), 0);
  EXPECT_EQ(Gauge(f, "gpsdo_tfom"), 9);
  EXPECT_EQ(Gauge(f, "gpsdo_ffom"), 2);
  EXPECT_EQ(Gauge(f, "gpsdo_pps_time_interval_seconds"), -1.5e-8);
  EXPECT_EQ(Gauge(f, "gpsdo_efc_ratio"), -0.125);
  EXPECT_EQ(Gauge(f, "gpsdo_holdover"), 1);
  EXPECT_EQ(Gauge(f, "gpsdo_holdover_duration_seconds"), 14);
  EXPECT_EQ(Gauge(f, "gpsdo_holdover_uncertainty_predicted_seconds"), 55.8e-6);
  EXPECT_EQ(Gauge(f, "gpsdo_satellites_tracked"), 0);
  EXPECT_EQ(Gauge(f, "gpsdo_satellites_visible"), 3);
  EXPECT_EQ(Gauge(f, "gpsdo_alarm"), 1);
  EXPECT_EQ(Gauge(f, "gpsdo_date_corrected"), 1);
  EXPECT_EQ(f.last_reply_unix_s, 1798412345.25);
  ASSERT_EQ(f.health.size(), 2u);
  EXPECT_EQ(f.health[0].item, "self_test");
  EXPECT_TRUE(f.health[0].ok);
  EXPECT_EQ(f.health[1].item, "gps_rcv");
  EXPECT_FALSE(f.health[1].ok);
  // The tracked satellites' signals, each PRN once; a satellite not tracked has none.
  ASSERT_EQ(f.satellite_signals.size(), 2u);
  EXPECT_EQ(f.satellite_signals[0].prn, 17);
  EXPECT_EQ(f.satellite_signals[0].level, 48);
  EXPECT_EQ(f.satellite_signals[1].prn, 3);
  EXPECT_EQ(f.satellite_signals[1].level, 0);
  EXPECT_EQ(f.poll_errors, (std::map<std::string, double>{{"timeout", 3}, {"garbled", 0}}));
  EXPECT_EQ(f.events, (std::map<std::string, double>{{"sync-state", 2}, {"line", 0}}));
  EXPECT_EQ(f.line_reconnects, 1);
}

// A poll between pages: the figures only a page gives are the last page poll's, every one of
// them, with that poll's time; a figure this poll read is its own.
TEST(MetricsOf, BetweenPagesThePageBorneFiguresAreTheLastPagesWithItsTime) {
  recorder::Snapshot s = Answering();
  s.page_figures.predicted_uncertainty_s = 40e-6;
  s.page_figures.satellites_visible = 7;  // older than the 3 this poll's snapshot has
  s.page_figures.leap_seconds = 18;
  s.page_figures.efc_dac = 123456;
  s.page_figures_utc_ms = 1798412300500;
  s.figures.predicted_uncertainty_s.reset();
  s.figures.date_corrected.reset();
  s.page_figures.date_corrected = false;
  const web::ReceiverMetrics f = MetricsOf(&s);
  EXPECT_EQ(Gauge(f, "gpsdo_holdover_uncertainty_predicted_seconds"), 40e-6);
  EXPECT_EQ(Gauge(f, "gpsdo_date_corrected"), 0);
  EXPECT_EQ(Gauge(f, "gpsdo_satellites_visible"), 3);
  EXPECT_EQ(Gauge(f, "gpsdo_last_page_timestamp_seconds"), 1798412300.5);
  // Every page-borne figure, those without a gauge too, and none of the others.
  ForEachFigure([&](const FigureRow& row, auto member) {
    if (row.source != FigureSource::kPage) {
      EXPECT_EQ(f.figures.*member, s.figures.*member) << row.name;
    } else {
      EXPECT_TRUE((f.figures.*member).has_value()) << row.name;
    }
  });
  // No page yet: no time of one.
  recorder::Snapshot first = Answering();
  EXPECT_EQ(Gauge(MetricsOf(&first), "gpsdo_last_page_timestamp_seconds"), std::nullopt);
}

TEST(MetricsOf, StatesAndAbsentFigures) {
  struct Case {
    recorder::ReceiverState state;
    std::optional<std::string> label;
  };
  for (const Case& c : {Case{recorder::ReceiverState::kLocked, "locked"},
                        Case{recorder::ReceiverState::kRecovery, "recovery"},
                        Case{recorder::ReceiverState::kHoldover, "holdover"},
                        Case{recorder::ReceiverState::kPowerUp, "power_up"},
                        Case{recorder::ReceiverState::kUnknown, std::nullopt}}) {
    recorder::Snapshot s;
    s.line_up = true;
    s.state = c.state;
    const web::ReceiverMetrics f = MetricsOf(&s);
    EXPECT_EQ(f.sync_state, c.label);
    // Nothing read: nothing shown, not zeros.
    EXPECT_EQ(f.figures, ReceiverFigures{});
    EXPECT_FALSE(f.last_reply_unix_s || f.model);
    EXPECT_TRUE(f.satellite_signals.empty());
  }
}

// A silent receiver or a lost line: down, with only its identity, the time of its last reply and
// velkd's counters (which is when they count).
TEST(MetricsOf, SilentOrLineLostShowsNoOldFigures) {
  for (const bool silent : {true, false}) {
    recorder::Snapshot s = Answering();
    s.silent = silent;
    s.line_up = silent;  // silent on an open line, or the line lost
    const web::ReceiverMetrics f = MetricsOf(&s);
    EXPECT_FALSE(f.up) << silent;
    EXPECT_EQ(f.model, "Z3801A") << silent;
    EXPECT_EQ(f.last_reply_unix_s, 1798412345.25) << silent;
    EXPECT_EQ(f.poll_errors.at("timeout"), 3) << silent;
    EXPECT_EQ(f.line_reconnects, 1) << silent;
    EXPECT_FALSE(f.sync_state || f.figures != ReceiverFigures{} || !f.health.empty() ||
                 !f.satellite_signals.empty())
        << silent;
  }
}

TEST(SnapshotMetrics, ReadsTheLatestPublishedSnapshot) {
  recorder::SnapshotHolder holder;
  const SnapshotMetrics metrics(holder, "lab");
  // Nothing published yet: down, and not even a counter (velkd has not begun counting); the
  // name is velkd's own, there from the start.
  const web::ReceiverMetrics before = metrics.Latest();
  EXPECT_FALSE(before.up);
  EXPECT_EQ(before.name, "lab");
  EXPECT_FALSE(before.last_reply_unix_s || before.line_reconnects || before.model);
  EXPECT_TRUE(before.poll_errors.empty() && before.events.empty());
  holder.Publish(std::make_shared<recorder::Snapshot>(Answering()));
  EXPECT_TRUE(metrics.Latest().up);
  recorder::Snapshot silent = Answering();
  silent.silent = true;
  silent.counts.poll_errors["timeout"] = 4;
  holder.Publish(std::make_shared<recorder::Snapshot>(silent));
  const web::ReceiverMetrics f = metrics.Latest();
  EXPECT_FALSE(f.up);
  EXPECT_EQ(f.name, "lab");
  EXPECT_EQ(f.poll_errors.at("timeout"), 4);
}

TEST(HealthLabel, SnakeCase) {
  for (const auto& [name, label] :
       std::initializer_list<std::pair<std::string, std::string>>{{"Self Test", "self_test"},
                                                                  {"Int Pwr", "int_pwr"},
                                                                  {"Oven Pwr", "oven_pwr"},
                                                                  {"OCXO", "ocxo"},
                                                                  {"GPS Rcv", "gps_rcv"},
                                                                  {" EFC: ", "efc"},
                                                                  {"", ""}}) {
    EXPECT_EQ(HealthLabel(name), label) << name;
  }
}

}  // namespace
}  // namespace velk
