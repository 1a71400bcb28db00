// velkd's /metrics: the recorder's latest snapshot as the figures the metric families are made
// of (web/receiver_metrics.h), and the listener that serves them. The snapshot is read through
// the recorder's SnapshotHolder, so a scrape never waits on the line or the store.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recorder/snapshot.h"
#include "web/receiver_metrics.h"
#include "web/server.h"

namespace velk {

// "Self Test" -> "self_test", "GPS Rcv" -> "gps_rcv": a health item's name as a label value.
std::string HealthLabel(const std::string& name);

// The figures of one snapshot (null: nothing read yet, the receiver not up). A figure the
// snapshot does not hold is left out, and so is every figure of a receiver that is silent or
// whose line is lost (only its identity stays). `last_reply_ms` is the UTC time of the latest
// snapshot with the receiver answering, kept by the caller across snapshots.
web::ReceiverFigures FiguresOf(const recorder::Snapshot* snapshot,
                               std::optional<std::int64_t> last_reply_ms);

// The /metrics route over a SnapshotHolder: at each scrape, the latest snapshot's figures. It
// remembers the time of the last snapshot in which the receiver answered, for
// gpsdo_last_reply_timestamp_seconds.
class SnapshotMetrics {
 public:
  explicit SnapshotMetrics(const recorder::SnapshotHolder& published) : published_(published) {}
  web::ReceiverFigures Latest();

 private:
  const recorder::SnapshotHolder& published_;
  std::mutex mutex_;
  std::optional<std::int64_t> last_reply_ms_;
};

}  // namespace velk
