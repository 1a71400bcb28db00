#include "recorder/metrics_figures.h"

#include <gtest/gtest.h>

#include "web/exposition.h"

namespace velk {
namespace {

recorder::Snapshot Answering() {
  recorder::Snapshot s;
  s.utc_ms = 1798412345250;
  s.line_up = true;
  s.identity = status::Identity{"HEWLETT-PACKARD", "Z3801A", "3542A01234", "Rev 1.0"};
  s.state = recorder::ReceiverState::kHoldover;
  s.outputs_valid = false;
  s.tfom = 9;
  s.ffom = 2;
  s.ti_seconds = -1.5e-8;
  s.efc_percent = -12.5;
  s.in_holdover = true;
  s.holdover_duration_seconds = 14;
  s.predicted_uncertainty_seconds = 55.8e-6;
  s.satellites_tracked = 0;
  s.satellites_visible = 3;
  s.alarm_lamp = true;
  s.health = {{"Self Test", true}, {"GPS Rcv", false}};
  s.receiver_time = status::CivilDateTime{};
  s.date_corrections = 1;
  return s;
}

TEST(FiguresOf, TheSnapshotsFiguresInBaseUnits) {
  const recorder::Snapshot s = Answering();
  const web::ReceiverFigures f = FiguresOf(&s, s.utc_ms);
  EXPECT_TRUE(f.up);
  EXPECT_EQ(f.model, "Z3801A");
  EXPECT_EQ(f.serial, "3542A01234");
  EXPECT_EQ(f.firmware, "Rev 1.0");
  EXPECT_EQ(f.sync_state, "holdover");
  EXPECT_EQ(f.outputs_valid, false);
  EXPECT_EQ(f.tfom, 9);
  EXPECT_EQ(f.ffom, 2);
  EXPECT_EQ(f.pps_time_interval_s, -1.5e-8);
  EXPECT_EQ(f.efc_ratio, -0.125);
  EXPECT_EQ(f.holdover, true);
  EXPECT_EQ(f.holdover_duration_s, 14);
  EXPECT_EQ(f.holdover_uncertainty_predicted_s, 55.8e-6);
  EXPECT_EQ(f.satellites_tracked, 0);
  EXPECT_EQ(f.satellites_visible, 3);
  EXPECT_EQ(f.alarm, true);
  EXPECT_EQ(f.date_corrected, true);
  EXPECT_EQ(f.last_reply_unix_s, 1798412345.25);
  ASSERT_EQ(f.health.size(), 2u);
  EXPECT_EQ(f.health[0].item, "self_test");
  EXPECT_TRUE(f.health[0].ok);
  EXPECT_EQ(f.health[1].item, "gps_rcv");
  EXPECT_FALSE(f.health[1].ok);
}

TEST(FiguresOf, StatesAndAbsentFigures) {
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
    const web::ReceiverFigures f = FiguresOf(&s, std::nullopt);
    EXPECT_EQ(f.sync_state, c.label);
    // Nothing read: nothing shown, not zeros.
    EXPECT_FALSE(f.tfom || f.ffom || f.pps_time_interval_s || f.efc_ratio || f.holdover ||
                 f.satellites_tracked || f.date_corrected || f.last_reply_unix_s || f.model);
  }
}

// A silent receiver or a lost line: down, with only its identity and the time of its last reply.
TEST(FiguresOf, SilentOrLineLostShowsNoOldFigures) {
  for (int which = 0; which < 3; ++which) {
    recorder::Snapshot s = Answering();
    if (which == 0) s.silent = true;
    if (which == 1) s.line_up = false;
    const recorder::Snapshot* given = which == 2 ? nullptr : &s;
    const web::ReceiverFigures f = FiguresOf(given, 1798412300000);
    EXPECT_FALSE(f.up) << which;
    EXPECT_EQ(f.model.has_value(), which != 2) << which;
    EXPECT_EQ(f.last_reply_unix_s, 1798412300.0) << which;
    EXPECT_FALSE(f.sync_state || f.tfom || f.holdover || !f.health.empty()) << which;
  }
}

TEST(SnapshotMetrics, RemembersTheLastReplyAcrossASilence) {
  recorder::SnapshotHolder holder;
  SnapshotMetrics metrics(holder);
  EXPECT_FALSE(metrics.Latest().up);
  EXPECT_FALSE(metrics.Latest().last_reply_unix_s);
  holder.Publish(std::make_shared<recorder::Snapshot>(Answering()));
  EXPECT_EQ(metrics.Latest().last_reply_unix_s, 1798412345.25);
  recorder::Snapshot silent = Answering();
  silent.utc_ms += 60000;
  silent.silent = true;
  holder.Publish(std::make_shared<recorder::Snapshot>(silent));
  const web::ReceiverFigures f = metrics.Latest();
  EXPECT_FALSE(f.up);
  EXPECT_EQ(f.last_reply_unix_s, 1798412345.25);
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
