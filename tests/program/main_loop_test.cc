// The start-up order, the main loop and the ending, on the simulated machine.
#include "tests/program/program_test_support.h"

namespace velk::testing {
namespace {

using MainLoopTest = ProgramRun;

TEST_F(MainLoopTest, StartUpShowsBannerAndSettingsThenSendsClsAndEndsOnEscape) {
  machine.keyboard.TypeEscape(1 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(2), "Simple QEM VELK Status monitor for older computers");
  EXPECT_EQ(Row(9), "Press ESC to quit...");
  EXPECT_EQ(Row(12), "  Set for GPS at 9600 on COM1");
  EXPECT_EQ(Screen().At(2, 1).attribute, 1);
  EXPECT_EQ(Screen().Palette[0], (Colour{63, 63, 56}));
  EXPECT_EQ(Screen().Palette[15], (Colour{32, 32, 0}));
  EXPECT_EQ(Sent(), "*CLS\r");  // Escape itself never goes to the receiver
  const sim::SimSerialLine& line = machine.Line();
  EXPECT_EQ(line.Speed(), 9600u);
  EXPECT_TRUE(line.WasGivenBack());
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(machine.files.OpenHandles(), 0);
  EXPECT_EQ(machine.display.Leaves(), 1);
  EXPECT_EQ(machine.host.HooksGivenBack(), 1);
  EXPECT_FALSE(machine.host.RanDry());
}

TEST_F(MainLoopTest, ReceivedBytesAreShownExceptLineFeed) {
  machine.Line().Deliver(100 * kMs, std::string("AB\r\nC\x1b[2J\x07", 10));
  machine.keyboard.TypeEscape(1 * kSecond);
  Run();
  // After the settings line the cursor stood at row 14.
  EXPECT_EQ(Row(14), "AB");
  EXPECT_EQ(Row(15), "C\x1b[2J");  // ESC is drawn as its glyph; nothing is acted on
  EXPECT_EQ(Row(16), "");
  EXPECT_EQ(machine.display.Beeps(), 1);
}

TEST_F(MainLoopTest, KeysGoToTheLineByteForByte) {
  machine.keyboard.Type(200 * kMs, KeyStroke{'a', 0x1E});
  machine.keyboard.Type(210 * kMs, KeyStroke{0, 0x48});  // Up: two bytes
  machine.keyboard.Type(220 * kMs, KeyStroke{3, 0x2E});  // Ctrl-C: forwarded, no stop
  machine.keyboard.Type(230 * kMs, KeyStroke{0, 0x8D});  // Ctrl-Up: swallowed
  machine.keyboard.Type(240 * kMs, KeyStroke{13, 0x1C});
  machine.keyboard.TypeEscape(500 * kMs);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Sent(), std::string("*CLS\ra\0\x48\x03\r", 10));
}

TEST_F(MainLoopTest, ReceivedBytesGoBeforeKeys) {
  // A key typed while the receiver keeps sending waits until the buffer is empty at a test.
  machine.Line().Deliver(100 * kMs, "0123456789");
  machine.keyboard.Type(100 * kMs, KeyStroke{'k', 0x25});
  machine.keyboard.TypeEscape(400 * kMs);
  Run();
  EXPECT_EQ(Row(14), "0123456789");
  EXPECT_EQ(Sent(), "*CLS\rk");
}

TEST_F(MainLoopTest, RedirectedInputIsSentAndItsEndEndsTheProgram) {
  machine.keyboard.SetConsole(false);
  machine.keyboard.TypeText(500 * kMs, "ab\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Sent(), "*CLS\rab\r");
  EXPECT_TRUE(machine.Line().WasGivenBack());
  EXPECT_FALSE(machine.host.RanDry());
}

TEST_F(MainLoopTest, AnEndRequestEndsAsEscapeDoes) {
  machine.host.RequestEndAt(2 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(machine.display.Leaves(), 1);
  EXPECT_EQ(machine.display.Text(), "");  // no report
  EXPECT_TRUE(machine.Line().WasGivenBack());
}

TEST_F(MainLoopTest, QuietLineWaitsInsteadOfSpinning) {
  machine.keyboard.TypeEscape(10 * kSecond);
  Run();
  // Three polls in ten seconds, and a handful of waits for each: never a pass per microsecond.
  EXPECT_LT(machine.host.Waits(), 200);
}

}  // namespace
}  // namespace velk::testing
