#include "platform/sim/daemon/sim_daemon.h"

#include <algorithm>

namespace velk::recorder::testing {

class SimDaemon::Line final : public LineDevice {
 public:
  Line(SimDaemon& machine, std::uint64_t generation) : machine_(machine), generation_(generation) {}
  ~Line() override {
    if (machine_.line_generation_ == generation_) machine_.line_open_ = false;
  }

  LineTransfer Read(std::span<std::uint8_t> into) override {
    if (!Alive()) return {.gone = true};
    std::size_t count = 0;
    while (count < into.size() && !machine_.received_.empty()) {
      into[count++] = machine_.received_.front();
      machine_.received_.pop_front();
    }
    return {.count = count, .utc_ns = machine_.UtcNs(), .monotonic_ns = machine_.now_ns_};
  }
  LineTransfer Write(std::span<const std::uint8_t> bytes) override {
    if (!Alive()) return {.gone = true};
    machine_.simulator_.Received(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    machine_.bytes_to_receiver_ += bytes.size();
    std::string& got = machine_.receiver_got_;
    const std::size_t room = kReceiverGotKept - std::min(kReceiverGotKept, got.size());
    got.append(bytes.begin(),
               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), room)));
    return {.count = bytes.size()};
  }

 private:
  bool Alive() const {
    return machine_.line_open_ && machine_.line_generation_ == generation_ &&
           machine_.Plugged(machine_.now_ns_) && machine_.now_ns_ < machine_.LineEndsNs();
  }
  SimDaemon& machine_;
  std::uint64_t generation_;
};

// Sees the path come back at the end of each unplug whose path goes.
class SimDaemon::PathWatch final : public DeviceWatch {
 public:
  explicit PathWatch(SimDaemon& machine) : machine_(machine), looked_ns_(machine.now_ns_) {}
  bool TakeAppeared() override {
    const bool appeared = machine_.PathCameBack(looked_ns_, machine_.now_ns_);
    looked_ns_ = machine_.now_ns_;
    return appeared;
  }
  bool Ready() const { return machine_.PathCameBack(looked_ns_, machine_.now_ns_); }

 private:
  SimDaemon& machine_;
  std::uint64_t looked_ns_;
};

SimDaemon::SimDaemon(receiver::SimulatorConfig receiver, std::int64_t start_utc_s, unsigned speed,
                     std::uint64_t end_ns)
    : simulator_(std::move(receiver)), start_utc_s_(start_utc_s), speed_(speed), end_ns_(end_ns) {}

bool SimDaemon::Plugged(std::uint64_t at_ns) const {
  for (const Unplugged& u : unplugs_) {
    if (at_ns >= u.from_ns && at_ns < u.to_ns) return false;
  }
  return true;
}

bool SimDaemon::PathCameBack(std::uint64_t after_ns, std::uint64_t until_ns) const {
  for (const Unplugged& u : unplugs_) {
    if (!u.path_stays && u.to_ns > after_ns && u.to_ns <= until_ns) return true;
  }
  return false;
}

std::optional<std::uint64_t> SimDaemon::NextPlugChange(std::uint64_t after_ns) const {
  std::optional<std::uint64_t> next;
  for (const Unplugged& u : unplugs_) {
    for (const std::uint64_t at : {u.from_ns, u.to_ns}) {
      if (at > after_ns && (!next || at < *next)) next = at;
    }
  }
  return next;
}

LineOpen SimDaemon::Open(const LineRequest&) {
  for (const Unplugged& u : unplugs_) {
    if (now_ns_ >= u.from_ns && now_ns_ < u.to_ns) {
      return {.error = u.path_stays ? "Input/output error" : "No such file or directory"};
    }
  }
  if (line_open_) return {.error = "in use by another program"};
  ++opens_;
  line_open_ = true;
  line_opened_ns_ = now_ns_;
  received_.clear();
  return {.device = std::make_unique<Line>(*this, ++line_generation_)};
}

// The receiver's bytes that its line speed lets go by now, into the recorder's buffer (or lost,
// while no one holds the line).
std::unique_ptr<DeviceWatch> SimDaemon::Watch(const std::string&) {
  if (!watches_allowed_) return nullptr;
  return std::make_unique<PathWatch>(*this);
}

void SimDaemon::Pump() {
  simulator_.Advance(now_ns_);
  const bool held = line_open_ && Plugged(now_ns_);
  if (!held) {
    simulator_.LineDropped();
    return;
  }
  const std::string_view bytes = simulator_.LineBytes(now_ns_, speed_);
  if (bytes.empty()) return;
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  bytes_from_receiver_ += bytes.size();
  simulator_.LineSent(bytes.size(), now_ns_, speed_);
}

std::uint64_t SimDaemon::LineEndsNs() const {
  if (!short_lived_from_ns_) return UINT64_MAX;
  if (line_opened_ns_ < *short_lived_from_ns_) return *short_lived_from_ns_;
  return line_opened_ns_ + lifetime_ns_;
}

void SimDaemon::RunActions() {
  for (auto& [at, action] : actions_) {
    if (action && at <= now_ns_) std::exchange(action, nullptr)();
  }
}

std::optional<std::uint64_t> SimDaemon::NextAction() const {
  std::optional<std::uint64_t> next;
  for (const auto& [at, action] : actions_) {
    if (action && (!next || at < *next)) next = at;
  }
  return next;
}

void SimDaemon::Wait(const DaemonWait& wait) {
  ++wakeups_;
  const std::uint64_t limit = std::min(wait.until_ns.value_or(end_ns_), end_ns_);
  const bool was_plugged = Plugged(now_ns_);
  // When the line open now goes by itself (UINT64_MAX: it does not).
  const std::uint64_t line_ends = line_open_ ? LineEndsNs() : UINT64_MAX;
  while (true) {
    RunActions();
    Pump();
    if (wait.line != nullptr && wait.readable && !received_.empty()) return;
    // A hang-up shows to a wait for bytes, as a descriptor's POLLHUP does.
    const bool watching = wait.line != nullptr && wait.readable;
    if (watching && (Plugged(now_ns_) != was_plugged || now_ns_ >= line_ends)) return;
    if (wait.writable) return;  // the simulated line always takes bytes
    const bool watch_share = wait.share != nullptr && share_ != nullptr;
    if (watch_share && share_->ReadyAt(now_ns_)) return;
    const bool watch_port = wait.port != nullptr && port_ != nullptr;
    if (watch_port && port_->ReadyAt(now_ns_, wait)) return;
    if (wait.device_watch != nullptr && static_cast<PathWatch*>(wait.device_watch)->Ready()) return;
    if (now_ns_ >= limit) return;
    std::uint64_t next = limit;
    if (const std::optional<std::uint64_t> wake = simulator_.NextWake(now_ns_, speed_, false)) {
      next = std::min(next, std::max(*wake, now_ns_ + 1));
    }
    if (const std::optional<std::uint64_t> change = NextPlugChange(now_ns_)) {
      next = std::min(next, *change);
    }
    if (const std::optional<std::uint64_t> action = NextAction()) next = std::min(next, *action);
    if (watch_share) {
      if (const std::optional<std::uint64_t> at = share_->NextAt(now_ns_)) {
        next = std::min(next, std::max(*at, now_ns_ + 1));
      }
    }
    if (watch_port) {
      if (const std::optional<std::uint64_t> at = port_->NextAt(now_ns_, wait)) {
        next = std::min(next, std::max(*at, now_ns_ + 1));
      }
    }
    if (watching && line_ends > now_ns_) next = std::min(next, line_ends);
    now_ns_ = std::max(next, now_ns_ + 1);
  }
}

}  // namespace velk::recorder::testing
