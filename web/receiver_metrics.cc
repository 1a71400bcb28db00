#include "web/receiver_metrics.h"

#include "web/metric_names.h"

namespace velk::web {

namespace {

// velkd's own families, found in the table when the program is compiled.
constexpr MetricName kUp = MetricNamed("gpsdo_up");
constexpr MetricName kInfo = MetricNamed("gpsdo_info");
constexpr MetricName kSyncState = MetricNamed("gpsdo_sync_state");
constexpr MetricName kSatelliteSignal = MetricNamed("gpsdo_satellite_signal");
constexpr MetricName kHealthOk = MetricNamed("gpsdo_health_ok");
constexpr MetricName kLastReply = MetricNamed("gpsdo_last_reply_timestamp_seconds");
constexpr MetricName kLastPage = MetricNamed("gpsdo_last_page_timestamp_seconds");
constexpr MetricName kPollErrors = MetricNamed("gpsdo_poll_errors_total");
constexpr MetricName kEvents = MetricNamed("gpsdo_events_total");
constexpr MetricName kEventsHeldBack = MetricNamed("gpsdo_events_held_back_total");
constexpr MetricName kLineReconnects = MetricNamed("gpsdo_line_reconnects_total");
constexpr MetricName kMqttConnected = MetricNamed("gpsdo_mqtt_connected");
constexpr MetricName kStoreErrors = MetricNamed("gpsdo_store_errors_total");
constexpr MetricName kTimeSamples = MetricNamed("gpsdo_time_samples_total");
constexpr MetricName kTimeRejected = MetricNamed("gpsdo_time_rejected_total");
constexpr MetricName kHostClockOffset = MetricNamed("gpsdo_host_clock_offset_seconds");
constexpr MetricName kLineHolder = MetricNamed("gpsdo_line_holder");

void AddIf(std::vector<MetricFamily>& out, const MetricName& name,
           const std::optional<double>& value) {
  if (!value) return;
  MetricFamily family = FamilyFor(name);
  family.samples.push_back({{}, *value});
  out.push_back(std::move(family));
}

void AddByLabel(std::vector<MetricFamily>& out, const MetricName& name, const char* label,
                const std::map<std::string, double>& values) {
  MetricFamily family = FamilyFor(name);
  for (const auto& [key, value] : values) family.samples.push_back({{{label, key}}, value});
  out.push_back(std::move(family));
}

}  // namespace

std::vector<MetricFamily> ReceiverMetricFamilies(const ReceiverMetrics& m) {
  std::vector<MetricFamily> out;
  AddIf(out, kUp, m.up ? 1.0 : 0.0);
  if (!m.name.empty() || m.model || m.serial || m.firmware) {
    MetricFamily info = FamilyFor(kInfo);
    info.samples.push_back({{{"name", m.name},
                             {"model", m.model.value_or("")},
                             {"serial", m.serial.value_or("")},
                             {"firmware", m.firmware.value_or("")}},
                            1});
    out.push_back(std::move(info));
  }
  if (m.sync_state) {
    MetricFamily state = FamilyFor(kSyncState);
    for (std::string_view s : kSyncStates) {
      state.samples.push_back({{{"state", std::string(s)}}, s == *m.sync_state ? 1.0 : 0.0});
    }
    out.push_back(std::move(state));
  }
  for (const FigureMetric& metric : kFigureMetrics) {
    if (const std::optional<double> value = FigureNumber(m.figures, metric.figure)) {
      AddIf(out, metric.name, *value / metric.divisor);
    }
  }
  if (!m.satellite_signals.empty()) {
    MetricFamily signal = FamilyFor(kSatelliteSignal);
    for (const SatelliteSignal& s : m.satellite_signals) {
      signal.samples.push_back({{{"prn", std::to_string(s.prn)}}, s.level});
    }
    out.push_back(std::move(signal));
  }
  if (!m.health.empty()) {
    MetricFamily health = FamilyFor(kHealthOk);
    for (const HealthItem& h : m.health) {
      health.samples.push_back({{{"item", h.item}}, h.ok ? 1.0 : 0.0});
    }
    out.push_back(std::move(health));
  }
  AddIf(out, kLastReply, m.last_reply_unix_s);
  AddIf(out, kLastPage, m.last_page_unix_s);
  AddByLabel(out, kPollErrors, "kind", m.poll_errors);
  AddByLabel(out, kEvents, "kind", m.events);
  AddByLabel(out, kEventsHeldBack, "kind", m.events_held_back);
  AddIf(out, kLineReconnects, m.line_reconnects);
  if (m.mqtt_connected) AddIf(out, kMqttConnected, *m.mqtt_connected ? 1.0 : 0.0);
  AddByLabel(out, kStoreErrors, "kind", m.store_errors);
  if (m.time_samples) {
    AddIf(out, kTimeSamples, m.time_samples);
    AddByLabel(out, kTimeRejected, "reason", m.time_rejected);
  }
  AddIf(out, kHostClockOffset, m.host_clock_offset_s);
  if (m.line_holder) {
    MetricFamily holder = FamilyFor(kLineHolder);
    for (std::string_view h : kLineHolders) {
      holder.samples.push_back({{{"holder", std::string(h)}}, h == *m.line_holder ? 1.0 : 0.0});
    }
    out.push_back(std::move(holder));
  }
  return out;
}

}  // namespace velk::web
