#include "recorder/metrics_figures.h"

#include <algorithm>
#include <cctype>

namespace velk {

namespace {

std::optional<std::string> SyncStateLabel(recorder::ReceiverState state) {
  switch (state) {
    case recorder::ReceiverState::kLocked:
      return "locked";
    case recorder::ReceiverState::kRecovery:
      return "recovery";
    case recorder::ReceiverState::kHoldover:
      return "holdover";
    case recorder::ReceiverState::kPowerUp:
      return "power_up";
    case recorder::ReceiverState::kUnknown:
      break;
  }
  return std::nullopt;
}

bool Answering(const recorder::Snapshot& s) {
  return s.line_up && !s.silent;
}

}  // namespace

std::string HealthLabel(const std::string& name) {
  std::string label;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      label += static_cast<char>(std::tolower(u));
    } else if (!label.empty() && label.back() != '_') {
      label += '_';
    }
  }
  while (!label.empty() && label.back() == '_') label.pop_back();
  return label;
}

web::ReceiverFigures FiguresOf(const recorder::Snapshot* snapshot) {
  web::ReceiverFigures f;
  if (snapshot == nullptr) return f;
  const recorder::Snapshot& s = *snapshot;
  f.up = Answering(s);
  if (s.last_reply_utc_ms) f.last_reply_unix_s = static_cast<double>(*s.last_reply_utc_ms) / 1000.0;
  // velkd's own counters go on through a silence or a lost line: that is when they move.
  for (const auto& [kind, count] : s.counts.poll_errors) {
    f.poll_errors[kind] = static_cast<double>(count);
  }
  for (const auto& [kind, count] : s.counts.events) f.events[kind] = static_cast<double>(count);
  f.line_reconnects = static_cast<double>(s.counts.line_reconnects);
  if (s.identity) {
    f.model = s.identity->model;
    f.serial = s.identity->serial;
    f.firmware = s.identity->firmware;
  }
  // While the receiver is silent or the line is lost, the last figures are old: they are not
  // shown as if they were the present ones.
  if (!f.up) return f;
  f.sync_state = SyncStateLabel(s.state);
  f.outputs_valid = s.outputs_valid;
  f.tfom = s.tfom;
  f.ffom = s.ffom;
  f.pps_time_interval_s = s.ti_seconds;
  if (s.efc_percent) f.efc_ratio = *s.efc_percent / 100.0;
  f.holdover = s.in_holdover;
  f.holdover_duration_s = s.holdover_duration_seconds;
  f.holdover_uncertainty_predicted_s = s.predicted_uncertainty_seconds;
  f.satellites_tracked = s.satellites_tracked;
  f.satellites_visible = s.satellites_visible;
  for (const recorder::SatelliteRow& sat : s.satellites) {
    if (!sat.tracked || !sat.signal) continue;
    // A PRN twice on one page would be two series of the same name and labels.
    const bool seen = std::any_of(f.satellite_signals.begin(), f.satellite_signals.end(),
                                  [&](const web::SatelliteSignal& o) { return o.prn == sat.prn; });
    if (!seen)
      f.satellite_signals.push_back({.prn = sat.prn, .level = static_cast<double>(*sat.signal)});
  }
  for (const status::HealthItem& item : s.health) {
    f.health.push_back({.item = HealthLabel(item.name), .ok = item.ok});
  }
  f.alarm = s.alarm_lamp;
  if (s.receiver_time) f.date_corrected = s.date_corrections > 0;
  return f;
}

}  // namespace velk
