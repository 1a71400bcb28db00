#include "tools/receiver/simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace velk::receiver {
namespace {

SessionSettings SettingsFor(const SimulatorConfig& config) {
  return SessionSettings{config.echo.value_or(TraitsOf(config.model).echo),
                         IdentityFor(config.model, config.seed), config.cut_every_pages,
                         config.model};
}

void Earliest(std::optional<std::uint64_t>& wake, std::uint64_t candidate) {
  wake = wake ? std::min(*wake, candidate) : candidate;
}

double Scale(double time_scale) {
  return std::isfinite(time_scale) && time_scale > 0 ? time_scale : 1.0;
}

std::vector<ScriptEvent> LineEvents(std::vector<ScriptEvent> script) {
  std::erase_if(script, [](const ScriptEvent& e) {
    return e.kind != ScriptEvent::Kind::kSend && e.kind != ScriptEvent::Kind::kSilent;
  });
  std::stable_sort(script.begin(), script.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at_ns < b.at_ns; });
  return script;
}

}  // namespace

std::string IdentityFor(Model model, std::uint64_t seed) {
  char identity[96];
  const ModelTraits& traits = TraitsOf(model);
  std::snprintf(identity, sizeof identity, "%.*s,%.*s,%.*s%05llu,%.*s",
                static_cast<int>(traits.maker.size()), traits.maker.data(),
                static_cast<int>(traits.model_text.size()), traits.model_text.data(),
                static_cast<int>(traits.serial_prefix.size()), traits.serial_prefix.data(),
                static_cast<unsigned long long>(seed % 100000),
                static_cast<int>(traits.firmware.size()), traits.firmware.data());
  return identity;
}

ModelConfig ModelConfigFor(const SimulatorConfig& config) {
  ModelConfig model;
  model.seed = config.seed;
  model.start_utc = config.start_utc;
  model.start_phase = config.start_phase;
  model.rolled_over = config.rolled_over;
  model.leap_pending = config.leap_pending;
  model.model = config.model;
  model.page_time = config.page_time;
  model.antenna_delay_ns = config.antenna_delay_ns;
  model.oscillator = config.oscillator;
  for (const ScriptEvent& e : config.script) {
    if (e.kind == ScriptEvent::Kind::kMode) {
      model.events.push_back({e.at_ns, ModelEvent::Kind::kPhase, e.phase});
    } else if (e.kind == ScriptEvent::Kind::kAntenna) {
      model.events.push_back(
          {e.at_ns, e.on ? ModelEvent::Kind::kAntennaOn : ModelEvent::Kind::kAntennaOff});
    }
  }
  return model;
}

StatusBoard::StatusBoard(std::uint64_t seed, std::int64_t start_utc)
    : StatusBoard(ModelConfig{.seed = seed, .start_utc = start_utc}, 1.0) {}

StatusBoard::StatusBoard(ModelConfig config, double time_scale)
    : kind_(config.model), model_(std::move(config)), time_scale_(Scale(time_scale)) {}

std::vector<std::string> StatusBoard::PageAt(std::uint64_t now_ns) {
  return ComposeStatusPage(State(now_ns), kind_);
}

ReceiverState StatusBoard::State(std::uint64_t now_ns) const {
  return model_.StateAt(ReceiverNs(now_ns));
}

std::uint64_t StatusBoard::ReceiverNs(std::uint64_t now_ns) const {
  if (time_scale_ == 1.0) return now_ns;
  // Held at about 285 years: far past any run, and short of the conversion's range.
  constexpr long double kLongest = 9e18L;
  return static_cast<std::uint64_t>(
      std::min(static_cast<long double>(now_ns) * time_scale_, kLongest));
}

std::uint64_t StatusBoard::LineNs(std::uint64_t receiver_ns) const {
  if (time_scale_ == 1.0) return receiver_ns;
  // The division's rounding set right by a step or two; held where ReceiverNs is.
  auto line = static_cast<std::uint64_t>(
      std::min(std::ceil(static_cast<long double>(receiver_ns) / time_scale_), 9e18L));
  for (int step = 0; step < 4 && line > 0 && ReceiverNs(line - 1) >= receiver_ns; ++step) --line;
  for (int step = 0; step < 4 && ReceiverNs(line) < receiver_ns; ++step) ++line;
  return line;
}

Simulator::Simulator(SimulatorConfig config)
    : board_(ModelConfigFor(config), config.time_scale),
      session_(board_, SettingsFor(config)),
      script_(LineEvents(std::move(config.script))),
      hangup_after_ns_(config.hangup_after_ns) {
  if (config.hangup_after_pages) out_.CutInPage(*config.hangup_after_pages);
  if (config.flood_bytes_per_second && *config.flood_bytes_per_second > 0) {
    flood_byte_ns_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(1e9 / *config.flood_bytes_per_second)));
  }
}

void Simulator::Received(std::string_view bytes) {
  if (!silent_) session_.Receive(bytes);
}

void Simulator::LineOpened() {
  if (!silent_) session_.Opened(out_);
}

void Simulator::Advance(std::uint64_t now_ns) {
  now_ns_ = std::max(now_ns_, now_ns);
  const std::uint64_t receiver_ns = board_.ReceiverNs(now_ns);
  while (next_event_ < script_.size() && script_[next_event_].at_ns <= receiver_ns) {
    const ScriptEvent& event = script_[next_event_++];
    if (event.kind == ScriptEvent::Kind::kSend) {
      if (!silent_) out_.Append(event.bytes);
    } else {
      silent_ = event.on;
    }
  }
  if (!silent_) session_.Advance(now_ns, out_);
}

std::string_view Simulator::LineBytes(std::uint64_t now_ns, std::uint64_t bits_per_second) const {
  const std::string_view pending = out_.Pending();
  if (pending.empty() || silent_) return {};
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
  if (const auto deadline = session_.Deadline(); deadline && !silent_) Earliest(wake, *deadline);
  if (next_event_ < script_.size()) Earliest(wake, board_.LineNs(script_[next_event_].at_ns));
  if (hangup_after_ns_) Earliest(wake, *hangup_after_ns_);
  if (!line_blocked) {
    if (!out_.Pending().empty() && !silent_) {
      Earliest(wake, line_pacer_.NextDue(now_ns, ByteTimeNs(bits_per_second)));
    }
    if (flood_byte_ns_) Earliest(wake, flood_pacer_.NextDue(now_ns, *flood_byte_ns_));
  }
  if (wake) wake = std::max(*wake, now_ns);
  return wake;
}

}  // namespace velk::receiver
