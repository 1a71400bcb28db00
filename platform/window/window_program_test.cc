// velk-vga as a whole: the real Linux machine with the window front end, run in a child process
// whose standard input and output are a pseudo-terminal, on SDL's offscreen driver, with a
// stand-in serial line in a scratch directory. Closing the window ends the run as Escape does;
// a redirected standard input still gives the keys; with no video device the failure report
// and its prompt are answered at the terminal.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "control/program.h"
#include "failure/report.h"
#include "platform/linux/linux_machine.h"
#include "platform/window/window_front_end.h"
#include "tests/harness/harness.h"

namespace velk {
namespace {

using harness::kGenerousLimit;

struct ChildOptions {
  const char* video_driver = "offscreen";
  bool push_quit = false;             // the window is closed as soon as its events are looked at
  const char* piped_input = nullptr;  // standard input from a pipe holding these bytes
};

// Runs velk-vga's main in a child; the test holds the terminal and the line.
class VgaRun {
 public:
  explicit VgaRun(const ChildOptions& options)
      : directory_(harness::DirectoryWithSettings("1\r\n9600\r\n3\r\n0\r\nHP\r\n")),
        line_(directory_.Path()),
        terminal_(harness::OpenPseudoTerminal(30, 80)) {
    settings_before_ = harness::ReadTerminalSettings(terminal_.slave.Get());
    int input[2] = {-1, -1};
    if (options.piped_input != nullptr && ::pipe(input) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) RunChild(options, input);
    if (input[0] >= 0) {
      ::close(input[0]);
      const std::string bytes = options.piped_input;
      if (::write(input[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "cannot feed the input";
      }
      ::close(input[1]);
    }
  }
  ~VgaRun() {
    if (!exit_code_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the terminal until `holds` is true of what it shows, or the run ends.
  bool WaitForOutput(std::string_view text) {
    const auto limit = std::chrono::steady_clock::now() + kGenerousLimit;
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit || !Pump()) return false;
    }
    return true;
  }
  std::optional<int> WaitForExit() {
    const auto limit = std::chrono::steady_clock::now() + kGenerousLimit;
    while (!exit_code_ && std::chrono::steady_clock::now() < limit) Pump();
    return exit_code_;
  }
  // Types `key` at the terminal until the run ends: a key typed during the prompt's pause is
  // thrown away with the rest of what was typed before it.
  std::optional<int> AnswerPrompt(std::string_view key) {
    const auto limit = std::chrono::steady_clock::now() + kGenerousLimit;
    while (!exit_code_ && std::chrono::steady_clock::now() < limit) {
      if (::write(terminal_.master.Get(), key.data(), key.size()) < 0) ADD_FAILURE();
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      while (!exit_code_ && std::chrono::steady_clock::now() < next) Pump();
    }
    return exit_code_;
  }
  const std::string& Output() const { return output_; }
  harness::TerminalSettings TerminalSettings() const {
    return harness::ReadTerminalSettings(terminal_.slave.Get());
  }
  const harness::TerminalSettings& TerminalSettingsBefore() const { return settings_before_; }
  harness::SerialStandIn& Line() { return line_; }

 private:
  [[noreturn]] void RunChild(const ChildOptions& options, const int input[2]) {
    ::dup2(terminal_.slave.Get(), 1);
    if (input[0] >= 0) {
      ::dup2(input[0], 0);
      ::close(input[1]);
    } else {
      ::dup2(terminal_.slave.Get(), 0);
    }
    if (::chdir(directory_.Path().c_str()) != 0) ::_exit(100);
    ::setenv("SDL_VIDEODRIVER", options.video_driver, 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (options.push_quit) {
      SDL_InitSubSystem(SDL_INIT_EVENTS);
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    int status = 101;
    {
      LinuxMachine machine(TerminateReportText(), MakeWindowFrontEnd);
      Platform platform = machine.platform();
      Program program(platform);
      status = program.Run();
    }
    ::_exit(status);
  }

  // Takes what the terminal has; false once the run has ended and all is read.
  bool Pump() {
    harness::WaitReadable(terminal_.master.Get(), std::chrono::milliseconds(20));
    harness::ReadAvailable(terminal_.master.Get(), output_);
    if (exit_code_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      harness::ReadAvailable(terminal_.master.Get(), output_);
    }
    return true;
  }

  harness::TempDirectory directory_;
  harness::SerialStandIn line_;
  harness::PseudoTerminal terminal_;
  harness::TerminalSettings settings_before_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string output_;
};

TEST(VgaProgram, ClosingTheWindowEndsTheRunAsEscapeDoes) {
  VgaRun run({.push_quit = true});
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(run.Line().Received(), "*CLS\r");  // the start-up command, then nothing
  EXPECT_EQ(run.Output().find("DRAVOLIN"), std::string::npos);
  EXPECT_EQ(run.Output().find("Hit any key"), std::string::npos);
}

TEST(VgaProgram, ARedirectedInputGivesTheKeysAndItsEndEndsTheRun) {
  VgaRun run({.piped_input = "ab"});
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(run.Line().Received(), "*CLS\rab");
}

TEST(VgaProgram, WithoutVideoTheReportIsOnTheTerminalAndItsPromptAnsweredThere) {
  VgaRun run({.video_driver = "no-such-driver"});
  ASSERT_TRUE(run.WaitForOutput("Hit any key to return to system"));
  EXPECT_NE(run.Output().find("Illegal function call in module DRAVOLIN at address "),
            std::string::npos);
  EXPECT_EQ(run.AnswerPrompt("x"), 1);
  EXPECT_EQ(run.TerminalSettings(), run.TerminalSettingsBefore())
      << "raw only for the prompt's wait";
  EXPECT_EQ(run.Line().Received(), "");  // the port was never opened
}

// The built program, as a user starts it from a terminal: the window opens (on SDL's dummy
// driver), the line gets the start-up command, and a signal ends the run as Escape does.
TEST(VgaBinary, RunsInItsWindowAndEndsOnASignal) {
  harness::TempDirectory directory =
      harness::DirectoryWithSettings("1\r\n9600\r\n3\r\n0\r\nHP\r\n");
  harness::SerialStandIn line(directory.Path());
  harness::SessionOptions options;
  options.argv = {VELK_VGA_BINARY};
  options.working_directory = directory.Path();
  options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  harness::TerminalSession session(options);
  ASSERT_TRUE(line.WaitForReceived("*CLS\r"));
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(), harness::ExitStatus::Exited(0));
  EXPECT_EQ(session.Output(), "\x1b[H\x1b[2J");  // the terminal cleared at the start, no more
  EXPECT_EQ(session.Settings(), session.SettingsBeforeStart());
}

// As a desktop launcher or nohup starts it: standard input is /dev/null (nohup's open for
// writing only). That is no input at all: the window's keys are read, the polls go on, and the
// run lasts until it is ended.
TEST(VgaBinary, FromALauncherWithInputFromDevNullItRunsOn) {
  for (const char* script : {"exec \"$0\" </dev/null", "exec \"$0\" 0>/dev/null"}) {
    SCOPED_TRACE(script);
    harness::TempDirectory directory =
        harness::DirectoryWithSettings("1\r\n9600\r\n3\r\n0\r\nHP\r\n");
    harness::SerialStandIn line(directory.Path());
    harness::SessionOptions options;
    options.argv = {"/bin/sh", "-c", script, VELK_VGA_BINARY};
    options.working_directory = directory.Path();
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    harness::TerminalSession session(options);
    ASSERT_TRUE(line.WaitForReceived("*CLS\r"));
    // The first poll comes 3 s on: the run did not take the empty input for Escape.
    EXPECT_TRUE(line.WaitForReceived(":SYST:STAT?\r"));
    session.Signal(SIGTERM);
    EXPECT_EQ(session.WaitForExit(), harness::ExitStatus::Exited(0));
  }
}

// Without a window system (no DISPLAY, no Wayland runtime folder: the harness passes neither)
// the report is all that is said: no library's own complaint comes before it.
TEST(VgaBinary, WithoutAWindowSystemOnlyTheReportIsWritten) {
  harness::TempDirectory directory =
      harness::DirectoryWithSettings("1\r\n9600\r\n3\r\n0\r\nHP\r\n");
  harness::SessionOptions options;
  options.argv = {"/bin/sh", "-c", "exec \"$0\" </dev/null", VELK_VGA_BINARY};
  options.working_directory = directory.Path();
  options.environment = {"SDL_AUDIODRIVER=dummy"};
  harness::TerminalSession session(options);
  EXPECT_EQ(session.WaitForExit(), harness::ExitStatus::Exited(1));
  const std::string output = session.Output();
  const std::size_t report = output.find("Illegal function call in module DRAVOLIN");
  ASSERT_NE(report, std::string::npos) << output;
  std::string before = output.substr(0, report);
  std::erase_if(before, [](char c) { return c == '\r' || c == '\n'; });
  EXPECT_EQ(before, "\x1b[H\x1b[2J") << output;
  EXPECT_EQ(output.find("XDG_RUNTIME_DIR"), std::string::npos) << output;
}

}  // namespace
}  // namespace velk
