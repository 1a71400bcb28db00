#include "recorder/health.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velk::recorder {
namespace {

struct StateCase {
  const char* name;
  std::optional<bool> hold_flag;  // :SYNC:HOLD:DUR?'s second field
  std::optional<bool> holdover_lamp;
  std::optional<status::SyncMode> page_mode;  // none: no page
  std::optional<int> ffom;
  std::optional<bool> gps_lock_lamp;
  ReceiverState expected;
  bool page_this_poll = false;  // read after the numbers, in the same poll
};

TEST(HealthModel, TheStateFromTheNumbersAndThePage) {
  using M = status::SyncMode;
  using S = ReceiverState;
  const std::vector<StateCase> cases = {
      {"holdover flag", true, {}, M::kLocked, 2, false, S::kHoldover},
      {"holdover lamp without the flag", {}, true, M::kLocked, {}, {}, S::kHoldover},
      {"the page's mode", false, false, M::kLocked, 0, true, S::kLocked},
      {"the page's power-up", false, false, M::kPowerUp, 3, false, S::kPowerUp},
      {"the page's recovery", false, false, M::kRecovery, 1, true, S::kRecovery},
      {"a page older than the holdover's end", false, false, M::kHoldover, 1, true, S::kRecovery},
      {"this poll's page: the holdover began after the numbers", false, false, M::kHoldover, 0,
       true, S::kHoldover, true},
      {"a holdover page, numbers unread", {}, {}, M::kHoldover, {}, {}, S::kHoldover},
      {"suspended", false, false, M::kSuspended, 1, true, S::kUnknown},
      {"no page, ffom 3", false, false, {}, 3, false, S::kPowerUp},
      {"no page, locked lamp and ffom 1", false, false, {}, 1, true, S::kLocked},
      {"no page, ffom 2 without holdover", false, false, {}, 2, true, S::kUnknown},
      {"nothing known", {}, {}, {}, {}, {}, S::kUnknown},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    PollReplies replies;
    ReceiverFigures& numbers = replies.figures;
    if (c.hold_flag) {
      numbers.holdover_duration_s = 14;
      numbers.holdover = *c.hold_flag;
    }
    numbers.holdover_lamp = c.holdover_lamp;
    numbers.ffom = c.ffom;
    numbers.gps_lock_lamp = c.gps_lock_lamp;
    status::StatusReport page;
    page.sync_mode = c.page_mode;
    EXPECT_EQ(DeriveState(replies, c.page_mode ? &page : nullptr, c.page_this_poll), c.expected);
  }
}

// Numbers saying not in holdover, a page saying holdover: recovery when the page is an earlier
// poll's, holdover when it is this poll's (asked after the numbers, so the newer word).
TEST(HealthModel, WhetherTheHoldoverPageIsThisPollsDecides) {
  PollReplies replies;
  replies.figures.holdover_duration_s = 0;
  replies.figures.holdover = false;
  PageFacts page{.utc_ms = 10};
  page.report.sync_mode = status::SyncMode::kHoldover;
  EXPECT_EQ(MakeSnapshot(replies, &page, 10, 20).state, ReceiverState::kHoldover);
  EXPECT_EQ(MakeSnapshot(replies, &page, 11, 21).state, ReceiverState::kRecovery);
}

TEST(HealthModel, OutputsComeFromThePagesSummaryElseTheTimeCode) {
  PollReplies replies;
  replies.time_code = status::TimeCode{.valid = true};
  Snapshot without_page = MakeSnapshot(replies, nullptr, 5, 6);
  EXPECT_EQ(without_page.figures.outputs_valid, true);

  const struct {
    const char* summary;
    std::optional<bool> valid;
  } summaries[] = {
      {"Outputs Valid", true},
      {"Outputs Valid/Reduced Accuracy", true},
      {"Outputs Invalid", false},
      {"Something else", true},  // not understood: the time code's word stands
  };
  for (const auto& s : summaries) {
    SCOPED_TRACE(s.summary);
    PageFacts page{.report = {.sync_summary = s.summary}};
    EXPECT_EQ(MakeSnapshot(replies, &page, 5, 6).figures.outputs_valid, s.valid);
  }
}

// Against the system clock when the page came: 1024 weeks on from 2007-05-18 12:00 is 12:00 on
// the first day of 2027, half a day past the clock.
TEST(HealthModel, ThePagesDateIsCheckedForTheRolloverAgainstTheClock) {
  const std::int64_t clock_ms =
      status::SecondsFromCivil({.year = 2027, .month = 1, .day = 1}) * 1000;
  status::StatusReport report;
  report.time = status::CivilDateTime{.year = 2007, .month = 5, .day = 18, .hour = 12};
  const PageFacts rolled = ReadPageFacts(report, clock_ms);
  ASSERT_TRUE(rolled.corrected_time);
  EXPECT_EQ(rolled.corrected_time,
            (status::CivilDateTime{.year = 2027, .month = 1, .day = 1, .hour = 12}));
  EXPECT_EQ(rolled.date_corrections, 1);
  // The same page a month earlier by the clock: the step would land a month ahead of it.
  EXPECT_EQ(ReadPageFacts(report, clock_ms - 31LL * 86400 * 1000).date_corrections, 0);
  report.time->year = 2027;
  const PageFacts right = ReadPageFacts(report, clock_ms);
  EXPECT_EQ(right.date_corrections, 0);
  EXPECT_EQ(right.corrected_time, report.time);
}

TEST(HealthModel, TheSnapshotTakesEveryNumberAndThePagesFigures) {
  PollReplies replies;
  ReceiverFigures& n = replies.figures;
  n.tfom = 3;
  n.ffom = 0;
  n.pps_ti_s = 7.5e-9;
  n.efc_percent = -26.0128;
  n.efc_dac = 400000;
  n.holdover_duration_s = 0;
  n.holdover = false;
  n.predicted_uncertainty_s = 5.58e-5;
  n.satellites_tracked = 6;
  n.alarm_lamp = false;
  n.gps_lock_lamp = true;
  n.holdover_lamp = false;
  n.gps_reference_valid = true;
  n.leap_seconds = 18;
  PageFacts page{.report = {.tracking_count = 6,
                            .not_tracking_count = 2,
                            .health_summary = "OK",
                            .health_ok = true,
                            .health = {{"OCXO", true}}},
                 .utc_ms = 4};
  page.report.sync_mode = status::SyncMode::kLocked;
  page.report.tracked = {{.prn = 17, .elevation = 45, .azimuth = 120, .signal = 48},
                         {.prn = 3, .elevation = 12, .azimuth = 300, .signal = 36}};
  page.report.not_tracked = {{.prn = 9, .elevation = 5, .azimuth = {}, .attempting = true},
                             {.prn = 22}};
  const Snapshot s = MakeSnapshot(replies, &page, 10, 20);
  EXPECT_EQ(s.utc_ms, 10);
  EXPECT_EQ(s.monotonic_ns, 20u);
  EXPECT_EQ(s.state, ReceiverState::kLocked);
  EXPECT_EQ(s.figures.tfom, 3);
  EXPECT_EQ(s.figures.pps_ti_s, 7.5e-9);
  EXPECT_EQ(s.figures.efc_dac, 400000);
  EXPECT_EQ(s.figures.holdover, false);
  EXPECT_EQ(s.figures.predicted_uncertainty_s, 5.58e-5);
  EXPECT_EQ(s.figures.satellites_tracked, 6);
  EXPECT_EQ(s.figures.satellites_visible, 8);
  EXPECT_EQ(s.figures.leap_seconds, 18);
  EXPECT_EQ(s.health_ok, true);
  EXPECT_EQ(s.health.size(), 1u);
  EXPECT_EQ(s.page_utc_ms, 4);
  EXPECT_FALSE(s.figures.present_uncertainty_s);
  // The page's satellites, tracked first; an unknown position stays absent, not 0.
  EXPECT_EQ(s.satellites, (std::vector<SatelliteRow>{
                              {.prn = 17,
                               .tracked = true,
                               .signal = 48,
                               .elevation_degrees = 45,
                               .azimuth_degrees = 120},
                              {.prn = 3,
                               .tracked = true,
                               .signal = 36,
                               .elevation_degrees = 12,
                               .azimuth_degrees = 300},
                              {.prn = 9, .elevation_degrees = 5},
                              {.prn = 22},
                          }));
  // Without a page, no satellites at all.
  EXPECT_TRUE(MakeSnapshot(replies, nullptr, 10, 20).satellites.empty());
  // The date's correction is a figure once the page gave a date.
  EXPECT_FALSE(s.figures.date_corrected);
  page.corrected_time = status::CivilDateTime{.year = 2027, .month = 5, .day = 18};
  page.date_corrections = 1;
  EXPECT_EQ(MakeSnapshot(replies, &page, 10, 20).figures.date_corrected, true);
  page.date_corrections = 0;
  EXPECT_EQ(MakeSnapshot(replies, &page, 10, 20).figures.date_corrected, false);
}

TEST(QueryReplies, EachNumericReplyIsReadOrRefused) {
  const struct {
    Query query;
    const char* reply;
    bool read;
  } cases[] = {
      {Query::kTfom, "+3", true},
      {Query::kTfom, "+12", false},
      {Query::kFfom, "+4", false},
      {Query::kTimeInterval, "+7.5E-009", true},
      {Query::kTimeInterval, "junk", false},
      {Query::kHoldDuration, "+14,+1", true},
      {Query::kSatellitesTracked, "+8", true},
      {Query::kAlarmLamp, "+2", false},
      {Query::kTimeCode, "\"T2202701010000003000000A\"", false},  // bad checksum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    PollReplies replies;
    EXPECT_EQ(ApplyReply(replies, c.query, c.reply).empty(), c.read);
  }
  PollReplies replies;
  ASSERT_EQ(ApplyReply(replies, Query::kHoldDuration, "+14,+1"), "");
  EXPECT_EQ(replies.figures.holdover_duration_s, 14);
  EXPECT_EQ(replies.figures.holdover, true);
  EXPECT_FALSE(replies.figures.last_holdover_duration_s);
  // Outside holdover the seconds are the last holdover's, never a holdover now.
  PollReplies after;
  ASSERT_EQ(ApplyReply(after, Query::kHoldDuration, "+6.00000E+002,0"), "");
  EXPECT_EQ(after.figures.holdover, false);
  EXPECT_FALSE(after.figures.holdover_duration_s);
  EXPECT_EQ(after.figures.last_holdover_duration_s, 600);
}

}  // namespace
}  // namespace velk::recorder
