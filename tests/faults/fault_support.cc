#include "tests/faults/fault_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/harness/exec_child.h"

namespace velk::faults {
namespace {

using harness::FailToParent;
using harness::PointersTo;
using harness::ResetSignalsForExec;

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<std::string> EnvironmentFor(const LaunchOptions& options) {
  std::vector<std::string> environment = {"TERM=xterm-256color",
                                          "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      environment.push_back(std::string(name) + "=" + value);
    }
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  return environment;
}

// Between fork and exec: only calls that are safe there. A failure goes to the parent as its
// errno through `report`.
[[noreturn]] void RunChild(const LaunchOptions& options, char* const argv[], char* const envp[],
                           int report) {
  auto fail = [report]() { FailToParent(report); };
  ResetSignalsForExec();
  if (setsid() < 0) fail();
  if (options.address_space_limit != 0) {
    const rlimit limit{options.address_space_limit, options.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) fail();
  }

  if (!options.controlling_terminal.empty()) {
    const int terminal = open(options.controlling_terminal.c_str(), O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) fail();
    close(terminal);
  }
  // Each stream is first copied above the standard ones, so that no dup2 below overwrites a
  // source that a later one still needs.
  int sources[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  for (int& source : sources) {
    if (source == LaunchOptions::kClosed) continue;
    if (source < 0) source = open("/dev/null", O_RDWR);
    if (source < 0) fail();
    source = fcntl(source, F_DUPFD, 10);
    if (source < 0) fail();
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[fd] == LaunchOptions::kClosed) {
      close(fd);
    } else if (dup2(sources[fd], fd) < 0) {
      fail();
    }
  }
  syscall(SYS_close_range, 3U, ~0U, 0U);  // nothing else of the test reaches the child
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
    fail();
  }
  execve(argv[0], argv, envp);
  fail();
  _exit(127);  // not reached
}

// The scheduler's account of a process: nanoseconds run and nanoseconds spent ready to run.
std::optional<std::uint64_t> RunnableNs(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
  std::uint64_t running = 0;
  std::uint64_t waiting = 0;
  if (!(file >> running >> waiting)) return std::nullopt;
  return running + waiting;
}

}  // namespace

std::string MonitorPath() {
  return std::string(VELK_BINARY_DIR) + "/velk";
}

std::string ReceiverPath() {
  return std::string(VELK_BINARY_DIR) + "/velk-receiver";
}

std::string SettingsFile(std::string_view speed, std::string_view seconds, std::string_view model) {
  std::string text;
  for (std::string_view item :
       {std::string_view("1"), speed, seconds, std::string_view("0"), model}) {
    text += std::string(item) + "\r\n";
  }
  return text;
}

Process::Process(const LaunchOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("Process: no program given");
  std::vector<std::string> arguments = options.argv;
  std::vector<std::string> environment = EnvironmentFor(options);
  const std::vector<char*> argv = PointersTo(arguments);
  const std::vector<char*> envp = PointersTo(environment);

  pid_ =
      harness::StartChild([&](int report) { RunChild(options, argv.data(), envp.data(), report); });
  if (pid_ < 0) Fail("cannot run " + options.argv[0]);
  pidfd_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidfd_.Valid()) Fail("pidfd_open");
}

Process::~Process() {
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
}

bool Process::Reap(int flags) {
  if (exit_) return true;
  int status = 0;
  rusage usage{};
  pid_t done;
  do {
    done = wait4(pid_, &status, flags, &usage);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return false;
  exit_ = ExitStatus::FromWaitStatus(status);
  const auto micros = [](const timeval& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
  };
  cpu_ = micros(usage.ru_utime) + micros(usage.ru_stime);
  peak_resident_bytes_ = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // in KiB
  return true;
}

bool Process::Running() {
  return !Reap(WNOHANG);
}

void Process::Signal(int signal_number) {
  if (pid_ > 0 && !exit_ && kill(pid_, signal_number) != 0) Fail("kill");
}

std::optional<ExitStatus> Process::WaitForExit(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (Reap(WNOHANG)) return exit_;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds{0}) return std::nullopt;
    pollfd ready{pidfd_.Get(), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
}

std::optional<double> Busy(pid_t pid, milliseconds window) {
  const auto start = Clock::now();
  const std::optional<std::uint64_t> before = RunnableNs(pid);
  std::this_thread::sleep_for(window);  // the stretch measured, not a wait for anything
  const std::optional<std::uint64_t> after = RunnableNs(pid);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  if (!before || !after) return std::nullopt;
  return static_cast<double>(*after - *before) / static_cast<double>(elapsed.count());
}

bool WaitUntilAsleepInPoll(pid_t pid, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (;;) {
    std::ifstream stat_file(proc + "/stat");
    std::string stat;
    std::getline(stat_file, stat);
    // The state follows the command name, which is in brackets and may hold blanks.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
    const char state = stat[name_end + 2];
    if (state == 'Z' || state == 'X') return false;
    std::ifstream wchan_file(proc + "/wchan");
    std::string wchan;
    std::getline(wchan_file, wchan);
    if (state == 'S' && wchan.find("poll") != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds{1});  // the next look
  }
}

Receiver::Receiver(const std::string& directory, std::vector<std::string> arguments) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) Fail("pipe2");
  UniqueFd ready_read(ready[0]);
  UniqueFd ready_write(ready[1]);
  LaunchOptions options;
  options.argv = {ReceiverPath(), "--link", directory, "--print-path"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.stdout_fd = ready_write.Get();
  process_.emplace(options);
  ready_write.Reset();
  // It prints its line's path once the line and the link are ready.
  std::string printed;
  if (!ReadUntil(ready_read.Get(), printed,
                 [](const std::string& text) { return text.find('\n') != std::string::npos; })) {
    throw std::runtime_error("the receiver simulator did not get ready");
  }
  line_path_ = printed.substr(0, printed.find('\n'));
  printed_ = std::move(ready_read);  // kept open: what it prints later must find the pipe there
}

Receiver::~Receiver() {
  if (process_ && process_->Running()) {
    process_->Signal(SIGTERM);
    process_->WaitForExit();
  }
}

void PacedWrite(harness::SerialStandIn& line, harness::TerminalSession& session,
                std::string_view bytes) {
  // At most the speed of the fastest line, 19200 bit/s (1920 bytes a second), at which the
  // monitor must keep up; and never more while it has not yet read what came before, so that
  // a monitor slowed by a loaded machine is waited for rather than flooded. The pace also
  // gives the pseudo-terminal time to hand written bytes to the device's input queue, which
  // the count of unread bytes looks at.
  constexpr std::size_t kChunk = 64;
  constexpr auto kChunkTime = std::chrono::microseconds(kChunk * 1'000'000 / 1920);
  // Another descriptor on the line's device shows how much the monitor has not read yet.
  UniqueFd device(open(line.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device.Valid()) Fail("open " + line.DevicePath());
  auto next = Clock::now();
  const auto ready = [&](const harness::VirtualTerminal&) {
    int unread = 0;
    return Clock::now() >= next && ioctl(device.Get(), FIONREAD, &unread) == 0 && unread == 0;
  };
  while (!bytes.empty()) {
    if (!session.WaitFor(ready)) throw std::runtime_error("the monitor does not read the line");
    const std::string_view chunk = bytes.substr(0, kChunk);
    line.Write(chunk);
    bytes.remove_prefix(chunk.size());
    next = Clock::now() + kChunkTime;
  }
}

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
  read = UniqueFd(fds[0]);
  write = UniqueFd(fds[1]);
}

bool ReadUntil(int fd, std::string& into, const std::function<bool(const std::string&)>& holds,
               milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (holds(into)) return true;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds{0}) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return holds(into);
    into.append(buffer, static_cast<std::size_t>(count));
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

struct TerminalWatch::Callbacks {
  static TerminalWatch& Of(void* user) { return *static_cast<TerminalWatch*>(user); }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    TerminalWatch& watch = Of(user);
    switch (prop) {
      case VTERM_PROP_TITLE:
      case VTERM_PROP_ICONNAME:
        ++watch.title_changes_;
        break;
      case VTERM_PROP_CURSORVISIBLE:
        if (watch.cursor_visible_ != (value->boolean != 0)) {
          watch.cursor_visible_ = value->boolean != 0;
          watch.modes_.push_back(watch.cursor_visible_ ? "cursor on" : "cursor off");
        }
        break;
      case VTERM_PROP_ALTSCREEN:
        if (watch.alternate_ != (value->boolean != 0)) {
          watch.alternate_ = value->boolean != 0;
          watch.modes_.push_back(watch.alternate_ ? "alternate on" : "alternate off");
        }
        break;
      default:
        break;
    }
    return 1;
  }
  // A scroll moves drawing, which this watch does not keep: taken as done, so that libvterm
  // does not fall back to moving cells through callbacks it was not given.
  static int ScrollRect(VTermRect, int, int, void*) { return 1; }
  static int Bell(void* user) {
    ++Of(user).bells_;
    return 1;
  }
  static int Csi(const char* leader, const long arguments[], int count, const char*, char command,
                 void* user) {
    // The monitor's own: xterm's save and restore of its Alt mode around the run, which
    // libvterm does not know.
    const bool alt_mode_kept = leader != nullptr && std::string_view(leader) == "?" && count == 1 &&
                               CSI_ARG(arguments[0]) == 1036 && (command == 's' || command == 'r');
    if (alt_mode_kept) return 1;
    ++Of(user).unknown_csi_;
    return 1;
  }
  static int Osc(const char* command, std::size_t length, void* user) {
    Of(user).osc_.emplace_back(command, length);
    return 1;
  }
  static int Dcs(const char* command, std::size_t length, void* user) {
    Of(user).dcs_.emplace_back(command, length);
    return 1;
  }
  static void Output(const char* bytes, std::size_t length, void* user) {
    Of(user).answers_.append(bytes, length);
  }
};

TerminalWatch::TerminalWatch(int rows, int columns) {
  vterm_ = vterm_new(rows, columns);
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &Callbacks::Output, this);
  VTermState* state = vterm_obtain_state(vterm_);
  static const VTermStateCallbacks state_callbacks = {
      .scrollrect = &Callbacks::ScrollRect,
      .settermprop = &Callbacks::SetTermProp,
      .bell = &Callbacks::Bell,
  };
  static const VTermParserCallbacks fallbacks = {
      .csi = &Callbacks::Csi,
      .osc = &Callbacks::Osc,
      .dcs = &Callbacks::Dcs,
  };
  vterm_state_set_callbacks(state, &state_callbacks, this);
  vterm_state_set_unrecognised_fallbacks(state, &fallbacks, this);
  vterm_state_reset(state, 1);
  // The reset's own settings are no program's doing.
  modes_.clear();
  title_changes_ = 0;
  cursor_visible_ = true;
  alternate_ = false;
}

TerminalWatch::~TerminalWatch() {
  vterm_free(vterm_);
}

void TerminalWatch::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vterm_, bytes.data(), bytes.size());
}

}  // namespace velk::faults
