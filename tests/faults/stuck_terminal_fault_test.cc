// A terminal that takes no more output (a frozen window, a reader that has stopped): the
// monitor blocks while drawing. A first SIGTERM cannot end it as on Escape, since the ending
// draws too; a second one is the way out of whatever holds the program up, and it must work
// even here: the program ends at once, with the terminal's settings given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::TempDirectory;
using harness::TerminalSettings;

std::string WaitChannel(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  std::getline(file, channel);
  return channel;
}

// Whether `signal` waits to be delivered to the process: two of a kind sent while the first
// still waits are one.
bool Pending(pid_t pid, int signal) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if ((mask >> (signal - 1)) & 1) return true;
    }
  }
  return false;
}

// Whether the process sleeps in a write to a terminal that has no room.
bool BlockedWriting(pid_t pid) {
  const std::string channel = WaitChannel(pid);
  return channel == "wait_woken" || channel == "n_tty_write";
}

TEST(StuckTerminal, ASecondSignalEndsTheProgramAndGivesTheTerminalBack) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("19200", "600"));
  SerialStandIn line(directory.Path());
  // The user's terminal, whose output the test never reads.
  harness::PseudoTerminal terminal = harness::OpenPseudoTerminal(30, 80);
  const TerminalSettings before = harness::ReadTerminalSettings(terminal.slave.Get());
  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.controlling_terminal = terminal.slave_path;
  options.stdin_fd = terminal.slave.Get();
  options.stdout_fd = terminal.slave.Get();
  options.stderr_fd = terminal.slave.Get();
  Process monitor(options);
  ASSERT_TRUE(line.WaitForReceived("*CLS\r"));

  // Lines for the monitor to draw, a few at a time as it takes them, until drawing them has
  // filled the terminal and the monitor waits for room there.
  UniqueFd device(open(line.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(device.Valid());
  const auto deadline = std::chrono::steady_clock::now() + kGenerousLimit;
  int sent = 0;
  while (!BlockedWriting(monitor.Pid()) && std::chrono::steady_clock::now() < deadline) {
    int unread = 0;
    if (ioctl(device.Get(), FIONREAD, &unread) == 0 && unread == 0) {
      line.Write("line " + std::to_string(++sent) + std::string(60, '=') + "\r\n");
    }
    std::this_thread::sleep_for(milliseconds{1});  // the next look
  }
  ASSERT_TRUE(BlockedWriting(monitor.Pid())) << "the monitor never waited on the terminal";

  monitor.Signal(SIGTERM);
  while (Pending(monitor.Pid(), SIGTERM)) std::this_thread::sleep_for(milliseconds{1});
  EXPECT_TRUE(monitor.Running()) << "the ending draws too: it waits for the terminal";
  monitor.Signal(SIGTERM);
  EXPECT_EQ(monitor.WaitForExit(), ExitStatus::Exited(0))
      << "waits in " << WaitChannel(monitor.Pid());
  EXPECT_EQ(harness::ReadTerminalSettings(terminal.slave.Get()), before);
}

}  // namespace
}  // namespace velk::faults
