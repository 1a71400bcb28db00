// velkd's metrics: every family it serves on /metrics, named by Prometheus' rules (the prefix
// `gpsdo_`, base units: seconds, ratios from 0 to 1 or -1 to 1; `_info` for identity, `_total`
// for counters). The receiver is a label of gpsdo_info only (`name`, velkd's --name): the scrape
// configuration gives each velkd's target its `receiver` label (examples/prometheus/), and a
// query joins gpsdo_info on `instance` for the name velkd was given. A figure the receiver
// has not given yet has no sample, so its family is left out of the scrape. The receiver's
// figures have theirs from kFigureRows (core/receiver_figures.h); velkd's own are listed here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/receiver_figures.h"
#include "core/receiver_state.h"
#include "web/exposition.h"

namespace velk::web {

struct MetricName {
  std::string_view name;
  MetricType type;
  std::string_view unit;    // for OpenMetrics' # UNIT; "" when the figure has none
  std::string_view labels;  // the label names its samples carry, comma-separated
  std::string_view help;
};

// velkd's own families, before and after the receiver's figures in the scrape.
inline constexpr auto kMetricsBeforeFigures = std::to_array<MetricName>({
    {"gpsdo_up", MetricType::kGauge, "", "",
     "1 while the receiver answers its queries, 0 while it is silent or the line is lost"},
    {"gpsdo_info", MetricType::kInfo, "", "name,model,serial,firmware",
     "The receiver's name (velkd's --name) and its identity, as *IDN? gives it"},
    {"gpsdo_sync_state", MetricType::kGauge, "", "state",
     "The SmartClock mode: 1 for the present state, 0 for the others"},
});
inline constexpr auto kMetricsAfterFigures = std::to_array<MetricName>({
    {"gpsdo_satellite_signal", MetricType::kGauge, "", "prn",
     "Signal level of each tracked satellite, in the receiver's own units"},
    {"gpsdo_health_ok", MetricType::kGauge, "", "item",
     "1 for each health monitor item that is OK, 0 for one that is not"},
    {"gpsdo_last_reply_timestamp_seconds", MetricType::kGauge, "seconds", "",
     "Unix time of the last complete reply from the receiver"},
    {"gpsdo_last_page_timestamp_seconds", MetricType::kGauge, "seconds", "",
     "Unix time of the last status page poll: the figures only a page gives are as of then"},
    {"gpsdo_poll_errors_total", MetricType::kCounter, "", "kind",
     "Queries that got no usable reply, by kind of failure"},
    {"gpsdo_events_total", MetricType::kCounter, "", "kind", "Events recorded, by kind"},
    {"gpsdo_events_held_back_total", MetricType::kCounter, "", "kind",
     "Events recorded but not told (log, hook, MQTT) when they came, by the rate limit of their "
     "kind (--event-limit)"},
    {"gpsdo_line_reconnects_total", MetricType::kCounter, "", "",
     "Times the serial line was opened again after it was lost"},
    {"gpsdo_mqtt_connected", MetricType::kGauge, "", "",
     "1 while velkd is connected to its MQTT broker (--mqtt), 0 while it is not"},
    {"gpsdo_store_errors_total", MetricType::kCounter, "", "kind",
     "Writes the database refused, by kind of failure"},
    {"gpsdo_time_samples_total", MetricType::kCounter, "", "",
     "Time code samples given to the NTP daemon"},
    {"gpsdo_time_rejected_total", MetricType::kCounter, "", "reason",
     "Time codes withheld from the NTP daemon, by reason"},
    {"gpsdo_host_clock_offset_seconds", MetricType::kGauge, "seconds", "",
     "The host's clock less the receiver's time code, at the last sample served"},
    {"gpsdo_line_holder", MetricType::kGauge, "", "holder",
     "Who holds the receiver's line: 1 for velkd, velk (the shared pseudo-terminal) or tcp "
     "(a line-port client), 0 for the others"},
});

// The holders of gpsdo_line_holder, in its series' order.
inline constexpr auto kLineHolders = std::to_array<std::string_view>({"velkd", "velk", "tcp"});

// A figure's gauge, made from its row of kFigureRows: its value is the figure divided by the
// divisor of its unit (a percentage as a ratio).
struct FigureMetric {
  MetricName name;
  std::size_t figure;  // its row in kFigureRows
  double divisor;
};

inline constexpr std::size_t kFigureMetricCount = [] {
  std::size_t count = 0;
  for (const FigureRow& row : kFigureRows) count += !row.metric.empty();
  return count;
}();

inline constexpr auto kFigureMetrics = [] {
  std::array<FigureMetric, kFigureMetricCount> metrics{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFigureCount; ++i) {
    const FigureRow& row = kFigureRows[i];
    if (row.metric.empty()) continue;
    const FigureUnitInfo& unit = UnitInfo(row.unit);
    metrics[n++] = {
        {row.metric, MetricType::kGauge, unit.metric_unit, "", row.help}, i, unit.metric_divisor};
  }
  return metrics;
}();

// Every family velkd serves, in the scrape's order.
inline constexpr auto kMetricNames = [] {
  std::array<MetricName,
             kMetricsBeforeFigures.size() + kFigureMetricCount + kMetricsAfterFigures.size()>
      all{};
  std::size_t n = 0;
  for (const MetricName& m : kMetricsBeforeFigures) all[n++] = m;
  for (const FigureMetric& m : kFigureMetrics) all[n++] = m.name;
  for (const MetricName& m : kMetricsAfterFigures) all[n++] = m;
  return all;
}();

// The values of gpsdo_sync_state's `state` label, one series each, the SmartClock modes of the
// status page: their names' table is core/receiver_state.h.
inline constexpr auto kSyncStates = kSyncStateLabels;

// The table's entry for `name`, if it has one.
constexpr std::optional<MetricName> FindMetricName(std::string_view name) {
  for (const MetricName& m : kMetricNames) {
    if (m.name == name) return m;
  }
  return std::nullopt;
}

// The entry for `name`, found when the program is compiled; a name without one does not compile.
consteval MetricName MetricNamed(std::string_view name) {
  if (const std::optional<MetricName> m = FindMetricName(name)) return *m;
  throw "no such metric in kMetricNames";
}

// An empty family made from a table entry, for the caller to add samples to:
//   MetricFamily up = FamilyFor(*FindMetricName("gpsdo_up"));
inline MetricFamily FamilyFor(const MetricName& m) {
  return MetricFamily{.name = std::string(m.name),
                      .type = m.type,
                      .help = std::string(m.help),
                      .unit = std::string(m.unit),
                      .samples = {}};
}

}  // namespace velk::web
