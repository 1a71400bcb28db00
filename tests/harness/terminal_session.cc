/*
 * Runs a program on the slave side of a pseudo-terminal and follows it from the master side. The
 * constructor prepares the terminal, the screen and the argument arrays, then starts the child.
 * From then on PumpFor is the one place that reads: it appends to the raw output, feeds the new
 * bytes to the screen and sends back the screen's replies. The waiting methods alternate between
 * PumpFor and Reap, which stores the exit status once and drains the last output; a stored status
 * also stops later signals to that process id.
 */
#include "tests/harness/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "tests/harness/exec_child.h"

namespace velk::harness {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one look at the terminal waits before the program's state is checked again.
constexpr milliseconds kSlice{20};
// After the program has ended: output still arriving within this time is taken too.
constexpr milliseconds kQuietAfterExit{50};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Clamped at zero, so a deadline that has just passed gives a wait of no length and not a negative
// one.
milliseconds Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return std::max(left, milliseconds{0});
}

// "TERM=dumb" gives "TERM"; an entry without '=' is returned whole, because find then yields npos.
std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> EnvironmentFor(const SessionOptions& options) {
  std::vector<std::string> environment = {"TERM=xterm-256color",
                                          "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& entry : options.environment) {
    // The older entry of the same name goes first, so each name from the options stands once and
    // the last one wins: "A=1" followed by "A=2" leaves "A=2".
    std::erase_if(environment,
                  [&](const std::string& old) { return NameOf(old) == NameOf(entry); });
    environment.push_back(entry);
  }
  return environment;
}

// In the child, between fork and exec: only calls that are safe there. A failure is sent to
// the parent as its errno through `report`.
[[noreturn]] void RunChild(const char* slave_path, const char* directory, char* const argv[],
                           char* const envp[], int report) {
  auto fail = [report]() { FailToParent(report); };
  ResetSignalsForExec();

  // A new session has no controlling terminal yet, which the steps below rely on to attach the
  // slave as one.
  if (setsid() < 0) fail();
  // A session leader opening a terminal makes it its controlling terminal.
  const int terminal = open(slave_path, O_RDWR);
  if (terminal < 0) fail();
  if (ioctl(terminal, TIOCSCTTY, 0) != 0) fail();
  for (int fd = 0; fd <= 2; ++fd) {
    if (dup2(terminal, fd) < 0) fail();
  }
  // If open itself returned 0, 1 or 2, that descriptor is now a standard stream and must stay
  // open.
  if (terminal > 2) close(terminal);
  // The directory changes before execve, so a relative argv[0] is looked up from the working
  // directory. execve does not search PATH.
  if (directory[0] != '\0' && chdir(directory) != 0) fail();
  execve(argv[0], argv, envp);
  fail();
  _exit(127);  // not reached
}

}  // namespace

// A status that is neither an exit nor a death by signal gives the default, code -1 with signal 0.
ExitStatus ExitStatus::FromWaitStatus(int status) {
  if (WIFEXITED(status)) return Exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return Killed(WTERMSIG(status));
  return {};
}

std::string ExitStatus::Describe() const {
  if (signal != 0) return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "exit " + std::to_string(code);
}

void PrintTo(const ExitStatus& status, std::ostream* out) {
  *out << status.Describe();
}

TerminalSession::TerminalSession(const SessionOptions& options)
    : pty_(OpenPseudoTerminal(options.rows, options.columns)),
      settings_before_start_(ReadTerminalSettings(pty_.slave.Get())),
      screen_(std::make_unique<VirtualTerminal>(options.rows, options.columns)) {
  if (options.argv.empty()) throw std::invalid_argument("TerminalSession: no program given");
  // Must come after the settings were read and the screen was made: Send may pump output into the
  // screen when the input queue is full.
  Send(options.typed_ahead);
  // execve wants pointers to mutable strings, hence the copies. They are built before the child
  // starts, because allocating memory between fork and exec is not safe, and the pointer arrays
  // refer into them, so both vectors must stay unchanged until then.
  std::vector<std::string> arguments = options.argv;
  std::vector<std::string> environment = EnvironmentFor(options);
  const std::vector<char*> argv = PointersTo(arguments);
  const std::vector<char*> envp = PointersTo(environment);

  pid_ = StartChild([&](int report) {
    RunChild(pty_.slave_path.c_str(), options.working_directory.c_str(), argv.data(), envp.data(),
             report);
  });
  if (pid_ < 0) Fail("cannot run " + options.argv[0]);
}

TerminalSession::~TerminalSession() {
  // Once exit_ is set the process has been collected and its id may belong to another one, so it
  // must not be killed.
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void TerminalSession::Send(std::string_view bytes) {
  const auto deadline = Clock::now() + kGenerousLimit;
  while (!bytes.empty()) {
    const ssize_t count = write(pty_.master.Get(), bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Fail("write to the terminal");
    if (Clock::now() > deadline) throw std::runtime_error("the program takes no more input");
    // The program is not reading: keep taking its output so that it is never stuck writing.
    PumpFor(kSlice);
  }
}

void TerminalSession::Pump() {
  PumpFor(milliseconds{0});
}

bool TerminalSession::PumpFor(milliseconds wait) {
  if (!WaitReadable(pty_.master.Get(), wait)) return false;
  // output_ keeps growing, so the old size marks where the new bytes begin: with 100 bytes held
  // and 30 read, only those 30 go to the screen.
  const std::size_t before = output_.size();
  ReadAvailable(pty_.master.Get(), output_);
  const std::string_view fresh = std::string_view(output_).substr(before);
  screen_->Feed(fresh);
  // A real terminal answers queries; so does this one.
  const std::string replies = screen_->TakeReplies();
  // Written directly, because Send calls this function when the queue is full and would re-enter
  // it.
  if (!replies.empty()) {
    [[maybe_unused]] const ssize_t ignored =
        write(pty_.master.Get(), replies.data(), replies.size());
  }
  return !fresh.empty();
}

bool TerminalSession::Reap() {
  if (exit_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes this return 0 at once while the program still runs.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return false;
  // Stored before draining; a collected child cannot be waited for twice, so later calls answer
  // from exit_.
  exit_ = ExitStatus::FromWaitStatus(status);
  DrainAfterExit();
  return true;
}

void TerminalSession::DrainAfterExit() {
  // Each round that brings output starts a new quiet period; the first one without output ends the
  // loop.
  while (PumpFor(kQuietAfterExit)) {
  }
}

// The condition is tested before the deadline, so even a limit of zero gets one look at the
// screen. When Reap reports the end it has already drained the last output, which is why the
// condition is tested once more before giving up.
bool TerminalSession::WaitFor(const std::function<bool(const VirtualTerminal&)>& holds,
                              milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  Pump();
  for (;;) {
    if (holds(*screen_)) return true;
    if (Reap()) return holds(*screen_);
    if (Clock::now() >= deadline) return false;
    PumpFor(std::min(Remaining(deadline), kSlice));
  }
}

bool TerminalSession::WaitForText(std::string_view utf8, milliseconds limit) {
  return WaitFor([utf8](const VirtualTerminal& screen) { return screen.Contains(utf8); }, limit);
}

void TerminalSession::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The window changes first, then the program hears of it.
  screen_->Resize(rows, columns);
  // The kernel sends SIGWINCH as part of this call. The screen already has the new size by then,
  // so a redraw in answer to it is laid out correctly.
  if (ioctl(pty_.master.Get(), TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
}

void TerminalSession::Signal(int signal_number) {
  // Does nothing once the end has been recorded.
  if (pid_ > 0 && !exit_ && kill(pid_, signal_number) != 0) Fail("kill");
}

std::optional<ExitStatus> TerminalSession::WaitForExit(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (Reap()) return exit_;
    if (Clock::now() >= deadline) return std::nullopt;
    PumpFor(std::min(Remaining(deadline), kSlice));
  }
}

// Not a pure query: it may collect the program and take its last output into the screen.
bool TerminalSession::Running() {
  return !Reap();
}

}  // namespace velk::harness
