// The programs on the other sides of velkd's lent line, scripted on the simulated machine's
// clock: velk on the shared pseudo-terminal (ScriptedVelk), and the line port's clients
// (ScriptedPort with its ScriptedPeers): each peer connects at its time and either writes texts
// at set times or talks as a peer monitor does (the next command once the reply to the last has
// come, the same again when none came in time), and keeps every byte it was given.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/line_port.h"
#include "platform/share_end.h"
#include "platform/sim/daemon/sim_daemon.h"

namespace velk::recorder::testing {

inline constexpr std::uint64_t kMs = 1'000'000;

// velk on the other side of the shared line, on the machine's clock: it holds the line from
// `open_ns` to `close_ns` and writes each text at its time (one byte per 2 ms, as velk paces).
class ScriptedVelk final : public ShareEnd, public SimShareClock {
 public:
  ScriptedVelk(const SimDaemon& machine, std::uint64_t open_ns, std::uint64_t close_ns,
               std::vector<std::pair<std::uint64_t, std::string>> writes)
      : machine_(machine), open_ns_(open_ns), close_ns_(close_ns) {
    for (const auto& [at, text] : writes) {
      for (std::size_t i = 0; i < text.size(); ++i) bytes_.push_back({at + i * 2 * kMs, text[i]});
    }
  }

  LineTransfer Read(std::span<std::uint8_t> into) override {
    std::size_t count = 0;
    while (count < into.size() && next_ < bytes_.size() && bytes_[next_].first <= Now()) {
      into[count++] = static_cast<std::uint8_t>(bytes_[next_++].second);
    }
    return {.count = count};
  }
  LineTransfer Write(std::span<const std::uint8_t> bytes) override {
    if (HeldAt(Now())) shown_.append(bytes.begin(), bytes.end());
    return {.count = bytes.size()};
  }
  bool TakeNotice() override {
    const bool held = HeldAt(Now());
    return std::exchange(noticed_held_, held) != held;
  }
  bool Held() override { return HeldAt(Now()); }
  std::optional<unsigned> Speed() const override { return 9600; }
  std::string Path() const override { return "/run/velk/COM1"; }

  bool ReadyAt(std::uint64_t now_ns) override {
    return HeldAt(now_ns) != noticed_held_ ||
           (next_ < bytes_.size() && bytes_[next_].first <= now_ns);
  }
  std::optional<std::uint64_t> NextAt(std::uint64_t now_ns) override {
    std::optional<std::uint64_t> next;
    for (const std::uint64_t at : {open_ns_, close_ns_}) {
      if (at > now_ns && (!next || at < *next)) next = at;
    }
    if (next_ < bytes_.size() && (!next || bytes_[next_].first < *next)) {
      next = bytes_[next_].first;
    }
    return next;
  }

  const std::string& Shown() const { return shown_; }

 private:
  std::uint64_t Now() const { return const_cast<SimDaemon&>(machine_).NowNs(); }
  bool HeldAt(std::uint64_t ns) const { return ns >= open_ns_ && ns < close_ns_; }

  const SimDaemon& machine_;
  std::uint64_t open_ns_;
  std::uint64_t close_ns_;
  std::vector<std::pair<std::uint64_t, char>> bytes_;
  std::size_t next_ = 0;
  bool noticed_held_ = false;
  std::string shown_;
};

// One client of the line port.
struct ScriptedPeer {
  std::string from = "127.0.0.1:40001";
  std::uint64_t connect_ns = 0;
  std::uint64_t close_ns = UINT64_MAX;  // it closes its side then, once its bytes have gone
  bool reads = true;                    // false: it never reads what it is sent
  std::vector<std::pair<std::uint64_t, std::string>> writes;  // texts at set times
  // As a peer monitor: the command of each step (none: it says nothing more); the next goes
  // `think_ns` after the reply to the last ended with a prompt, the same again `retry_ns` after
  // it went when no reply came.
  std::function<std::optional<std::string>(int step, std::uint64_t now_ns)> monitor;
  std::uint64_t think_ns = 20 * kMs;
  std::uint64_t retry_ns = 3000 * kMs;

  // What came of it.
  bool accepted = false;
  bool closed_by_velkd = false;  // velkd dropped or refused it
  bool released = false;         // velkd has closed its end
  std::string got;
  struct Exchange {
    std::string command;
    std::uint64_t sent_ns;
    std::string reply;  // everything it got for it, up to and with the prompt
  };
  std::vector<Exchange> exchanges;

  // Its state on the clock.
  std::deque<std::pair<std::uint64_t, char>> out;
  int step = 0;
  bool awaiting = false;
  std::size_t reply_from = 0;
  std::uint64_t sent_ns = 0;
  std::optional<std::uint64_t> next_command_ns;

  void Start(std::uint64_t now_ns);
  void Tick(std::uint64_t now_ns);  // the monitor's next command or its retry, when due
  void Got(std::span<const std::uint8_t> bytes, std::uint64_t now_ns);
  std::optional<std::uint64_t> NextNs(std::uint64_t now_ns) const;
  bool Closed(std::uint64_t now_ns) const { return now_ns >= close_ns && out.empty(); }
};

class ScriptedPort final : public LinePort, public SimPortClock {
 public:
  explicit ScriptedPort(const SimDaemon& machine) : machine_(machine) {}
  ScriptedPeer& Add(ScriptedPeer peer) {
    peers_.push_back(std::make_unique<ScriptedPeer>(std::move(peer)));
    return *peers_.back();
  }

  std::unique_ptr<PortClient> Accept() override;
  std::string Address() const override { return "127.0.0.1:9731"; }
  bool ReadyAt(std::uint64_t now_ns, const DaemonWait& wait) override;
  std::optional<std::uint64_t> NextAt(std::uint64_t now_ns, const DaemonWait& wait) override;

 private:
  class Client;
  std::uint64_t Now() const { return const_cast<SimDaemon&>(machine_).NowNs(); }
  // Whether a wait watches this peer's bytes.
  bool Watched(const ScriptedPeer& peer, const DaemonWait& wait) const;

  const SimDaemon& machine_;
  std::vector<std::unique_ptr<ScriptedPeer>> peers_;
  std::vector<std::pair<const ScriptedPeer*, const PortClient*>> handed_;
};

}  // namespace velk::recorder::testing
