// What the fault tests share: the built programs, a launcher that gives a program any standard
// streams (a pipe that never delivers, a file, a pseudo-terminal) with or without a controlling
// terminal, the receiver simulator as a child, a look at whether a process is spinning, a
// second terminal model that records what a program asked of its terminal, and VELK.SET.
//
// Nothing here decides anything by a fixed pause: waits poll for a condition up to a generous
// limit. The one measurement over time is Busy(), which tells a process that sleeps in poll()
// from one that spins, by how much of a stretch of time it spent running or ready to run.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/unique_fd.h"

struct VTerm;

namespace velk::faults {

using harness::ExitStatus;
using harness::kGenerousLimit;
using harness::UniqueFd;
using std::chrono::milliseconds;

std::string MonitorPath();
std::string ReceiverPath();

// VELK.SET: port 1, the speed, the poll seconds, spare 0 and the model, each line ended by CR LF.
std::string SettingsFile(std::string_view speed, std::string_view seconds,
                         std::string_view model = "HP");

// The texts of the failure report that the tests look for.
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

struct LaunchOptions {
  std::vector<std::string> argv;  // argv[0] is the path run
  std::string working_directory;
  // The child's standard streams; -1 is /dev/null, kClosed leaves the stream closed.
  static constexpr int kClosed = -2;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // A terminal to make the child's controlling terminal (it then gets SIGHUP when it hangs
  // up), or empty for none. The child always runs in a session of its own.
  std::string controlling_terminal;
  std::vector<std::string> environment;  // added to TERM, PATH and the sanitizers' options
  // A limit on the child's address space (RLIMIT_AS), in bytes; none when 0. A sanitizer's
  // shadow memory does not fit any useful limit: see kSanitized.
  rlim_t address_space_limit = 0;
};

// Whether these tests, and so the programs of the same build, run under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A child process, killed and collected when this goes if it still runs.
class Process {
 public:
  explicit Process(const LaunchOptions& options);  // throws when it cannot be started
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  void Signal(int signal_number);
  // Its status once it has ended; nothing while it still runs at the limit.
  std::optional<ExitStatus> WaitForExit(milliseconds limit = kGenerousLimit);
  // The CPU time it used, user and system, and the most memory it held at once (its peak
  // resident set), once it has been collected.
  std::chrono::microseconds CpuTime() const { return cpu_; }
  std::size_t PeakResidentBytes() const { return peak_resident_bytes_; }

 private:
  bool Reap(int flags);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<ExitStatus> exit_;
  std::chrono::microseconds cpu_{0};
  std::size_t peak_resident_bytes_ = 0;
};

// How much of the next `window` the process spends running or waiting to run (0 to 1), from
// the scheduler's own account (/proc/PID/schedstat), so that a loaded machine does not make a
// sleeping process look busy nor a spinning one look idle. Nothing when the process has gone.
std::optional<double> Busy(pid_t pid, milliseconds window);

// Waits until the process sleeps in poll(), the one place where the monitor waits for
// anything; false at the limit or once it has gone.
bool WaitUntilAsleepInPoll(pid_t pid, milliseconds limit = kGenerousLimit);

// The receiver simulator, its line linked as COM1 (or `name`) in `directory`. Stopped with
// SIGTERM, if it still runs, when this goes.
class Receiver {
 public:
  Receiver(const std::string& directory, std::vector<std::string> arguments);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  const std::string& LinePath() const { return line_path_; }
  Process& process() { return *process_; }

 private:
  std::optional<Process> process_;
  UniqueFd printed_;
  std::string line_path_;
};

// Writes `bytes` to the line as a receiver on a real line would: no faster than 19200 bit/s,
// and never while the monitor has not read what came before, so that its 512-byte ring never
// overflows on a loaded machine. The terminal's output is read meanwhile, so that drawing
// never blocks.
void PacedWrite(harness::SerialStandIn& line, harness::TerminalSession& session,
                std::string_view bytes);

// A pipe whose write end the test holds: as a standard input it never delivers until written.
struct Pipe {
  Pipe();
  UniqueFd read;
  UniqueFd write;
};

// Reads what is ready on `fd` into `into` until `holds(into)` or the limit; false at the
// limit or once the other side has gone without it holding.
bool ReadUntil(int fd, std::string& into, const std::function<bool(const std::string&)>& holds,
               milliseconds limit = kGenerousLimit);

std::string ReadWholeFile(const std::string& path);

// A terminal (libvterm) that records what a program asked of it beyond drawing: title and
// icon-name changes, OSC and DCS strings, unknown CSI sequences, every answer it would have
// written back to the program (status and attribute reports), bells, and each change of the
// cursor's visibility and of the alternate screen, in order.
class TerminalWatch {
 public:
  TerminalWatch(int rows, int columns);
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  void Feed(std::string_view bytes);

  int TitleChanges() const { return title_changes_; }
  const std::vector<std::string>& OscStrings() const { return osc_; }
  const std::vector<std::string>& DcsStrings() const { return dcs_; }
  int UnknownCsi() const { return unknown_csi_; }
  const std::string& Answers() const { return answers_; }
  int Bells() const { return bells_; }
  // Each change of the cursor's visibility or of the alternate screen, in order: "cursor on",
  // "cursor off", "alternate on", "alternate off". Repeats of the state in force are no change.
  const std::vector<std::string>& ModeChanges() const { return modes_; }

 private:
  struct Callbacks;
  friend struct Callbacks;

  VTerm* vterm_ = nullptr;
  int title_changes_ = 0;
  std::vector<std::string> osc_;
  std::vector<std::string> dcs_;
  int unknown_csi_ = 0;
  std::string answers_;
  int bells_ = 0;
  std::vector<std::string> modes_;
  bool cursor_visible_ = true;
  bool alternate_ = false;
};

}  // namespace velk::faults
