// Shared fixtures of the end-to-end tests of the built monitor: where the programs are, the
// settings file, a monitor run on an 80 x 30 pseudo-terminal with the receiver played by hand on
// a stand-in line, the receiver simulator as a child process, and the checks that a run gave
// the terminal back as it found it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/harness.h"

namespace velk::e2e {

using harness::ExitStatus;
using harness::kGenerousLimit;
using harness::Rgb;
using harness::SerialStandIn;
using harness::SessionOptions;
using harness::TempDirectory;
using harness::TerminalSession;
using harness::TerminalSettings;
using harness::VirtualTerminal;

inline std::string MonitorPath() {
  return std::string(VELK_BINARY_DIR) + "/velk";
}
inline std::string ReceiverPath() {
  return std::string(VELK_BINARY_DIR) + "/velk-receiver";
}

// The colours of the monitor's screen after start-up: the pale background (63/63/56), the dark
// olive text (32/32/0) and the banner's blue (0/0/42), each scaled from 0-63 to 0-255.
inline constexpr Rgb kPale{255, 255, 227};
inline constexpr Rgb kOlive{130, 130, 0};
inline constexpr Rgb kBannerBlue{0, 0, 170};

inline constexpr int kRows = 30;
inline constexpr int kColumns = 80;

// The prompt that follows a failure report on a terminal.
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

// VELK.SET: port, speed, poll seconds, spare, model, each ended by CR LF.
inline std::string SettingsFile(std::string_view seconds, std::string_view model = "HP",
                                std::string_view speed = "9600") {
  std::string text;
  for (std::string_view item :
       {std::string_view("1"), speed, seconds, std::string_view("0"), model})
    text += std::string(item) + "\r\n";
  return text;
}

// A poll interval long enough that no poll comes during a test that does not wait for one, so
// that what the stand-in sends stays where it was drawn.
inline constexpr std::string_view kNoPollSoon = "600";

inline SessionOptions MonitorIn(const TempDirectory& directory, int rows = kRows,
                                int columns = kColumns) {
  SessionOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.rows = rows;
  options.columns = columns;
  return options;
}

// `script` run by /bin/sh in the directory, with $0 the monitor: for runs whose standard input
// or output is redirected.
inline SessionOptions ShellWithMonitor(const TempDirectory& directory, std::string script) {
  SessionOptions options = MonitorIn(directory);
  options.argv = {"/bin/sh", "-c", std::move(script), MonitorPath()};
  return options;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// One row of the screen without its trailing blanks.
inline std::string Row(const VirtualTerminal& screen, int row) {
  return harness::TrimRight(screen.RowText(row));
}

// The first row whose text contains `text`, or 0.
inline int RowContaining(const VirtualTerminal& screen, std::string_view text) {
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

inline auto RowIs(int row, std::string expected) {
  return [row, expected = std::move(expected)](const VirtualTerminal& screen) {
    return Row(screen, row) == expected;
  };
}

// Whether the process holds a descriptor on the device at `device_path`.
inline bool HoldsDevice(pid_t pid, const std::string& device_path) {
  struct stat device {};
  if (stat(device_path.c_str(), &device) != 0) return false;
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    struct stat held {};
    if (stat(entry.path().c_str(), &held) == 0 && S_ISCHR(held.st_mode) &&
        held.st_rdev == device.st_rdev) {
      return true;
    }
  }
  return false;
}

// After the end: the terminal's line settings as before the start, the normal screen back and
// the cursor shown.
inline testing::AssertionResult TerminalGivenBack(const TerminalSession& session) {
  const TerminalSettings now = session.Settings();
  if (!(now == session.SettingsBeforeStart())) {
    return testing::AssertionFailure() << "line settings " << now.Describe() << ", before "
                                       << session.SettingsBeforeStart().Describe();
  }
  if (session.Screen().AlternateScreen()) {
    return testing::AssertionFailure() << "the alternate screen is still selected";
  }
  if (!session.Screen().CursorVisible()) {
    return testing::AssertionFailure() << "the cursor is still hidden";
  }
  return testing::AssertionSuccess();
}

// A monitor on an 80 x 30 terminal in a directory of its own, with VELK.SET and the receiver's
// line as COM1, played by hand.
struct MonitorRun {
  explicit MonitorRun(std::string_view settings, int rows = kRows, int columns = kColumns)
      : directory(harness::DirectoryWithSettings(settings)),
        line(directory.Path()),
        line_before_start(line.LineSettings()),
        session(MonitorIn(directory, rows, columns)) {}

  // Start-up is over, and the main loop next, once the start-up command has gone out.
  bool WaitForStartUp() {
    if (!line.WaitForReceived("*CLS\r")) return false;
    line.ClearReceived();
    return true;
  }

  // Waits for the next status query on the line, and forgets what came before it.
  bool WaitForPoll() {
    if (!line.WaitForReceived(":SYST:STAT?\r")) return false;
    line.ClearReceived();
    return true;
  }

  TempDirectory directory;
  SerialStandIn line;
  // Read before the monitor starts: it sets the line as soon as it runs.
  TerminalSettings line_before_start;
  TerminalSession session;
};

// The receiver simulator as a child process, its line linked as COM1 in `directory`. Its own
// output goes to files there; it is stopped, if it still runs, when this goes.
class ReceiverProcess {
 public:
  ReceiverProcess(const TempDirectory& directory, std::vector<std::string> extra_arguments) {
    std::vector<std::string> arguments = {ReceiverPath(), "--link", directory.Path(),
                                          "--print-path"};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    const std::string errors = directory.PathOf("receiver.err");
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
      close(ready[0]);
      pid_ = -1;
      throw std::runtime_error("cannot run " + arguments[0] + ": " + std::strerror(spawned));
    }
    // It prints its line's path once the line and the link are ready.
    std::string printed;
    while (printed.find('\n') == std::string::npos &&
           harness::WaitReadable(ready[0], kGenerousLimit)) {
      char buffer[256];
      const ssize_t count = read(ready[0], buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      printed.append(buffer, static_cast<std::size_t>(count));
    }
    // Kept open to the end: what it prints later must not find the pipe gone.
    printed_.Reset();
    printed_ = harness::UniqueFd(ready[0]);
    if (printed.find('\n') == std::string::npos) {
      Stop();
      throw std::runtime_error("the receiver simulator did not get ready: " +
                               ReadWholeFile(errors));
    }
  }
  ~ReceiverProcess() { Stop(); }
  ReceiverProcess(const ReceiverProcess&) = delete;
  ReceiverProcess& operator=(const ReceiverProcess&) = delete;

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  harness::UniqueFd printed_;
};

}  // namespace velk::e2e
