#include "recorder/metrics_figures.h"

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

web::ReceiverFigures FiguresOf(const recorder::Snapshot* snapshot,
                               std::optional<std::int64_t> last_reply_ms) {
  web::ReceiverFigures f;
  if (last_reply_ms) f.last_reply_unix_s = static_cast<double>(*last_reply_ms) / 1000.0;
  if (snapshot == nullptr) return f;
  const recorder::Snapshot& s = *snapshot;
  f.up = Answering(s);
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
  for (const status::HealthItem& item : s.health) {
    f.health.push_back({.item = HealthLabel(item.name), .ok = item.ok});
  }
  f.alarm = s.alarm_lamp;
  if (s.receiver_time) f.date_corrected = s.date_corrections > 0;
  return f;
}

web::ReceiverFigures SnapshotMetrics::Latest() {
  const std::shared_ptr<const recorder::Snapshot> snapshot = published_.Latest();
  std::lock_guard lock(mutex_);
  if (snapshot && Answering(*snapshot)) last_reply_ms_ = snapshot->utc_ms;
  return FiguresOf(snapshot.get(), last_reply_ms_);
}

}  // namespace velk
