// The receiver's line goes away in the middle of a status page, by the simulator's planned
// hang-up or by the stand-in closing its side after half a page: "Device I/O error" is
// reported, the monitor sleeps at the prompt instead of spinning, the terminal is given back,
// and the exit status is 1 once the prompt is answered; with standard output redirected it
// ends at once, the report in the file.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::SessionOptions;
using harness::TempDirectory;
using harness::TerminalSession;
using harness::TerminalSettings;

const std::regex kDeviceIoReport(
    "Device I/O error in module DRAVOLIN at address [0-9A-F]{4}:[0-9A-F]{4}");

// A spinning process is runnable all the time; one asleep in poll() almost never.
constexpr double kMostBusy = 0.5;
constexpr milliseconds kBusyWindow{1000};

// Half of a status page of 23 lines of 79 characters: the line goes in the middle of it.
std::string HalfPage() {
  std::string half;
  for (int line = 1; line <= 11; ++line) {
    half += "line " + std::to_string(line) + std::string(73, '.') + "\r\n";
  }
  return half + "line 12 ....";
}

class LineGoesAway : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    directory_ = DirectoryWithSettings(SettingsFile("19200", "3"));
    if (std::string(GetParam()) == "simulator") {
      // The simulator hangs up in the middle of its first page.
      receiver_.emplace(directory_.Path(),
                        std::vector<std::string>{"--hangup-after-pages", "1", "--seed", "7"});
    } else {
      line_.emplace(directory_.Path());
    }
  }

  // For the stand-in: the first poll answered with half a page, then the cable pulled.
  void CutWhenPolled() {
    if (!line_) return;
    ASSERT_TRUE(line_->WaitForReceived(":SYST:STAT?\r"));
    line_->Write(HalfPage());
    line_->HangUp();
  }

  TempDirectory directory_;
  std::optional<Receiver> receiver_;
  std::optional<SerialStandIn> line_;
};

TEST_P(LineGoesAway, OnTheConsoleReportsSleepsAtThePromptAndGivesTheTerminalBack) {
  SessionOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory_.Path();
  TerminalSession session(options);
  CutWhenPolled();

  ASSERT_TRUE(session.WaitForText(kHitAnyKey)) << session.Screen().Text();
  EXPECT_TRUE(std::regex_search(session.Screen().Text(), kDeviceIoReport))
      << session.Screen().Text();
  const std::optional<double> busy = Busy(session.Pid(), kBusyWindow);
  ASSERT_TRUE(busy.has_value());
  EXPECT_LT(*busy, kMostBusy) << "the prompt spins";
  EXPECT_TRUE(session.Running());

  session.Send("x");
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(1));
  EXPECT_EQ(session.Settings(), session.SettingsBeforeStart());
  EXPECT_FALSE(session.Screen().AlternateScreen());
  EXPECT_TRUE(session.Screen().CursorVisible());
  // Back on the normal screen, the report is shown once more.
  EXPECT_TRUE(std::regex_search(session.Screen().Text(), kDeviceIoReport));
}

TEST_P(LineGoesAway, WithStandardOutputRedirectedEndsAtOnceWithTheReportInTheFile) {
  harness::PseudoTerminal terminal = harness::OpenPseudoTerminal(30, 80);
  const TerminalSettings before = harness::ReadTerminalSettings(terminal.slave.Get());
  const std::string output_path = directory_.PathOf("out.txt");
  UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(output.Valid());

  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory_.Path();
  options.controlling_terminal = terminal.slave_path;
  options.stdin_fd = terminal.slave.Get();
  options.stdout_fd = output.Get();
  Process monitor(options);
  CutWhenPolled();

  EXPECT_EQ(monitor.WaitForExit(), ExitStatus::Exited(1));
  const std::string written = ReadWholeFile(output_path);
  EXPECT_TRUE(std::regex_search(written, kDeviceIoReport)) << written;
  EXPECT_EQ(written.find(kHitAnyKey), std::string::npos);
  EXPECT_EQ(harness::ReadTerminalSettings(terminal.slave.Get()), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, LineGoesAway, testing::Values("simulator", "stand_in"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param);
                         });

}  // namespace
}  // namespace velk::faults
