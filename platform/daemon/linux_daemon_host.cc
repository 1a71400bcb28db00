#include "platform/daemon/linux_daemon_host.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace velk {
namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000;

timespec Clock(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return now;
}

}  // namespace

LinuxDaemonHost::LinuxDaemonHost() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  ::sigprocmask(SIG_BLOCK, &ends, &old_mask_);
  signal_fd_ = ::signalfd(-1, &ends, SFD_NONBLOCK | SFD_CLOEXEC);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_pipe_);
}

LinuxDaemonHost::~LinuxDaemonHost() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
  ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

std::uint64_t LinuxDaemonHost::NowNs() {
  const timespec now = Clock(CLOCK_MONOTONIC);
  return static_cast<std::uint64_t>(now.tv_sec) * kSecondNs +
         static_cast<std::uint64_t>(now.tv_nsec);
}

std::int64_t LinuxDaemonHost::UtcMs() {
  const timespec now = Clock(CLOCK_REALTIME);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void LinuxDaemonHost::TakeSignals() {
  signalfd_siginfo info{};
  while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) end_requested_ = true;
  }
}

void LinuxDaemonHost::Wait(const DaemonWait& wait) {
  // A signal that came since the last wait is still pending in the signalfd: ppoll returns at
  // once for it, and it is read then.
  if (end_requested_) return;
  std::array<pollfd, 6 + kMaxPortClients> fds{};
  nfds_t count = 0;
  if (signal_fd_ >= 0) fds[count++] = {.fd = signal_fd_, .events = POLLIN};
  const int line_fd = wait.line != nullptr ? wait.line->WaitHandle() : -1;
  if (line_fd >= 0 && (wait.readable || wait.writable)) {
    short events = 0;
    if (wait.readable) events |= POLLIN;
    if (wait.writable) events |= POLLOUT;
    fds[count++] = {.fd = line_fd, .events = events};
  }
  if (wait.share != nullptr) {
    if (const int fd = wait.share->WaitHandle(); fd >= 0) {
      fds[count++] = {.fd = fd,
                      .events = static_cast<short>(POLLIN | (wait.share_writable ? POLLOUT : 0))};
    }
    if (const int fd = wait.share->NoticeHandle(); fd >= 0) {
      fds[count++] = {.fd = fd, .events = POLLIN};
    }
  }
  if (wait.device_watch != nullptr) {
    if (const int fd = wait.device_watch->WaitHandle(); fd >= 0) {
      fds[count++] = {.fd = fd, .events = POLLIN};
    }
  }
  if (wait.port != nullptr) {
    if (const int fd = wait.port->WaitHandle(); fd >= 0)
      fds[count++] = {.fd = fd, .events = POLLIN};
  }
  for (const PortWatch& watch : wait.clients) {
    if (watch.client == nullptr || (!watch.readable && !watch.writable)) continue;
    if (const int fd = watch.client->WaitHandle(); fd >= 0) {
      fds[count++] = {.fd = fd,
                      .events = static_cast<short>((watch.readable ? POLLIN | POLLRDHUP : 0) |
                                                   (watch.writable ? POLLOUT : 0))};
    }
  }
  timespec limit{};
  timespec* limit_pointer = nullptr;
  if (wait.until_ns) {
    const std::uint64_t now = NowNs();
    const std::uint64_t left = *wait.until_ns > now ? *wait.until_ns - now : 0;
    limit = {.tv_sec = static_cast<time_t>(left / kSecondNs),
             .tv_nsec = static_cast<long>(left % kSecondNs)};
    limit_pointer = &limit;
  }
  if (::ppoll(fds.data(), count, limit_pointer, nullptr) > 0 && signal_fd_ >= 0 &&
      (fds[0].revents & POLLIN) != 0) {
    TakeSignals();
  }
}

}  // namespace velk
