// Started with standard input closed (velk <&-): there is no input at all, which is a
// redirected input at its end, so the program ends at once as on Escape. Above all, no
// descriptor the program opens for itself (its signal pipe, the settings file, the line) may
// take the closed stream's number and be read as the keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::TempDirectory;

TEST(ClosedStreams, AClosedStandardInputEndsTheProgramAsOnEscape) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("9600", "600"));
  SerialStandIn line(directory.Path());
  const harness::TerminalSettings line_before = line.LineSettings();
  const std::string output_path = directory.PathOf("out.txt");
  UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.stdin_fd = LaunchOptions::kClosed;
  options.stdout_fd = output.Get();
  Process monitor(options);

  EXPECT_EQ(monitor.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(line.Received(), "*CLS\r");
  EXPECT_EQ(line.LineSettings(), line_before);
  EXPECT_NE(ReadWholeFile(output_path).find("  Set for HP at 9600 on COM1"), std::string::npos);
}

}  // namespace
}  // namespace velk::faults
