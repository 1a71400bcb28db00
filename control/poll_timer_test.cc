#include "control/poll_timer.h"

#include <gtest/gtest.h>

#include <random>

#include "failure/failure.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_host.h"

namespace velk {
namespace {

struct CountingHandler : PollHandler {
  int polls = 0;
  std::function<void()> during;  // what happens while a poll runs
  void PollStatus() override {
    ++polls;
    if (during) during();
  }
};

class PollTimerTest : public ::testing::Test {
 protected:
  sim::SimClock clock;
  sim::SimHost host{clock};
  PollTimer timer{host};
  CountingHandler handler;

  void Check(bool ending = false) { timer.PollCheck(ending); }
  void Ticks(std::uint64_t n) { clock.AdvanceTicks(n); }
};

TEST_F(PollTimerTest, ArmTurnsSecondsIntoTicks) {
  struct Case {
    float update_seconds;
    std::int32_t seconds;
    std::uint32_t ticks;
  };
  for (const Case& c :
       {Case{1, 1, 18}, Case{3, 3, 55}, Case{4, 4, 73}, Case{5, 5, 91}, Case{10, 10, 182},
        Case{60, 60, 1092}, Case{3600, 3600, 65520}, Case{86400, 86400, 1572480}, Case{3.5f, 4, 73},
        Case{4.5f, 4, 73}, Case{5.5f, 6, 109}, Case{86400.5f, 86400, 1572480}}) {
    PollTimer t{host};
    t.ArmPollTimer(c.update_seconds, handler);
    EXPECT_EQ(t.Seconds(), c.seconds) << c.update_seconds;
    EXPECT_EQ(t.Ticks(), c.ticks) << c.update_seconds;
    EXPECT_EQ(t.State(), PollState::Off);
  }
}

TEST_F(PollTimerTest, ArmRefusesIntervalsItCannotTake) {
  struct Case {
    float update_seconds;
    ErrorNumber error;
  };
  for (const Case& c : {Case{86401, kIllegalFunctionCall}, Case{0.4f, kIllegalFunctionCall},
                        Case{-3, kIllegalFunctionCall}, Case{3e9f, kOverflow},
                        Case{-3e9f, kOverflow}, Case{1e30f, kOverflow}}) {
    PollTimer t{host};
    try {
      t.ArmPollTimer(c.update_seconds, handler);
      ADD_FAILURE() << c.update_seconds << " was armed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, c.error) << c.update_seconds;
      EXPECT_EQ(failure.location, location::kArmPollTimer);
    }
  }
}

TEST_F(PollTimerTest, FirstExpiryComesPollTicksAfterStart) {
  clock.AdvanceNs(12'345'678);  // start in the middle of a tick: its end is the first tick
  timer.ArmPollTimer(3, handler);
  timer.StartPollTimer();
  Ticks(54);
  Check();
  EXPECT_EQ(handler.polls, 0);
  Ticks(1);
  Check();
  EXPECT_EQ(handler.polls, 1);
  Ticks(54);
  Check();
  EXPECT_EQ(handler.polls, 1);
  Ticks(1);
  Check();
  EXPECT_EQ(handler.polls, 2);
}

TEST_F(PollTimerTest, ExpiriesDuringALongPollGiveExactlyOneMore) {
  timer.ArmPollTimer(3, handler);
  timer.StartPollTimer();
  handler.during = [&] {
    if (handler.polls == 1) {
      Ticks(3 * 55 + 10);  // three expiries while the first poll runs
      Check();             // checks inside the poll only note them
    }
  };
  Ticks(55);
  Check();
  EXPECT_EQ(handler.polls, 1);
  EXPECT_TRUE(timer.IsPending());
  Check();  // the one waiting poll runs at the next check after the first returned
  EXPECT_EQ(handler.polls, 2);
  Check();
  EXPECT_EQ(handler.polls, 2);
  Ticks(44);  // the next expiry keeps to the 55-tick steps
  Check();
  EXPECT_EQ(handler.polls, 2);
  Ticks(1);
  Check();
  EXPECT_EQ(handler.polls, 3);
}

TEST_F(PollTimerTest, HeldTimerKeepsCountingAndThePollWaitsForRelease) {
  timer.ArmPollTimer(3, handler);
  timer.StartPollTimer();
  timer.HoldPollTimer();
  Ticks(55);
  Check();
  EXPECT_EQ(handler.polls, 0);
  EXPECT_TRUE(timer.IsPending());
  timer.ReleasePollTimer();
  Check();
  EXPECT_EQ(handler.polls, 1);
  EXPECT_EQ(timer.State(), PollState::On);
}

TEST_F(PollTimerTest, NoPollStartsOnceEnding) {
  timer.ArmPollTimer(3, handler);
  timer.StartPollTimer();
  Ticks(55);
  Check(/*ending=*/true);
  Ticks(55);
  Check(/*ending=*/true);
  EXPECT_EQ(handler.polls, 0);
}

TEST_F(PollTimerTest, OffTimerCountsNothing) {
  timer.ArmPollTimer(3, handler);
  Ticks(500);
  Check();
  EXPECT_FALSE(timer.IsPending());
  EXPECT_FALSE(timer.NextExpiryNs());
  timer.StartPollTimer();  // the ticks before the start do not count
  Ticks(54);
  Check();
  EXPECT_EQ(handler.polls, 0);
}

TEST_F(PollTimerTest, CatchingUpEqualsOneTickAtATime) {
  // The lazy count must leave the timer exactly where OnTick at every tick would have: the
  // stepped timer runs on a clock that never moves, so it sees only its OnTick calls.
  std::mt19937 random(7);
  sim::SimClock still;
  sim::SimHost still_host{still};
  PollTimer stepped{still_host};
  CountingHandler other;
  timer.ArmPollTimer(3, handler);
  stepped.ArmPollTimer(3, other);
  timer.StartPollTimer();
  stepped.StartPollTimer();
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t gap = random() % 200;
    bool stepped_expired = false;
    for (std::uint64_t i = 0; i < gap; ++i) {
      stepped.OnTick();
      stepped_expired = stepped_expired || stepped.Remaining() == stepped.Ticks();
    }
    Ticks(gap);
    const bool was_pending = timer.IsPending();
    timer.PollCheck(true);
    ASSERT_EQ(timer.Remaining(), stepped.Remaining()) << "round " << round;
    if (stepped_expired && !was_pending) {
      ASSERT_TRUE(timer.IsPending()) << "round " << round;
    }
  }
}

TEST_F(PollTimerTest, NextExpiryIsWhereTheIdleWaitMustEnd) {
  timer.ArmPollTimer(3, handler);
  timer.StartPollTimer();
  ASSERT_TRUE(timer.NextExpiryNs());
  clock.AdvanceTo(*timer.NextExpiryNs() - 1);
  Check();
  EXPECT_EQ(handler.polls, 0);
  clock.AdvanceTo(*timer.NextExpiryNs());
  Check();
  EXPECT_EQ(handler.polls, 1);
}

}  // namespace
}  // namespace velk
