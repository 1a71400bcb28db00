// How a failure ends the monitor: the one report line, into a redirected standard output or
// onto the program's own screen, the key prompt on a terminal and what does and does not answer
// it, the terminal and the line given back afterwards, the report left standing on the normal
// screen, and the failures that only a real run meets (the line hanging up, a terminal too
// small for the grid).
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <regex>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

using std::chrono::milliseconds;

// The report line without its line ends; the location's digits vary with the failing step.
std::regex ReportPattern(std::string_view message) {
  return std::regex(std::string(message) +
                    " in module DRAVOLIN at address [0-9A-F]{4}:[0-9A-F]{4}");
}

// The row on which the report line for `message` stands exactly, or 0.
int ReportRow(const VirtualTerminal& screen, std::string_view message) {
  const std::regex pattern = ReportPattern(message);
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (std::regex_match(Row(screen, row), pattern)) return row;
  }
  return 0;
}

// The report line, and two rows below it the prompt: the state in which the program waits.
auto ShowsReportAndPrompt(std::string message) {
  return [message = std::move(message)](const VirtualTerminal& screen) {
    const int row = ReportRow(screen, message);
    return row > 0 && row + 2 <= screen.Rows() && Row(screen, row + 1).empty() &&
           Row(screen, row + 2) == kHitAnyKey;
  };
}

// Long enough for a program that answered a key it should not have to be seen ending; not a
// limit that anything waits for: a run that goes on passes as soon as this is over.
constexpr milliseconds kStillWaiting{500};

// Answers the prompt as a user would: keys typed before it has finished its short pause are
// thrown away on purpose, and the pause is not seen from outside, so the key is pressed again
// until the program ends. The program's exit status, or nothing when it never ended.
std::optional<ExitStatus> AnswerPrompt(TerminalSession& session, std::string_view key) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    session.Send(key);
    if (auto status = session.WaitForExit(milliseconds{250})) return status;
  }
  return std::nullopt;
}

TEST(Failure, WithOutputToAFileTheReportIsWrittenThereAndTheRunEndsAtOnce) {
  const struct {
    std::string_view name;
    std::string script;  // $0 is the monitor
  } cases[] = {
      {"input from the terminal", "exec \"$0\" > out.txt"},
      {"input from /dev/null", "exec \"$0\" > out.txt < /dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;  // no VELK.SET
    TerminalSession session(ShellWithMonitor(directory, c.script));
    EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(1));
    // The banner's lines, as the screen's text, then the report; no prompt.
    const std::regex whole(
        "\r\nSimple QEM VELK Status monitor for older computers\r\n\r\n[^\r\n]+\r\n\r\n"
        "Edit VELK\\.SET for COM Port and Update Rate\r\n"
        "before starting program for the first time\\.\r\n\r\n"
        "Press ESC to quit\\.\\.\\.\r\n\r\n"
        "\r\nFile not found in module DRAVOLIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    const std::string written = ReadWholeFile(directory.PathOf("out.txt"));
    EXPECT_TRUE(std::regex_match(written, whole)) << written;
    EXPECT_EQ(session.Output().find("Hit any key"), std::string::npos) << session.Output();
    EXPECT_TRUE(TerminalGivenBack(session));
  }
}

TEST(Failure, OnTheTerminalThePromptWaitsForAKeyAndTheReportStaysOnTheNormalScreen) {
  TempDirectory directory;  // no VELK.SET
  TerminalSession session(MonitorIn(directory));
  ASSERT_TRUE(session.WaitFor(ShowsReportAndPrompt("File not found"))) << session.Screen().Text();
  // On the program's own screen, below the banner.
  EXPECT_TRUE(session.Screen().AlternateScreen());
  EXPECT_EQ(RowContaining(session.Screen(), "Simple QEM VELK Status monitor"), 2);
  EXPECT_FALSE(session.WaitForExit(kStillWaiting));

  EXPECT_EQ(AnswerPrompt(session, "\x1b"), ExitStatus::Exited(1));  // Escape, like any key
  EXPECT_TRUE(TerminalGivenBack(session));
  EXPECT_GT(ReportRow(session.Screen(), "File not found"), 0) << session.Screen().Text();
}

TEST(Failure, AKeyTypedBeforeTheFailureDoesNotAnswerThePrompt) {
  TempDirectory directory;  // no VELK.SET
  SessionOptions options = MonitorIn(directory);
  options.typed_ahead = "k";
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitFor(ShowsReportAndPrompt("File not found"))) << session.Screen().Text();
  EXPECT_FALSE(session.WaitForExit(kStillWaiting));
  EXPECT_EQ(AnswerPrompt(session, "x"), ExitStatus::Exited(1));
}

TEST(Failure, TheLineHangingUpIsADeviceErrorAndThePortIsClosedBeforeThePrompt) {
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  ASSERT_TRUE(HoldsDevice(run.session.Pid(), run.line.DevicePath()));
  run.line.HangUp();
  ASSERT_TRUE(run.session.WaitFor(ShowsReportAndPrompt("Device I/O error")))
      << run.session.Screen().Text();
  EXPECT_FALSE(HoldsDevice(run.session.Pid(), run.line.DevicePath()));
  EXPECT_EQ(AnswerPrompt(run.session, " "), ExitStatus::Exited(1));
  EXPECT_TRUE(TerminalGivenBack(run.session));
}

TEST(Failure, ATerminalSmallerThanTheGridIsAnIllegalFunctionCall) {
  const struct {
    int rows;
    int columns;
  } sizes[] = {{24, 80}, {30, 79}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.columns));
    MonitorRun run(SettingsFile(kNoPollSoon), size.rows, size.columns);
    ASSERT_TRUE(run.session.WaitFor(ShowsReportAndPrompt("Illegal function call")))
        << run.session.Screen().Text();
    // It never came as far as the line.
    EXPECT_EQ(run.line.Received(), "");
    EXPECT_EQ(AnswerPrompt(run.session, " "), ExitStatus::Exited(1));
    EXPECT_TRUE(TerminalGivenBack(run.session));
    EXPECT_GT(ReportRow(run.session.Screen(), "Illegal function call"), 0);
  }
}

TEST(Failure, ASignalAtThePromptEndsTheRunAsAFailure) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDirectory directory;  // no VELK.SET
    TerminalSession session(MonitorIn(directory));
    ASSERT_TRUE(session.WaitFor(ShowsReportAndPrompt("File not found"))) << session.Screen().Text();
    session.Signal(signal_number);
    EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(1));
    EXPECT_TRUE(TerminalGivenBack(session));
  }
}

}  // namespace
}  // namespace velk::e2e
