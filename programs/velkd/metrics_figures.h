// velkd's /metrics: the recorder's latest snapshot as the figures the metric families are made
// of (web/receiver_metrics.h), and the listener that serves them. The snapshot is read through
// the recorder's SnapshotHolder, so a scrape never waits on the line or the store.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "recorder/snapshot.h"
#include "web/receiver_metrics.h"
#include "web/server.h"

namespace velk {

// "Self Test" -> "self_test", "GPS Rcv" -> "gps_rcv": a health item's name as a label value.
std::string HealthLabel(const std::string& name);

// The metrics of one snapshot (null: nothing published yet, the receiver not up): its figures
// whole, the page-borne ones between pages as the last page poll gave them (with that poll's
// time, gpsdo_last_page_timestamp_seconds). A figure the snapshot does not hold is left out, and
// so is every figure of a receiver that is silent or whose line is lost: only its identity, the
// times of its last complete reply and page and velkd's own counters stay. Each tracked satellite
// gives its signal level, one series per PRN.
web::ReceiverMetrics MetricsOf(const recorder::Snapshot* snapshot);

// velkd's /healthz: 200 "ok" while the receiver's polls are recorded (or nothing was polled
// yet), 503 "not ok: <why>" while the store takes none (a full disk, a damaged database), so
// that a check from outside sees what the log and the events say. The receiver's own state is
// not in it: a silent receiver is the metrics' and alerts' matter.
web::Response HealthResponse(const recorder::Snapshot* snapshot);

// The /metrics route over a SnapshotHolder: at each scrape, the latest snapshot's figures with
// the receiver's name (velkd's --name, in gpsdo_info from the first scrape on) and, with
// --mqtt, whether the broker is connected now (`mqtt_connected`, asked at each scrape).
class SnapshotMetrics {
 public:
  SnapshotMetrics(const recorder::SnapshotHolder& published, std::string name,
                  std::function<bool()> mqtt_connected = {})
      : published_(published), name_(std::move(name)), mqtt_connected_(std::move(mqtt_connected)) {}
  web::ReceiverMetrics Latest() const {
    web::ReceiverMetrics m = MetricsOf(published_.Latest().get());
    m.name = name_;
    if (mqtt_connected_) m.mqtt_connected = mqtt_connected_();
    return m;
  }

 private:
  const recorder::SnapshotHolder& published_;
  const std::string name_;
  const std::function<bool()> mqtt_connected_;
};

}  // namespace velk
