// Every failure ends through the one report, on the simulated machine.
#include "tests/program/program_test_support.h"

#include "failure/report.h"

namespace velk::testing {
namespace {

// One way to fail: arrange spoils the simulated machine before the run, and the error and location
// are what the final report must name.
struct FailureCase {
  const char* name;
  std::function<void(sim::SimMachine&)> arrange;
  ErrorNumber error;
  FailureLocation location;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

// Joins the fixture that owns the machine and the program with the parameter, so each case starts
// on a machine of its own.
class FailureTest : public ProgramRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReportsOnRedirectedOutputAndEndsWithStatusOne) {
  const FailureCase& c = GetParam();
  machine.output.SetConsole(false);
  c.arrange(machine);
  // Comes later than the events that the cases schedule, the last of which is a key at 5 seconds,
  // so it does not cut in before the failure.
  machine.keyboard.TypeEscape(20 * kSecond);
  EXPECT_EQ(Run(), 1);
  const std::string report = ReportText(c.error, c.location);
  const std::string& out = machine.output.Bytes();
  // Must be an ASSERT: with a shorter output the subtraction below would wrap around and substr
  // would throw.
  ASSERT_GE(out.size(), report.size());
  // Compares the tail alone, since the program may have written other text before it failed.
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
  EXPECT_EQ(out.find("Hit any key"), std::string::npos);  // no prompt when redirected
  // These hold for early failures too, where the port was not yet opened: whatever the step, no
  // file or line stays open and the hooks are given back once.
  EXPECT_EQ(machine.files.OpenHandles(), 0);
  EXPECT_FALSE(machine.Line().IsOpen());
  EXPECT_EQ(machine.host.HooksGivenBack(), 1);
  EXPECT_TRUE(program->ending());
}

// Writes a settings file of five items in which a case varies those it is about; the fourth is
// fixed at "0".
void Settings(sim::SimMachine& m, const char* port, const char* baud, const char* seconds,
              const char* model = "GPS") {
  m.PutSettings(port, baud, seconds, "0", model);
}

// Some cases differ in one detail on purpose. FourItems leaves out the fifth line, so reading the
// model meets the end of the file. Speed 38400 with port 2 must fail at the look-up and with port
// 1 at the speed, which fixes the order of those two checks. 1E39 is above the largest
// single-precision number, about 3.4E38, and 86401 is one second more than a day.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, FailureTest,
    ::testing::Values(
        FailureCase{"NoSettingsFile", [](sim::SimMachine& m) { m.files.RemoveFile("VELK.SET"); },
                    kFileNotFound, location::kOpenSettings},
        FailureCase{
            "SettingsLocked",
            [](sim::SimMachine& m) { m.files.FailOpen("VELK.SET", FileCondition::kLocked); },
            kPermissionDenied, location::kOpenSettings},
        FailureCase{
            "FourItems",
            [](sim::SimMachine& m) { m.files.PutFile("VELK.SET", "1\r\n9600\r\n3\r\n0\r\n"); },
            kInputPastEndOfFile, location::kReadModelText},
        FailureCase{"TypeMismatch", [](sim::SimMachine& m) { Settings(m, "1", "9600", "7.5%"); },
                    kTypeMismatch, location::kReadUpdateSeconds},
        FailureCase{"NumberTooLarge", [](sim::SimMachine& m) { Settings(m, "1", "9600", "1E39"); },
                    kOverflow, location::kReadUpdateSeconds},
        FailureCase{"PortThree", [](sim::SimMachine& m) { Settings(m, "3", "9600", "3"); },
                    kBadFileName, location::kOpenPortName},
        FailureCase{"BaudLetters", [](sim::SimMachine& m) { Settings(m, "1", "fast", "3"); },
                    kBadFileName, location::kOpenPortFields},
        FailureCase{"NoSuchPortIsLookedForBeforeTheSpeed",
                    [](sim::SimMachine& m) { Settings(m, "2", "38400", "3"); }, kDeviceUnavailable,
                    location::kOpenPortLookUp},
        FailureCase{"SpeedNotInTheTable",
                    [](sim::SimMachine& m) { Settings(m, "1", "38400", "3"); }, kBadFileName,
                    location::kOpenPortSpeed},
        FailureCase{"PortHeld",
                    [](sim::SimMachine& m) { m.Line().SetCondition(DeviceCondition::kDenied); },
                    kPermissionDenied, location::kOpenPortTake},
        FailureCase{"IntervalTooLong",
                    [](sim::SimMachine& m) { Settings(m, "1", "9600", "86401"); },
                    kIllegalFunctionCall, location::kArmPollTimer},
        FailureCase{"NoDisplayMode", [](sim::SimMachine& m) { m.display.SetHasMode(false); },
                    kIllegalFunctionCall, location::kSetScreenMode},
        FailureCase{"ReceiveOverflow",
                    [](sim::SimMachine& m) {
                      // The main loop is held in a redirected key read while the bytes come.
                      m.keyboard.SetConsole(false);
                      // The key that ends the read comes 4.8 seconds after the 600 bytes, so they
                      // pile up with nobody taking them.
                      m.keyboard.TypeText(5 * kSecond, "k");
                      m.Line().Deliver(200 * kMs, std::string(600, 'x'));
                    },
                    kCommunicationBufferOverflow, location::kReadPortByte},
        FailureCase{"LineError",
                    [](sim::SimMachine& m) {
                      m.Line().Deliver(200 * kMs, "\xff");  // a framing error comes with its byte
                      m.Line().LineErrorAt(200 * kMs);
                    },
                    kDeviceIoError, location::kReadPortByte},
        FailureCase{"HangUp",
                    [](sim::SimMachine& m) {
                      // The text has no carriage return and the line drops 100 ms later, so the
                      // failure strikes in the middle of a reply.
                      m.Line().Deliver(100 * kMs, "half a pa");
                      m.Line().HangUpAt(200 * kMs);
                    },
                    kDeviceIoError, location::kReadPortByte}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      // googletest builds the test's name from this, so case names must be unique and made of
      // letters, digits and underscores.
      return std::string(param_info.param.name);
    });

using ConsoleFailureTest = ProgramRun;

// Follows the console variant on both screens: the report and prompt on the program's screen
// first, then what remains on the normal screen after the key.
TEST_F(ConsoleFailureTest, ReportAndPromptStayOnTheProgramScreenUntilAKey) {
  machine.files.RemoveFile("VELK.SET");
  machine.keyboard.Type(0, KeyStroke{'x', 0x2D});  // typed before the failure: does not count
  machine.keyboard.TypeEscape(5 * kSecond);        // Escape answers the prompt like any key
  EXPECT_EQ(Run(), 1);
  const std::string line = ReportLine(kFileNotFound, location::kOpenSettings);
  // The banner left the cursor on row 11; the report's CR LF keeps that empty row above it.
  EXPECT_EQ(Row(11), "");
  EXPECT_EQ(Row(12), line);
  EXPECT_EQ(Row(13), "");
  // The report line ends on row 12 and the prompt starts with its own line break, which leaves row
  // 13 empty and puts the prompt on row 14.
  EXPECT_EQ(Row(14), "Hit any key to return to system");
  EXPECT_GE(machine.clock.NowNs(), 5 * kSecond);  // it waited for the key
  // Both keys are gone: the early one was thrown away, the Escape used up by the prompt.
  EXPECT_EQ(machine.keyboard.Waiting(), 0u);
  // Back on the normal screen, the report line stands once more.
  EXPECT_EQ(machine.display.Text(), line + "\r\n");
  // The program's screen is left once, not a second time by the later clean-up.
  EXPECT_EQ(machine.display.Leaves(), 1);
}

// The exact list of sent bytes is the proof here: a timer still running at the prompt would add
// another poll to it.
TEST_F(ConsoleFailureTest, FailureAfterThePortIsOpenClosesItBeforeThePromptAndPollsNoMore) {
  // A flood while the first poll holds the main loop overflows the ring.
  machine.Line().OnByteWritten([this](const sim::SentByte& sent) {
    // "*CLS\r" is five bytes, so the sixth is the colon that opens the first poll. The second
    // colon, in ":STAT?", is byte 11 and does not set off another flood.
    if (sent.byte == ':' && Sent().size() == 6) {
      machine.Line().Deliver(machine.clock.NowNs(), std::string(600, 'x'));
    }
  });
  bool open_at_prompt = true;
  // A late key keeps the prompt up for most of thirty simulated seconds, time in which further
  // polls would show.
  machine.keyboard.TypeEscape(30 * kSecond);
  Run();
  open_at_prompt = machine.Line().IsOpen();
  EXPECT_FALSE(open_at_prompt);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Sent(), "*CLS\r:SYST:STAT?\r");  // then thirty seconds at the prompt, and no poll
  EXPECT_EQ(Row(2), ReportLine(kCommunicationBufferOverflow, location::kReadPortByte));
}

// With no display mode to enter, report and prompt both go to the normal screen. Comparing the
// whole text also catches a second copy of the report, which the other path prints after leaving
// the program's screen.
TEST_F(ConsoleFailureTest, FailureBeforeTheScreenModeGoesToTheNormalScreenOnce) {
  machine.display.SetHasMode(false);
  // Answers the prompt; the failure itself needs no key.
  machine.keyboard.TypeEscape(1 * kSecond);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(machine.display.Text(), ReportText(kIllegalFunctionCall, location::kSetScreenMode) +
                                        "\r\nHit any key to return to system\r\n");
}

}  // namespace
}  // namespace velk::testing
