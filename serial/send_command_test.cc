/*
 * Runs SendCommand through a real SerialPort on simulated devices sharing one clock, and checks
 * the bytes sent, their times and the number of poll checks. The fixture opens port 1 at 9600
 * first.
 */
#include "serial/send_command.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_serial.h"
#include "serial/serial_port.h"

namespace velk {
namespace {

struct CountingSteps : StepBoundary {
  int checks = 0;
  void PollCheck() override { ++checks; }
};

class SendCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial.Port(1).SetCondition(DeviceCondition::kTaken);
    port.OpenPort("1", "9600");
  }

  // Order matters: the clock comes before its users, and the port, whose destructor calls the
  // host, is destroyed first among these four.
  sim::SimClock clock;
  sim::SimHost host{clock};
  sim::SimSerialDevices serial{clock};
  SerialPort port{serial, host};
  CountingSteps steps;
};

TEST_F(SendCommandTest, CharactersThenCarriageReturnAndNothingElse) {
  struct Case {
    const char* command;
    const char* line;
  };
  for (const Case& c :
       {Case{"*CLS", "*CLS\r"}, Case{":SYST:STAT?", ":SYST:STAT?\r"}, Case{"", "\r"}}) {
    // The port stays open across the cases and Sent() keeps growing, so only the tail is compared.
    const std::size_t before = serial.Port(1).Sent().size();
    SendCommand(c.command, port, steps, host);
    EXPECT_EQ(serial.Port(1).SentText().substr(before), c.line);
  }
}

TEST_F(SendCommandTest, EveryCharacterIsFollowedByAFullPauseAndTheCarriageReturnByNone) {
  // Each character costs 10000 pause checks and 3 more; 4 lie outside the loop, 40016 in all.
  SendCommand("*CLS", port, steps, host);
  const auto& sent = serial.Port(1).Sent();
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_GE(sent[i + 1].ns - sent[i].ns, MinimumPauseNs(9600)) << "after byte " << i;
  }
  // The send returns as soon as the CR has been handed over.
  EXPECT_EQ(clock.NowNs(), sent.back().ns);
  // Four pauses of 10000 checked steps, plus the checks between the steps of the send.
  EXPECT_EQ(steps.checks, 4 * 10000 + 4 * 3 + 4);
}

TEST_F(SendCommandTest, EmptyCommandMakesNoPause) {
  SendCommand("", port, steps, host);
  EXPECT_EQ(clock.NowNs(), 0u);
  EXPECT_LT(steps.checks, 10000);
}

TEST(MinimumPauseTest, TwoCharacterTimesAtTheLineSpeed) {
  // 20 bits take 2083333.3 ns, and integer division drops the fraction.
  EXPECT_EQ(MinimumPauseNs(9600), 2083333u);
  EXPECT_EQ(MinimumPauseNs(19200), 1041666u);
  EXPECT_EQ(MinimumPauseNs(75), 266666666u);
}

}  // namespace
}  // namespace velk
