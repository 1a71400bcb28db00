// One receiver's figures as velkd's metric families (metric_names.h). ReceiverMetrics is a plain
// value that velkd fills from its latest snapshot; every figure is optional, and one the receiver
// has not given yet gives no sample (its family is absent from the scrape, never zero). The
// counters are velkd's own: each is there once velkd counts it, the counters by kind with a
// series for each kind in their map (velkd puts every kind it knows there at 0 from the
// start, so that rate() sees the first one counted).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/receiver_figures.h"
#include "web/exposition.h"

namespace velk::web {

struct SatelliteSignal {
  int prn = 0;
  double level = 0;  // in the receiver's units (0-255, or C/N in dB-Hz)
};

struct HealthItem {
  std::string item;  // "self_test", "oven_power", ...: snake_case of the page's label
  bool ok = false;
};

struct ReceiverMetrics {
  bool up = false;   // the receiver answers
  std::string name;  // velkd's --name; "" for none
  std::optional<std::string> model, serial, firmware;
  std::optional<std::string> sync_state;  // one of kSyncStates
  ReceiverFigures figures;                // each with a metric in its row gives its gauge
  std::vector<SatelliteSignal> satellite_signals;
  std::vector<HealthItem> health;
  std::optional<double> last_reply_unix_s;
  std::optional<double> last_page_unix_s;          // the page poll the page-borne figures are from
  std::map<std::string, double> poll_errors;       // by kind
  std::map<std::string, double> events;            // by kind
  std::map<std::string, double> events_held_back;  // by kind
  std::map<std::string, double> store_errors;      // by kind
  std::optional<double> line_reconnects;
  std::optional<bool> mqtt_connected;  // none without --mqtt
  // With the time service only.
  std::optional<double> time_samples;
  std::map<std::string, double> time_rejected;  // by reason
  std::optional<double> host_clock_offset_s;
  std::optional<std::string> line_holder;  // one of kLineHolders; none before the first snapshot
};

// In the order of kMetricNames; gpsdo_sync_state has one series per state of kSyncStates once
// the state is known; gpsdo_info is there once the name or any part of the identity is known
// (a part not known is an empty label value), so velkd's name is there from the first scrape.
std::vector<MetricFamily> ReceiverMetricFamilies(const ReceiverMetrics& metrics);

}  // namespace velk::web
