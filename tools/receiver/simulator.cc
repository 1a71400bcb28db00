#include "tools/receiver/simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace velk::receiver {
namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

SessionSettings SettingsFor(const SimulatorConfig& config) {
  char identity[64];
  std::snprintf(identity, sizeof identity, "VELK,GPS REFERENCE SIMULATOR,SIM%06llu,1.0",
                static_cast<unsigned long long>(config.seed % 1000000));
  return SessionSettings{config.echo, identity};
}

void Earliest(std::optional<std::uint64_t>& wake, std::uint64_t candidate) {
  wake = wake ? std::min(*wake, candidate) : candidate;
}

}  // namespace

StatusBoard::StatusBoard(std::uint64_t seed, std::int64_t start_utc)
    : page_(seed), start_utc_(start_utc) {}

std::vector<std::string> StatusBoard::PageAt(std::uint64_t now_ns) {
  PageConditions conditions;
  conditions.utc_seconds = start_utc_ + static_cast<std::int64_t>(now_ns / kNsPerSecond);
  conditions.mode = mode_;
  conditions.mode_seconds = static_cast<std::int64_t>((now_ns - mode_since_ns_) / kNsPerSecond);
  return page_.Compose(conditions);
}

void StatusBoard::SetMode(ClockMode mode, std::uint64_t now_ns) {
  if (mode == mode_) return;
  mode_ = mode;
  mode_since_ns_ = now_ns;
}

Simulator::Simulator(SimulatorConfig config)
    : board_(config.seed, config.start_utc),
      session_(board_, SettingsFor(config)),
      script_(std::move(config.script)),
      hangup_after_ns_(config.hangup_after_ns) {
  if (config.hangup_after_pages) out_.CutInPage(*config.hangup_after_pages);
  if (config.flood_bytes_per_second && *config.flood_bytes_per_second > 0) {
    flood_byte_ns_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(1e9 / *config.flood_bytes_per_second)));
  }
}

void Simulator::Advance(std::uint64_t now_ns) {
  while (next_event_ < script_.size() && script_[next_event_].at_ns <= now_ns) {
    const ScriptEvent& event = script_[next_event_++];
    if (event.kind == ScriptEvent::Kind::kSend) {
      out_.Append(event.bytes);
    } else {
      board_.SetMode(event.mode, event.at_ns);
    }
  }
  session_.Advance(now_ns, out_);
}

std::string_view Simulator::LineBytes(std::uint64_t now_ns, std::uint64_t bits_per_second) const {
  const std::string_view pending = out_.Pending();
  if (pending.empty()) return {};
  return pending.substr(0, line_pacer_.Allowance(now_ns, ByteTimeNs(bits_per_second)));
}

void Simulator::LineSent(std::size_t count, std::uint64_t now_ns, std::uint64_t bits_per_second) {
  out_.Consume(count);
  line_pacer_.Sent(count, now_ns, ByteTimeNs(bits_per_second), out_.Pending().empty());
}

std::string_view Simulator::FloodBytes(std::uint64_t now_ns) {
  if (!flood_byte_ns_) return {};
  return flood_.Peek(flood_pacer_.Allowance(now_ns, *flood_byte_ns_));
}

void Simulator::FloodSent(std::size_t count, std::uint64_t now_ns) {
  if (!flood_byte_ns_) return;
  flood_.Consume(count);
  flood_pacer_.Sent(count, now_ns, *flood_byte_ns_, false);
}

bool Simulator::HangUpDue(std::uint64_t now_ns) const {
  return out_.CutReached() || (hangup_after_ns_ && now_ns >= *hangup_after_ns_);
}

std::optional<std::uint64_t> Simulator::NextWake(std::uint64_t now_ns,
                                                 std::uint64_t bits_per_second,
                                                 bool line_blocked) const {
  std::optional<std::uint64_t> wake;
  if (const auto deadline = session_.Deadline()) Earliest(wake, *deadline);
  if (next_event_ < script_.size()) Earliest(wake, script_[next_event_].at_ns);
  if (hangup_after_ns_) Earliest(wake, *hangup_after_ns_);
  if (!line_blocked) {
    if (!out_.Pending().empty()) {
      Earliest(wake, line_pacer_.NextDue(now_ns, ByteTimeNs(bits_per_second)));
    }
    if (flood_byte_ns_) Earliest(wake, flood_pacer_.NextDue(now_ns, *flood_byte_ns_));
  }
  if (wake) wake = std::max(*wake, now_ns);
  return wake;
}

}  // namespace velk::receiver
