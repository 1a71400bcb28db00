// The simulated machine for velkd: a virtual clock, a line coupled to the receiver simulator
// (velk::receiver::Simulator) at the line's speed, and the log, hook and service manager
// recorded for the test to read. A wait moves the clock straight to the next thing due (a byte
// from the receiver, its next step, the recorder's own time limit), so a virtual day of
// recording takes seconds. The line can be unplugged and plugged back at set times; the end is
// requested at a set time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/daemon_machine.h"
#include "tools/receiver/simulator.h"

namespace velk::recorder::testing {

inline constexpr std::uint64_t kSecondNs = 1'000'000'000;

struct LogEntry {
  LogPriority priority;
  std::string line;
};

// A shared line's other side as the simulated machine waits on it: whether it has something for
// the recorder now (bytes, a notice), and when it next will.
class SimShareClock {
 public:
  virtual ~SimShareClock() = default;
  virtual bool ReadyAt(std::uint64_t now_ns) = 0;
  virtual std::optional<std::uint64_t> NextAt(std::uint64_t now_ns) = 0;
};

// The line port's other side likewise, told what the wait watches (the clients it would read).
class SimPortClock {
 public:
  virtual ~SimPortClock() = default;
  virtual bool ReadyAt(std::uint64_t now_ns, const DaemonWait& wait) = 0;
  virtual std::optional<std::uint64_t> NextAt(std::uint64_t now_ns, const DaemonWait& wait) = 0;
};

class SimDaemon final : public DaemonHost,
                        public LineOpener,
                        public DaemonLog,
                        public ServiceNotifier,
                        public EventHook {
 public:
  // The simulator's clock starts with the machine's; `start_utc_s` is the UTC of both.
  SimDaemon(receiver::SimulatorConfig receiver, std::int64_t start_utc_s, unsigned speed,
            std::uint64_t end_ns);

  DaemonMachine Machine() {
    return DaemonMachine{
        .host = *this, .lines = *this, .log = *this, .notifier = *this, .hook = this};
  }
  // Something of the test's own (filling a disk, say) done as the clock reaches `at_ns`.
  void At(std::uint64_t at_ns, std::function<void()> action) {
    actions_.emplace_back(at_ns, std::move(action));
  }
  // The line open at `from_ns` goes then, and every line opened later goes `lifetime_ns` after
  // its open (a device that opens and fails at once).
  void ShortLivedLines(std::uint64_t from_ns, std::uint64_t lifetime_ns) {
    short_lived_from_ns_ = from_ns;
    lifetime_ns_ = lifetime_ns;
  }
  // The line goes away at `from_ns` and can be opened again from `to_ns`. Its device path goes
  // with it and comes back at `to_ns`, which a device watch sees; with `path_stays` the path stays
  // there while opens fail ("Input/output error"), as a port whose device is there but fails.
  void Unplug(std::uint64_t from_ns, std::uint64_t to_ns, bool path_stays = false) {
    unplugs_.push_back({from_ns, to_ns, path_stays});
  }
  // A wait watching the shared line returns when `share` is ready, and comes by its times.
  void WatchShare(SimShareClock* share) { share_ = share; }
  // A wait watching the line port returns when `port` is ready, and comes by its times.
  void WatchPort(SimPortClock* port) { port_ = port; }

  // DaemonHost
  std::uint64_t NowNs() override { return now_ns_; }
  std::int64_t UtcMs() override {
    return start_utc_s_ * 1000 + static_cast<std::int64_t>(now_ns_ / 1'000'000);
  }
  void Wait(const DaemonWait& wait) override;
  // The realtime clock in nanoseconds, as the line stamps what it reads.
  std::int64_t UtcNs() const {
    return start_utc_s_ * 1'000'000'000 + static_cast<std::int64_t>(now_ns_);
  }
  bool EndRequested() const override { return now_ns_ >= end_ns_; }

  // LineOpener
  LineOpen Open(const LineRequest& request) override;
  std::unique_ptr<DeviceWatch> Watch(const std::string& path) override;
  // Refuses device watches from now on: a machine that cannot watch paths.
  void NoDeviceWatch() { watches_allowed_ = false; }

  // DaemonLog, ServiceNotifier, EventHook: all recorded.
  void Write(LogPriority priority, std::string_view line) override {
    log_.push_back({priority, std::string(line)});
  }
  void Ready() override { ++ready_; }
  void Status(std::string_view text) override { status_ = std::string(text); }
  void KeepAlive() override { ++keep_alives_; }
  void Stopping() override { ++stopping_; }
  std::optional<std::uint64_t> KeepAliveIntervalNs() const override { return keep_alive_ns_; }
  void Deliver(HookInvocation invocation) override { hooks_.push_back(std::move(invocation)); }

  void SetKeepAliveInterval(std::uint64_t ns) { keep_alive_ns_ = ns; }
  const receiver::Simulator& Receiver() const { return simulator_; }
  const std::vector<LogEntry>& Log() const { return log_; }
  const std::vector<HookInvocation>& Hooks() const { return hooks_; }
  int ReadyCount() const { return ready_; }
  int StoppingCount() const { return stopping_; }
  int KeepAlives() const { return keep_alives_; }
  const std::string& LastStatus() const { return status_; }
  std::uint64_t Opens() const { return opens_; }
  std::uint64_t Wakeups() const { return wakeups_; }
  std::uint64_t BytesToReceiver() const { return bytes_to_receiver_; }
  // The bytes the receiver put on the line while it was held (the line time they took).
  std::uint64_t BytesFromReceiver() const { return bytes_from_receiver_; }
  // The bytes written to the receiver, in order: the first kReceiverGotKept of them (a test's
  // minutes; a month's run keeps no more than those, so that its memory is velkd's).
  static constexpr std::size_t kReceiverGotKept = 1 << 20;
  const std::string& ReceiverGot() const { return receiver_got_; }

  // The line as the recorder sees it; bytes wait here until read.
  class Line;
  class PathWatch;

 private:
  struct Unplugged {
    std::uint64_t from_ns;
    std::uint64_t to_ns;
    bool path_stays;
  };
  bool Plugged(std::uint64_t at_ns) const;
  // Whether the device path came back in (after_ns, until_ns].
  bool PathCameBack(std::uint64_t after_ns, std::uint64_t until_ns) const;
  std::optional<std::uint64_t> NextPlugChange(std::uint64_t after_ns) const;
  void Pump();
  void RunActions();
  // When the line open now goes by itself; UINT64_MAX when it does not.
  std::uint64_t LineEndsNs() const;
  std::optional<std::uint64_t> NextAction() const;

  receiver::Simulator simulator_;
  std::int64_t start_utc_s_;
  unsigned speed_;
  std::uint64_t end_ns_;
  std::uint64_t now_ns_ = 0;
  std::vector<Unplugged> unplugs_;
  bool watches_allowed_ = true;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> actions_;
  std::optional<std::uint64_t> short_lived_from_ns_;
  std::uint64_t lifetime_ns_ = 0;
  std::uint64_t line_opened_ns_ = 0;
  std::uint64_t line_generation_ = 0;  // a new one at each open; an unplug ends the old one
  bool line_open_ = false;
  std::deque<std::uint8_t> received_;  // from the receiver, for the recorder
  std::vector<LogEntry> log_;
  std::vector<HookInvocation> hooks_;
  std::string status_;
  int ready_ = 0;
  int stopping_ = 0;
  int keep_alives_ = 0;
  std::optional<std::uint64_t> keep_alive_ns_;
  std::uint64_t opens_ = 0;
  std::uint64_t wakeups_ = 0;
  std::uint64_t bytes_to_receiver_ = 0;
  std::uint64_t bytes_from_receiver_ = 0;
  std::string receiver_got_;
  SimShareClock* share_ = nullptr;
  SimPortClock* port_ = nullptr;
  friend class Line;
  friend class PathWatch;
};

}  // namespace velk::recorder::testing
