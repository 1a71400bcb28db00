// The keys of real terminal emulators, as their users press them: xterm and st under a virtual
// X server (Xvfb) run the monitor against a stand-in line, real key events are typed into the
// window (xdotool key, through XTEST: xterm ignores events sent to a window), and the bytes that
// reach the line must be the PC keyboard's pairs. Each terminal left to its defaults sends some
// keys in forms of its own (xterm Alt-A as an 8-bit character, st Delete as ESC [ P): the
// monitor's start-up asks for the forms its decoder reads and gives the modes back at the end.
//
// Skipped, with the reason, only where the X server, xdotool or the terminal is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/harness/exec_child.h"

namespace velk::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The full path of `program` on the PATH, or "".
std::string FindProgram(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + std::string(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// A program run in the background with a small environment of its own: standard input from
// /dev/null, its output to `log` (or /dev/null), `extra_fd` (when given) as its descriptor 3.
// Stopped (SIGTERM, then SIGKILL after a while) and collected when this goes.
class Background {
 public:
  Background(std::vector<std::string> argv, std::vector<std::string> environment,
             const std::string& directory = "", const std::string& log = "/dev/null",
             int extra_fd = -1) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        environment.push_back(std::string(name) + "=" + value);
      }
    }
    environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    const std::vector<char*> args = harness::PointersTo(argv);
    const std::vector<char*> envp = harness::PointersTo(environment);
    pid_ = harness::StartChild([&](int report) {
      harness::ResetSignalsForExec();
      setsid();  // its own group: the test's terminal sends it nothing
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
        harness::FailToParent(report);
      }
      if (extra_fd >= 0 && dup2(extra_fd, 3) < 0) harness::FailToParent(report);
      if (!directory.empty() && chdir(directory.c_str()) != 0) harness::FailToParent(report);
      execve(args[0], args.data(), envp.data());
      harness::FailToParent(report);
    });
    if (pid_ < 0) throw std::runtime_error("cannot run " + argv[0]);
  }
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t Pid() const { return pid_; }

  // Whether it has ended, waiting up to `limit` for it.
  bool Ended(milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
      if (Reap()) return true;
      if (steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds{20});
    }
  }

 private:
  bool Reap() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Ended(milliseconds{3000})) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
};

// Standard output of a short command, or nothing when it failed.
std::optional<std::string> OutputOf(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment) {
  std::string command;
  for (const std::string& entry : environment) command += entry + " ";
  for (const std::string& argument : argv) command += "'" + argument + "' ";
  command += "2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[256];
  while (std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
  return pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

// A virtual X server on a display number it picked itself (-displayfd), so that runs side by
// side never meet.
class VirtualXServer {
 public:
  explicit VirtualXServer(const std::string& xvfb) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    harness::UniqueFd read_end(ready[0]);
    harness::UniqueFd write_end(ready[1]);
    server_.emplace(std::vector<std::string>{xvfb, "-displayfd", "3", "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                    std::vector<std::string>{}, "", "/dev/null", write_end.Get());
    write_end.Reset();
    std::string number;
    while (number.find('\n') == std::string::npos &&
           harness::WaitReadable(read_end.Get(), kGenerousLimit)) {
      char buffer[32];
      const ssize_t count = read(read_end.Get(), buffer, sizeof buffer);
      if (count <= 0) break;
      number.append(buffer, static_cast<std::size_t>(count));
    }
    if (number.find('\n') == std::string::npos) {
      throw std::runtime_error("Xvfb did not tell its display");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  // "DISPLAY=:n", for the environment of its clients.
  std::string DisplayVariable() const { return "DISPLAY=" + display_; }

 private:
  std::optional<Background> server_;
  std::string display_;
};

struct TerminalCase {
  std::string_view name;
  std::string_view program;
  std::vector<std::string> size;  // the options that ask for 100 x 40 cells
};

void PrintTo(const TerminalCase& terminal, std::ostream* out) {
  *out << terminal.name;
}

// The keys and the pairs the line must get for them, in order.
constexpr std::string_view kKeys[] = {"alt+a", "alt+x", "Delete", "Insert", "Up",      "Down",
                                      "Left",  "Right", "F1",     "F12",    "ctrl+End"};
const std::string kPairs(
    "\x00\x1e"   // Alt-A
    "\x00\x2d"   // Alt-X
    "\x00\x53"   // Delete
    "\x00\x52"   // Insert
    "\x00\x48"   // Up
    "\x00\x50"   // Down
    "\x00\x4b"   // Left
    "\x00\x4d"   // Right
    "\x00\x3b"   // F1
    "\x00\x86"   // F12
    "\x00\x75",  // Ctrl-End
    22);

std::string Hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", byte);
    text += digits;
  }
  return text;
}

class RealTerminalKeys : public testing::TestWithParam<TerminalCase> {};

TEST_P(RealTerminalKeys, ReachTheLineAsThePcKeyboardsPairs) {
  const TerminalCase& terminal = GetParam();
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  const std::string emulator = FindProgram(terminal.program);
  if (xvfb.empty() || xdotool.empty() || emulator.empty()) {
    GTEST_SKIP() << "needs Xvfb, xdotool and " << terminal.program
                 << " (tools/install-deps.sh installs them)";
  }

  TempDirectory directory = harness::DirectoryWithSettings(SettingsFile(kNoPollSoon));
  SerialStandIn line(directory.Path());
  VirtualXServer x(xvfb);
  const std::vector<std::string> environment = {x.DisplayVariable(), "HOME=" + directory.Path(),
                                                "LANG=C.UTF-8"};

  std::vector<std::string> argv = {emulator};
  argv.insert(argv.end(), terminal.size.begin(), terminal.size.end());
  argv.insert(argv.end(), {"-e", MonitorPath()});
  Background window(argv, environment, directory.Path(), directory.PathOf("terminal.log"));
  ASSERT_TRUE(line.WaitForReceived("*CLS\r")) << ReadWholeFile(directory.PathOf("terminal.log"));
  line.ClearReceived();

  // The window, once it is mapped.
  std::string id;
  const auto deadline = steady_clock::now() + kGenerousLimit;
  while (id.empty() && steady_clock::now() < deadline) {
    const auto found = OutputOf(
        {xdotool, "search", "--onlyvisible", "--pid", std::to_string(window.Pid())}, environment);
    if (found && !found->empty()) id = found->substr(0, found->find('\n'));
    if (id.empty()) std::this_thread::sleep_for(milliseconds{50});
  }
  ASSERT_FALSE(id.empty()) << "no window of " << terminal.program << " appeared";

  // Focus, then a probe key until one arrives: a window that has just mapped may not take the
  // focus at once, and there is no window manager to give it.
  const std::string probe("\x00\x3c", 2);  // F2
  bool focused = false;
  while (!focused && steady_clock::now() < deadline) {
    ASSERT_TRUE(OutputOf({xdotool, "windowfocus", "--sync", id}, environment));
    ASSERT_TRUE(OutputOf({xdotool, "key", "F2"}, environment));
    focused = line.WaitForReceived(probe, milliseconds{1000});
  }
  ASSERT_TRUE(focused) << "the window never took a key: " << Hex(line.Received());
  line.ClearReceived();

  std::vector<std::string> typing = {xdotool, "key", "--delay", "30"};
  typing.insert(typing.end(), std::begin(kKeys), std::end(kKeys));
  ASSERT_TRUE(OutputOf(typing, environment));
  EXPECT_TRUE(line.WaitForReceived(kPairs)) << Hex(line.Received());
  EXPECT_EQ(Hex(line.Received()), Hex(kPairs));

  // Escape ends the monitor, and with it the terminal.
  ASSERT_TRUE(OutputOf({xdotool, "key", "Escape"}, environment));
  EXPECT_TRUE(window.Ended(kGenerousLimit));
}

INSTANTIATE_TEST_SUITE_P(XTerminals, RealTerminalKeys,
                         testing::Values(TerminalCase{"xterm", "xterm", {"-geometry", "100x40"}},
                                         TerminalCase{"st", "st", {"-g", "100x40"}}),
                         [](const testing::TestParamInfo<TerminalCase>& terminal) {
                           return std::string(terminal.param.name);
                         });

}  // namespace
}  // namespace velk::e2e
