#include "recorder/schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::recorder {
namespace {

constexpr std::uint64_t kS = 1'000'000'000;

struct PollStart {
  std::uint64_t at_s;  // when the recorder got round to it
  bool with_page;      // what the schedule said
  std::uint64_t next_poll_s;
};

TEST(Schedule, PollsKeepTheirGridAndThePageJoinsThePollAfterItsTime) {
  Schedule schedule(10 * kS, 60 * kS);
  schedule.Restart(100 * kS);
  const std::vector<PollStart> polls = {
      {100, true, 110},                      // the first poll, with the page
      {110, false, 120}, {121, false, 130},  // a second late: the grid stays
      {130, false, 140}, {140, false, 150},
      {150, false, 160}, {160, true, 170},  // a minute after the first page
      {178, false, 180},                    // late by most of an interval
      {195, false, 200},  // later than a whole interval: 190 is skipped, not caught up
      {200, false, 210}, {210, false, 220},
      {223, true, 230},  // the page's time (220) passed while waiting: it comes with this poll
      {230, false, 240},
  };
  for (const PollStart& poll : polls) {
    SCOPED_TRACE(poll.at_s);
    EXPECT_TRUE(schedule.PollDue(poll.at_s * kS));
    EXPECT_EQ(schedule.BeginPoll(poll.at_s * kS), poll.with_page);
    EXPECT_EQ(schedule.NextPollNs(), poll.next_poll_s * kS);
    EXPECT_FALSE(schedule.PollDue(poll.next_poll_s * kS - 1));
  }
}

TEST(Schedule, ARestartMakesAPollAndThePageDueAtOnce) {
  Schedule schedule(10 * kS, 60 * kS);
  schedule.Restart(0);
  schedule.BeginPoll(0);
  schedule.BeginPoll(10 * kS);
  schedule.Restart(15 * kS);  // the line came back
  EXPECT_TRUE(schedule.PollDue(15 * kS));
  EXPECT_TRUE(schedule.BeginPoll(15 * kS));
  EXPECT_EQ(schedule.NextPollNs(), 25 * kS);
  EXPECT_EQ(schedule.NextPageNs(), 75 * kS);
}

}  // namespace
}  // namespace velk::recorder
