// Standard output closed by its reader: the monitor's output is a pipe that the test closes
// after 100 bytes, its input the terminal. The next text it writes finds the pipe gone, and the
// program ends as on Escape: exit status 0, the terminal's settings given back, the line too.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::TempDirectory;
using harness::TerminalSettings;

TEST(ClosedOutput, EndsAsOnEscapeAndGivesBackTheTerminal) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("19200", "600"));
  SerialStandIn line(directory.Path());
  const TerminalSettings line_before = line.LineSettings();
  harness::PseudoTerminal terminal = harness::OpenPseudoTerminal(30, 80);
  const TerminalSettings terminal_before = harness::ReadTerminalSettings(terminal.slave.Get());
  Pipe output;

  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.controlling_terminal = terminal.slave_path;
  options.stdin_fd = terminal.slave.Get();
  options.stdout_fd = output.write.Get();
  Process monitor(options);
  output.write.Reset();

  std::string read;
  ASSERT_TRUE(ReadUntil(output.read.Get(), read,
                        [](const std::string& text) { return text.size() >= 100; }));
  output.read.Reset();
  ASSERT_TRUE(line.WaitForReceived("*CLS\r"));

  // Received text is written to standard output: the first write after the close ends it.
  std::optional<ExitStatus> status;
  const auto deadline = std::chrono::steady_clock::now() + kGenerousLimit;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    line.Write("text\r\n");
    status = monitor.WaitForExit(milliseconds{100});
  }
  EXPECT_EQ(status, ExitStatus::Exited(0));
  EXPECT_EQ(harness::ReadTerminalSettings(terminal.slave.Get()), terminal_before);
  EXPECT_EQ(line.LineSettings(), line_before);
}

}  // namespace
}  // namespace velk::faults
