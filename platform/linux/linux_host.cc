#include "platform/linux/linux_host.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace velk {
namespace {

// What the signal handlers share with the program. A handler can reach nothing else.
volatile std::sig_atomic_t end_signals = 0;
std::atomic<std::atomic<bool>*> alarm_target{nullptr};
timer_t alarm_timer{};
std::atomic<bool> alarm_timer_made{false};
std::atomic<bool> alarm_given_back{false};  // once the handler is gone the timer must stay idle
volatile std::sig_atomic_t resize_signalled = 0;
std::atomic<int> wake_pipe{-1};

constexpr auto kEndSignals = std::to_array<int>({SIGTERM, SIGHUP, SIGINT, SIGQUIT});
constexpr auto kRepaintSignals = std::to_array<int>({SIGWINCH, SIGCONT});

void OnEndSignal(int) {
  const int saved = errno;
  if (end_signals > 0) {
    // Asked again while ending: whatever holds the program up, give everything back now.
    if (RestoreStack* stack = EmergencyRestoreStack()) stack->RunAll();
    ::_exit(0);
  }
  end_signals = end_signals + 1;
  const int fd = wake_pipe.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void OnRepaintSignal(int) {
  const int saved = errno;
  resize_signalled = 1;
  const int fd = wake_pipe.load();
  if (fd >= 0) {
    const char byte = 2;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void OnAlarm(int) {
  if (std::atomic<bool>* flag = alarm_target.load()) flag->store(true);
}

// The handlers in force before the program took them, given back at the end.
struct SavedHandlers {
  std::array<struct sigaction, kEndSignals.size() + kRepaintSignals.size() + 2> actions{};
  std::array<int, kEndSignals.size() + kRepaintSignals.size() + 2> signals{};
  int count = 0;
};
SavedHandlers saved_handlers;

void RestoreHandlers(void*) noexcept {
  // The tick hook first: no alarm may come once its handler is gone.
  alarm_given_back.store(true);
  if (alarm_timer_made.load()) {
    itimerspec off{};
    ::timer_settime(alarm_timer, 0, &off, nullptr);
  }
  for (int i = 0; i < saved_handlers.count; ++i) {
    ::sigaction(saved_handlers.signals[i], &saved_handlers.actions[i], nullptr);
  }
}

void Take(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  const int i = saved_handlers.count++;
  saved_handlers.signals[i] = signal;
  ::sigaction(signal, &action, &saved_handlers.actions[i]);
}

std::uint64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

LinuxHost::LinuxHost(RestoreStack& restore) : restore_(restore), start_ns_(MonotonicNs()) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    pipe_read_ = fds[0];
    pipe_write_ = fds[1];
    wake_pipe.store(pipe_write_);
  }
  end_signals = 0;
  resize_signalled = 0;
  saved_handlers.count = 0;
  for (int signal : kEndSignals) Take(signal, OnEndSignal);
  for (int signal : kRepaintSignals) Take(signal, OnRepaintSignal);
  Take(SIGPIPE, SIG_IGN);
  Take(SIGALRM, OnAlarm);
  alarm_given_back.store(false);
  alarm_target.store(&alarm_);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  alarm_timer_made.store(::timer_create(CLOCK_MONOTONIC, &event, &alarm_timer) == 0);
  if (!restore_.Push(RestoreHandlers, nullptr)) restore_.FailFull();
}

LinuxHost::~LinuxHost() {
  GiveBackHooks();
  if (alarm_timer_made.exchange(false)) ::timer_delete(alarm_timer);
  alarm_target.store(nullptr);
  wake_pipe.store(-1);
  if (pipe_read_ >= 0) ::close(pipe_read_);
  if (pipe_write_ >= 0) ::close(pipe_write_);
}

std::uint64_t LinuxHost::NowNs() {
  return MonotonicNs() - start_ns_;
}

void LinuxHost::SetKeyboard(int fd, std::function<std::optional<std::uint64_t>()> deadline_ns) {
  keyboard_fd_ = fd;
  keyboard_deadline_ = std::move(deadline_ns);
}

bool LinuxHost::EndRequested() const {
  return end_signals > 0 || (console_gone_ && console_gone_());
}

void LinuxHost::GiveBackHooks() {
  restore_.RunAll();
}

void LinuxHost::SetAlarm(std::uint64_t at_ns) {
  if (!alarm_timer_made.load() || alarm_given_back.load()) return;  // the flag stays raised
  alarm_.store(false);
  const std::uint64_t at = start_ns_ + at_ns;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(at / 1000000000ULL);
  when.it_value.tv_nsec = static_cast<long>(at % 1000000000ULL);
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  if (::timer_settime(alarm_timer, TIMER_ABSTIME, &when, nullptr) != 0) alarm_.store(true);
}

void LinuxHost::DrainSignalPipe() {
  char buffer[64];
  while (pipe_read_ >= 0 && ::read(pipe_read_, buffer, sizeof buffer) > 0) {
  }
}

void LinuxHost::HandleResize() {
  if (resize_signalled == 0) return;
  resize_signalled = 0;
  if (on_resize_) on_resize_();
}

void LinuxHost::SetEventPump(std::function<void()> pump, int fd, int max_sleep_ms) {
  pump_ = std::move(pump);
  pump_fd_ = fd;
  pump_max_sleep_ms_ = max_sleep_ms;
}

void LinuxHost::Wait(const WaitRequest& request) {
  std::optional<std::uint64_t> until = request.until_ns;
  if (request.keyboard && keyboard_deadline_) {
    if (auto deadline = keyboard_deadline_())
      until = until ? std::min(*until, *deadline) : *deadline;
  }
  std::array<pollfd, 4> fds{};
  nfds_t count = 0;
  if (pipe_read_ >= 0) fds[count++] = pollfd{pipe_read_, POLLIN, 0};
  if (serial_fd_ >= 0) {
    // Received bytes are always taken in (the background side), whether or not they end the
    // wait; so the wait ends on them too and the caller simply waits again.
    short events = POLLIN;
    if (request.transmit_room) events |= POLLOUT;
    fds[count++] = pollfd{serial_fd_, events, 0};
  }
  int keyboard_entry = -1;
  if (request.keyboard && keyboard_fd_ >= 0) {
    keyboard_entry = static_cast<int>(count);
    fds[count++] = pollfd{keyboard_fd_, POLLIN, 0};
  }
  if (pump_ && pump_fd_ >= 0) fds[count++] = pollfd{pump_fd_, POLLIN, 0};

  int timeout_ms = -1;
  if (until) {
    const std::uint64_t now = NowNs();
    timeout_ms = *until <= now ? 0
                               : static_cast<int>(std::min<std::uint64_t>(
                                     (*until - now + 999999) / 1000000, 60 * 60 * 1000));
  }
  if (pump_ && pump_fd_ < 0 && pump_max_sleep_ms_ >= 0 &&
      (timeout_ms < 0 || timeout_ms > pump_max_sleep_ms_)) {
    timeout_ms = pump_max_sleep_ms_;
  }
  // Once the program is asked to end, an open-ended wait returns at once so that the ending
  // goes on; a wait with a time limit (a pause) still lasts, so that no caller spins.
  const bool open_ended = timeout_ms < 0;
  // The signal pipe is read only when it has something: a wake-up for a received byte then
  // costs no read of it before the byte is drawn.
  bool signalled = true;
  keyboard_quiet_ = false;
  if (resize_signalled == 0 && !(open_ended && EndRequested())) {
    const int ready = ::poll(fds.data(), count, timeout_ms);
    signalled = pipe_read_ >= 0 && (ready < 0 || fds[0].revents != 0);
    keyboard_quiet_ = ready >= 0 && keyboard_entry >= 0 && fds[keyboard_entry].revents == 0;
  }
  if (signalled) DrainSignalPipe();
  if (pump_) pump_();
  HandleResize();
  if (background_ != nullptr) background_->Service(request.receive);
}

}  // namespace velk
