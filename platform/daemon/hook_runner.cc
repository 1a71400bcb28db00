#include "platform/daemon/hook_runner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <optional>
#include <variant>

#include "platform/daemon/hook_process.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

// Where no pidfd is to be had, the end of a run is looked for this often.
constexpr std::chrono::milliseconds kReapPoll{20};
// A process that outlives SIGKILL by this long is stuck in the kernel and left behind.
constexpr std::chrono::milliseconds kKillWait{2'000};

std::string Seconds(std::chrono::milliseconds span) {
  const auto ms = span.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

HookRunner::HookRunner(std::string program, DaemonLog& log, HookLimits limits)
    : program_(std::move(program)),
      log_(log),
      limits_(limits),
      stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (::access(program_.c_str(), X_OK) != 0) {
    log_.Write(LogPriority::kWarning,
               "event hook " + program_ + ": not an executable program; events will fail to run");
  }
  worker_ = std::thread([this] { Work(); });
}

HookRunner::~HookRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof one);
  }
  worker_.join();
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void HookRunner::Deliver(HookInvocation invocation) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (queue_.size() >= limits_.queue_length) {
    if (dropped_++ == 0) {
      lock.unlock();
      log_.Write(LogPriority::kWarning, "event hook " + program_ + ": " +
                                            std::to_string(limits_.queue_length) +
                                            " events waiting; dropping events until there is room");
    }
    return;
  }
  queue_.push_back(std::move(invocation));
  lock.unlock();
  work_.notify_one();
}

bool HookRunner::WaitIdle(std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, most, [this] { return queue_.empty() && !running_; });
}

void HookRunner::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    HookInvocation invocation = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    const std::size_t dropped = std::exchange(dropped_, 0);
    lock.unlock();
    if (dropped > 0) {
      log_.Write(LogPriority::kWarning, "event hook " + program_ + ": " + std::to_string(dropped) +
                                            " events dropped while the queue was full");
    }
    try {
      RunOne(invocation);
    } catch (const std::exception& error) {  // out of memory, say: the next event may fare better
      log_.Write(LogPriority::kError, "event hook " + program_ + ": " + error.what());
    }
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  const std::size_t left = queue_.size() + dropped_;
  queue_.clear();
  lock.unlock();
  if (left > 0) {
    log_.Write(LogPriority::kWarning, "event hook " + program_ + ": stopping; " +
                                          std::to_string(left) + " events not handed over");
  }
  idle_.notify_all();
}

std::string HookRunner::Describe(const HookInvocation& invocation) const {
  // The event's kind names the run best; a caller that gives none is named by its first argument.
  std::string text = "event hook " + program_;
  for (const auto& [name, value] : invocation.environment) {
    if (name == "VELK_EVENT_KIND") return text + " (" + value + ")";
  }
  if (!invocation.arguments.empty()) text += " (" + invocation.arguments.front() + ")";
  return text;
}

void HookRunner::RunOne(const HookInvocation& invocation) {
  auto started = HookProcess::Start(program_, invocation);
  if (auto* error = std::get_if<std::string>(&started)) {
    log_.Write(LogPriority::kError, Describe(invocation) + ": cannot run: " + *error);
    return;
  }
  HookProcess& process = std::get<HookProcess>(started);

  enum class Phase { kRunning, kTerminated, kKilled } phase = Phase::kRunning;
  Clock::time_point deadline = Clock::now() + limits_.time_limit;
  bool stop_seen = false;
  for (;;) {
    if (const std::optional<int> status = process.Reap()) {
      const bool clean = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
      log_.Write(clean ? LogPriority::kInfo : LogPriority::kWarning,
                 Describe(invocation) + ": " + DescribeWaitStatus(*status));
      return;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      if (phase == Phase::kRunning) {
        process.Signal(SIGTERM);
        log_.Write(LogPriority::kWarning,
                   Describe(invocation) + ": " +
                       (stop_seen ? "still running as velkd stops"
                                  : "still running after " + Seconds(limits_.time_limit)) +
                       "; sent SIGTERM");
        phase = Phase::kTerminated;
        deadline = now + limits_.term_grace;
      } else if (phase == Phase::kTerminated) {
        process.Signal(SIGKILL);
        log_.Write(LogPriority::kWarning, Describe(invocation) + ": still running " +
                                              Seconds(limits_.term_grace) +
                                              " after SIGTERM; sent SIGKILL");
        phase = Phase::kKilled;
        deadline = now + kKillWait;
      } else {
        log_.Write(LogPriority::kError, Describe(invocation) + ": pid " +
                                            std::to_string(process.Pid()) +
                                            " does not end even on SIGKILL; left behind");
        process.Abandon();
        return;
      }
      continue;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd fds[2] = {{process.Descriptor(), POLLIN, 0}, {stop_seen ? -1 : stop_fd_, POLLIN, 0}};
    if (process.Descriptor() < 0) wait = std::min(wait, kReapPoll);
    ::poll(fds, 2, static_cast<int>(wait.count()));  // EINTR: simply looked at again
    if (!stop_seen && (fds[1].revents & POLLIN) != 0) {
      stop_seen = true;
      if (phase == Phase::kRunning) deadline = std::min(deadline, Clock::now() + limits_.stop_wait);
    }
  }
}

}  // namespace velk
