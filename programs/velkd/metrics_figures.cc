#include "programs/velkd/metrics_figures.h"

#include <algorithm>
#include <cctype>

namespace velk {

namespace {

std::optional<std::string> SyncStateLabel(ReceiverState state) {
  const std::string_view label = NamesOf(state).metric_label;
  if (label.empty()) return std::nullopt;
  return std::string(label);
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

web::ReceiverMetrics MetricsOf(const recorder::Snapshot* snapshot) {
  web::ReceiverMetrics m;
  if (snapshot == nullptr) return m;
  const recorder::Snapshot& s = *snapshot;
  m.up = Answering(s);
  if (s.last_reply_utc_ms) m.last_reply_unix_s = static_cast<double>(*s.last_reply_utc_ms) / 1000.0;
  if (s.page_figures_utc_ms) {
    m.last_page_unix_s = static_cast<double>(*s.page_figures_utc_ms) / 1000.0;
  }
  // velkd's own counters go on through a silence or a lost line: that is when they move.
  for (const auto& [kind, count] : s.counts.poll_errors) {
    m.poll_errors[kind] = static_cast<double>(count);
  }
  for (const auto& [kind, count] : s.counts.events) m.events[kind] = static_cast<double>(count);
  for (const auto& [kind, count] : s.counts.events_held_back) {
    m.events_held_back[kind] = static_cast<double>(count);
  }
  for (const auto& [kind, count] : s.counts.store_errors) {
    m.store_errors[kind] = static_cast<double>(count);
  }
  m.line_reconnects = static_cast<double>(s.counts.line_reconnects);
  m.line_holder = s.line_holder;
  if (s.time_service) {
    m.time_samples = static_cast<double>(s.time_service->samples);
    for (const auto& [reason, count] : s.time_service->rejected) {
      m.time_rejected[reason] = static_cast<double>(count);
    }
    m.host_clock_offset_s = s.time_service->host_offset_seconds;
  }
  if (s.identity) {
    m.model = s.identity->model;
    m.serial = s.identity->serial;
    m.firmware = s.identity->firmware;
  }
  // While the receiver is silent or the line is lost, the last figures are old: they are not
  // shown as if they were the present ones.
  if (!m.up) return m;
  m.sync_state = SyncStateLabel(s.state);
  // Between pages the page-borne figures are the last page's, as old as
  // gpsdo_last_page_timestamp_seconds says.
  m.figures = recorder::FiguresNow(s);
  for (const recorder::SatelliteRow& sat : s.satellites) {
    if (!sat.tracked || !sat.signal) continue;
    // A PRN twice on one page would be two series of the same name and labels.
    const bool seen = std::any_of(m.satellite_signals.begin(), m.satellite_signals.end(),
                                  [&](const web::SatelliteSignal& o) { return o.prn == sat.prn; });
    if (!seen)
      m.satellite_signals.push_back({.prn = sat.prn, .level = static_cast<double>(*sat.signal)});
  }
  for (const status::HealthItem& item : s.health) {
    m.health.push_back({.item = HealthLabel(item.name), .ok = item.ok});
  }
  return m;
}

web::Response HealthResponse(const recorder::Snapshot* snapshot) {
  if (snapshot == nullptr || !snapshot->not_recording) return {.body = "ok\n"};
  std::string why = *snapshot->not_recording;
  for (char& c : why) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return {.status = 503, .body = "not ok: " + why + "\n"};
}

}  // namespace velk
