// The status poll and the event model, whole-program, on the simulated clock.
#include "tests/program/program_test_support.h"

namespace velk::testing {
namespace {

using StatusPollTest = ProgramRun;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(StatusPollTest, PollsEveryIntervalWithThePacedQuery) {
  machine.keyboard.TypeEscape(NsOfTick(3 * 55 + 20));
  Run();
  EXPECT_EQ(Sent(), "*CLS\r:SYST:STAT?\r:SYST:STAT?\r:SYST:STAT?\r");
  // The query starts at each expiry, 55 ticks apart, counted from the start of the timer.
  const std::vector<std::uint64_t> starts = TicksOf(':');
  ASSERT_EQ(starts.size(), 6u);  // two colons per query
  EXPECT_EQ(starts[0], 55u);
  EXPECT_EQ(starts[2], 110u);
  EXPECT_EQ(starts[4], 165u);
  // Each character is followed by at least two character times before the next one.
  const auto& sent = machine.Line().Sent();
  for (std::size_t i = 6; i + 1 < 17; ++i) {
    EXPECT_GE(sent[i + 1].ns - sent[i].ns, MinimumPauseNs(9600)) << i;
  }
}

TEST_F(StatusPollTest, FirstPollClearsTheScreenAndLaterPollsOverwrite) {
  machine.Line().Deliver(NsOfTick(58), "PAGE ONE\rsecond line\r");
  machine.Line().Deliver(NsOfTick(113), "NEW\r");
  machine.keyboard.TypeEscape(NsOfTick(130));
  Run();
  EXPECT_EQ(Row(1), "NEWE ONE");  // written over the last page, nothing erased
  EXPECT_EQ(Row(2), "second line");
  EXPECT_EQ(Row(12), "");  // the banner and settings line went with the first poll
}

TEST_F(StatusPollTest, ExpiryDuringTheStartUpSendStartsTheFirstPollBeforeTheMainLoop) {
  machine.Line().OnByteWritten([this](const sim::SentByte& sent) {
    if (sent.byte == 'C' && Sent() == "*C") {
      machine.clock.AdvanceTicks(60);
      machine.Line().Deliver(machine.clock.NowNs(), "Z");
    }
  });
  machine.keyboard.TypeEscape(NsOfTick(100));
  Run();
  EXPECT_EQ(Sent().substr(0, 17), "*CLS\r:SYST:STAT?\r");
  // The byte that waited was drawn by the main loop after the poll had cleared the screen.
  EXPECT_EQ(Screen().At(1, 1).character, 'Z');
  EXPECT_EQ(Row(12), "");
}

TEST_F(StatusPollTest, ExpiriesDuringALongPollLeaveExactlyOneWaiting) {
  bool stretched = false;
  machine.Line().OnByteWritten([&](const sim::SentByte& sent) {
    if (!stretched && sent.byte == '?') {
      stretched = true;
      machine.clock.AdvanceTicks(3 * 55);  // the first poll takes three intervals
    }
  });
  machine.keyboard.TypeEscape(NsOfTick(55 + 4 * 55 + 10));
  Run();
  // The first poll, exactly one more right after it, then the regular one at tick 275.
  EXPECT_EQ(Count(Sent(), ":SYST:STAT?\r"), 3u);
  const std::vector<std::uint64_t> queries = TicksOf(':');
  ASSERT_EQ(queries.size(), 6u);
  EXPECT_GE(queries[2], 55u + 3 * 55);  // the waiting one, as soon as the first returned
  EXPECT_LT(queries[2], 55u + 3 * 55 + 2);
  EXPECT_EQ(queries[4], 55u + 4 * 55);  // expiries kept their 55-tick steps
}

TEST_F(StatusPollTest, ReplyDuringThePollIsShownFromTheTopLeftAfterIt) {
  machine.Line().OnByteWritten([this](const sim::SentByte& sent) {
    if (sent.byte == 'Y') machine.Line().Deliver(machine.clock.NowNs(), "REPLY");
  });
  machine.keyboard.TypeEscape(NsOfTick(80));
  Run();
  EXPECT_EQ(Row(1), "REPLY");
}

TEST_F(StatusPollTest, EscapeTypedDuringAPollEndsAfterThePollAndTheDrain) {
  machine.Line().OnByteWritten([this](const sim::SentByte& sent) {
    if (sent.byte == 'S' && Sent().size() > 8 && Sent().size() < 10) {
      machine.keyboard.TypeEscape(machine.clock.NowNs());
      machine.Line().Deliver(machine.clock.NowNs(), "LAST");
    }
  });
  machine.keyboard.TypeEscape(NsOfTick(500));  // never reached
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Sent(), "*CLS\r:SYST:STAT?\r");  // the query went out whole
  EXPECT_EQ(Row(1), "LAST");
}

TEST_F(StatusPollTest, ModelZ3815AKeepsAtLeastFiveSeconds) {
  machine.PutSettings("1", "9600", "3", "0", "Z3815A");
  machine.keyboard.TypeEscape(NsOfTick(91 + 5));
  Run();
  EXPECT_EQ(TicksOf(':').front(), 91u);
}

}  // namespace
}  // namespace velk::testing
