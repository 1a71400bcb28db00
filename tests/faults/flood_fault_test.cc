// A flood on the line while the main loop is held: standard input is a pipe that stays open
// and silent, so the key read waits (and nothing received is shown) while far more than the
// 512-byte ring arrives. "Communication-buffer overflow" comes at the next read of the port,
// once a byte of input has come and the loop goes on, and before any flood byte is shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::TempDirectory;

TEST(Flood, WhileTheKeyReadWaitsOverflowsAtTheNextReadOnceInputComes) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("19200", "600"));
  SerialStandIn line(directory.Path());
  const harness::TerminalSettings line_before = line.LineSettings();
  Pipe input;
  const std::string output_path = directory.PathOf("out.txt");
  UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(output.Valid());

  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.stdin_fd = input.read.Get();
  options.stdout_fd = output.Get();
  Process monitor(options);
  input.read.Reset();

  // After the start-up command's CR nothing waits but the key read.
  ASSERT_TRUE(line.WaitForReceived("*CLS\r"));
  ASSERT_TRUE(WaitUntilAsleepInPoll(monitor.Pid()));

  // Four rings' worth, each byte a letter no other output of the monitor has.
  line.Write(std::string(4 * 512, '~'));
  ASSERT_TRUE(WaitUntilAsleepInPoll(monitor.Pid()));
  EXPECT_TRUE(monitor.Running());
  EXPECT_EQ(ReadWholeFile(output_path).find("overflow"), std::string::npos);

  ASSERT_EQ(write(input.write.Get(), "k", 1), 1);
  EXPECT_EQ(monitor.WaitForExit(), ExitStatus::Exited(1));
  const std::string written = ReadWholeFile(output_path);
  EXPECT_TRUE(std::regex_search(
      written, std::regex("Communication-buffer overflow in module DRAVOLIN at address "
                          "[0-9A-F]{4}:[0-9A-F]{4}")))
      << written;
  EXPECT_EQ(written.find('~'), std::string::npos) << "a flood byte was shown";
  // The key went out before the read that failed.
  EXPECT_TRUE(line.WaitForReceived("*CLS\rk"));
  EXPECT_EQ(line.LineSettings(), line_before);
}

}  // namespace
}  // namespace velk::faults
