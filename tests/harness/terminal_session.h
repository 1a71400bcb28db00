// TerminalSession: a program run under a pseudo-terminal of a chosen size, as a user would run
// it in a terminal window. Its output is read into a VirtualTerminal; the test types keys,
// waits for the screen to show something, resizes the window, sends signals, and collects the
// exit status. The terminal's line settings can be read at any time (before and after the run)
// to see that the program gave back what it took.
//
// Waiting always polls the pseudo-terminal until a condition holds, with a generous limit as a
// safety net; nothing is ever decided by a fixed pause.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/pseudo_terminal.h"
#include "tests/harness/virtual_terminal.h"

namespace velk::harness {

struct ExitStatus {
  int code = -1;   // the exit code, or -1 when a signal ended the program
  int signal = 0;  // the signal that ended the program, or 0

  static ExitStatus FromWaitStatus(int status);
  static ExitStatus Exited(int code) { return {code, 0}; }
  static ExitStatus Killed(int signal) { return {-1, signal}; }
  bool operator==(const ExitStatus&) const = default;
  std::string Describe() const;  // "exit 0", "signal 15"
};

void PrintTo(const ExitStatus& status, std::ostream* out);  // for test failure messages

struct SessionOptions {
  // The program and its arguments; argv[0] is the path that is run.
  std::vector<std::string> argv;
  // Where it runs; empty for the test's own working directory.
  std::string working_directory;
  // Added to (or replacing entries of) the environment, "NAME=value" each. The program always
  // gets TERM=xterm-256color and a plain PATH, and the sanitizers' options when the test has
  // them; nothing else of the test's environment.
  std::vector<std::string> environment;
  int rows = 30;
  int columns = 80;
  // Typed at the terminal before the program starts: it waits in the terminal's input queue
  // from the first moment on, as keys typed ahead of a slow start would.
  std::string typed_ahead;
};

class TerminalSession {
 public:
  // Starts the program; throws when it cannot be started.
  explicit TerminalSession(const SessionOptions& options);
  // Kills the program if it still runs, and collects it.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Types `bytes` at the terminal.
  void Send(std::string_view bytes);
  // Takes into the screen everything the program has written so far, without waiting.
  void Pump();
  // Reads the program's output until `holds` is true of the screen. False when the limit
  // passes, or the program has ended and its last output does not make it true.
  bool WaitFor(const std::function<bool(const VirtualTerminal&)>& holds,
               std::chrono::milliseconds limit = kGenerousLimit);
  // WaitFor the text to appear within a row of the screen.
  bool WaitForText(std::string_view utf8, std::chrono::milliseconds limit = kGenerousLimit);

  const VirtualTerminal& Screen() const { return *screen_; }
  // Every byte that the program has written to the terminal so far.
  const std::string& Output() const { return output_; }

  // A new window size; the program gets SIGWINCH from the terminal, as with a real window.
  void Resize(int rows, int columns);
  void Signal(int signal_number);
  // Waits for the program to end (reading its output meanwhile, so it never blocks on a full
  // terminal) and gives its status; nothing when it still runs at the limit.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds limit = kGenerousLimit);
  bool Running();

  // The terminal's line settings as they are now, and as they were before the program started.
  TerminalSettings Settings() const { return ReadTerminalSettings(pty_.slave.Get()); }
  const TerminalSettings& SettingsBeforeStart() const { return settings_before_start_; }
  pid_t Pid() const { return pid_; }

 private:
  // Waits up to `wait` for output and takes all there is; true when there was some.
  bool PumpFor(std::chrono::milliseconds wait);
  // Collects the program if it has ended; true when it has.
  bool Reap();
  // After the end: the last bytes the program wrote can reach the master side a moment later.
  void DrainAfterExit();

  PseudoTerminal pty_;
  TerminalSettings settings_before_start_;
  std::unique_ptr<VirtualTerminal> screen_;
  std::string output_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
};

}  // namespace velk::harness
