// Snapshot: what the recorder knows of its receiver at one moment, as one plain immutable value:
// the state the health model made of the latest replies and page, and every figure read (whole,
// as ReceiverFigures). Absent figures are absent (never zero). The latest snapshot is published
// through SnapshotHolder for readers on other threads (metrics, the dashboard's live view): they
// take a shared pointer and read it at leisure while the recorder goes on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ageing.h"
#include "core/receiver_figures.h"
#include "core/receiver_state.h"
#include "status/civil_date.h"
#include "status/replies.h"
#include "status/status_report.h"

namespace velk::recorder {

// The health model's state and its names (core/receiver_state.h).
using velk::ReceiverState;
using velk::StateName;

// One satellite of the latest page's tables.
struct SatelliteRow {
  int prn = 0;
  bool tracked = false;
  std::optional<int> signal;             // tracked ones only, in the receiver's units
  std::optional<int> elevation_degrees;  // absent where the page shows `--`
  std::optional<int> azimuth_degrees;
  friend bool operator==(const SatelliteRow&, const SatelliteRow&) = default;
};

// velkd's own counts since it started, for its metrics: they only grow, and every kind is there
// from the start at 0 (poll_error.h's kinds, events.h's kinds by name, the store's
// kWriteFailureKinds).
struct RecorderCounts {
  std::map<std::string, std::uint64_t> poll_errors;       // queries without a usable reply, by kind
  std::map<std::string, std::uint64_t> events;            // events recorded, by kind
  std::map<std::string, std::uint64_t> events_held_back;  // not told: the kind's rate limit
  std::uint64_t line_reconnects = 0;                      // opens of the line after it was lost
  std::map<std::string, std::uint64_t> store_errors;      // writes the store refused, by kind
  friend bool operator==(const RecorderCounts&, const RecorderCounts&) = default;
};

// What the metrics and the dashboard show of the time service.
struct TimeServiceFigures {
  bool serving = false;
  std::string badge;  // "serving time" or "time withheld: <reason>"
  std::uint64_t samples = 0;
  std::map<std::string, std::uint64_t> rejected;  // every reason from the start
  std::optional<double> host_offset_seconds;      // host less receiver, at the last sample served
  friend bool operator==(const TimeServiceFigures&, const TimeServiceFigures&) = default;
};

struct Snapshot {
  std::int64_t utc_ms = 0;  // when the figures were read (the end of the poll)
  std::uint64_t monotonic_ns = 0;
  bool line_up = false;      // the device is open
  bool silent = false;       // no complete reply for the configured number of intervals
  bool line_shared = false;  // another holds the line: the figures come from what it asks
  // Who holds the line: "velkd", "velk" (the shared pseudo-terminal) or "tcp" (a line-port
  // client), and from where (velk's pseudo-terminal, the client's address).
  std::string line_holder = "velkd";
  std::string line_holder_from;
  std::optional<status::Identity> identity;

  ReceiverState state = ReceiverState::kUnknown;
  ReceiverFigures figures;
  std::optional<status::LeapPending> leap_pending;
  std::optional<bool> health_ok;
  std::vector<status::HealthItem> health;
  std::optional<status::CivilDateTime> receiver_time;  // the page's, corrected for rollover
  int date_corrections = 0;                            // 1024-week steps added to the page's date
  std::optional<std::int64_t> page_utc_ms;  // when the page these page figures come from came
  // The page-borne figures (kFigureRows' FigureSource::kPage) as velkd's last page poll gave
  // them, and when: `figures` has the ones asked with the page only in the poll that asked
  // them (as the store records them), so the live views take these between pages
  // (FiguresNow). A page velk asked for on the shared line asks none of them: it leaves these.
  ReceiverFigures page_figures;
  std::optional<std::int64_t> page_figures_utc_ms;
  std::vector<SatelliteRow> satellites;  // that page's: the tracked first, in its order
  // The oscillator's ageing as last analysed (recorder/oscillator_watch.h); null until known.
  std::shared_ptr<const analysis::Ageing> ageing;

  // The recorder's own, as of the publication (not of the figures).
  std::optional<std::int64_t> last_reply_utc_ms;  // the last complete reply heard
  // Why nothing is being recorded ("disk full", "cannot record: ..."); none while it is.
  std::optional<std::string> not_recording;
  RecorderCounts counts;
  std::optional<TimeServiceFigures> time_service;  // with --time-service
};

// The figures as they stand at the snapshot: its own, and the last page's page-borne ones between
// pages. What /metrics, the dashboard's live view and MQTT show.
inline ReceiverFigures FiguresNow(const Snapshot& snapshot) {
  return WithPageFigures(snapshot.figures, snapshot.page_figures);
}

// The latest snapshot, shared between the recorder (which publishes) and its readers.
class SnapshotHolder {
 public:
  void Publish(std::shared_ptr<const Snapshot> snapshot) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(snapshot);
  }
  // Null until the first publication.
  std::shared_ptr<const Snapshot> Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> latest_;
};

}  // namespace velk::recorder
