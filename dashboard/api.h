// The dashboard's JSON API, read-only: the latest snapshot as the recorder published it, and
// the history read from the store through the API's own read-only connections (never the
// recorder's), opened as requests need them. Each answer is bounded: at
// most kMostPoints buckets per series, kMostEvents events, kMostSkyRows satellite rows,
// kMostPhaseSlots readings behind a stability curve. History reads take their turns, in the
// order asked, kMostReadsAtOnce at a time, so that the memory they take (a few megabytes each,
// for a month) stays bounded however many clients ask at once. Bad parameters get 400 with
// {"error": "..."}; a store that cannot be read gets 503.
//
//   /api/snapshot                 the receiver's state now (the header of the page), the last
//                                 reply's time and whether the figures are older than the state
//   /api/page                     the latest status page, as lines of text
//   /api/record                   where the record begins and ends: its oldest and newest
//                                 samples' times (null while nothing is recorded)
//   /api/samples?from&to&points   min, max and mean per bucket of the plotted series (null
//                                 for a gap in the record between two buckets), and the
//                                 holdover and line-lost periods
//   /api/events?from&to           the events, oldest first (the latest kMostEvents)
//   /api/sky?hours                the satellites now and their tracks over the hours before
//   /api/adev?from&to             the stability of the recorded 1 PPS TI: the overlapping
//                                 Allan deviation ("points"), and the four deviations with
//                                 their intervals and noise types ("deviations", "label"),
//                                 each point "backed" where enough of the record stands behind
//                                 it to draw it (stability_backing.h)
//   /api/holdovers?from&to        the holdovers begun in the range (holdover_history.h), each
//                                 with its predicted and actual error, and their summary
//   /api/ageing                   the oscillator's ageing from the locked EFC: its trend,
//                                 steps, reversals and rail forecast (ageing_json.h)
//   /api/live                     the snapshot as it changes (live.h)
// Times are UTC milliseconds since 1970. A range left out ends at the newest sample.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/snapshot.h"
#include "web/server.h"

namespace velk::store {
class Store;
}

namespace velk::dashboard {

inline constexpr int kMostPoints = 5000;
inline constexpr int kDefaultPoints = 1000;
inline constexpr std::size_t kMostEvents = 2000;
inline constexpr std::size_t kMostSkyRows = 200'000;
inline constexpr std::size_t kMostPhaseSlots = 4'000'000;
// What the stability curves are, for their caption.
inline constexpr std::string_view kStabilityLabel =
    "the receiver's 1 PPS against GPS through its own loop, not the free-running stability of "
    "the 10 MHz output";
inline constexpr int kMostSkyHours = 48;
inline constexpr std::size_t kIdleStores = 1;
inline constexpr std::size_t kMostReadsAtOnce = 1;

struct DashboardSources {
  std::string name;        // the receiver's name (--name)
  std::string store_path;  // the recorder's database file
  // The latest published snapshot, or null before the first; called on listener threads.
  std::function<std::shared_ptr<const recorder::Snapshot>()> latest;
  std::function<std::int64_t()> now_ms;      // the range's end when the store has no sample
  std::function<bool()> mqtt_connected;      // with --mqtt: the broker is connected now
  double holdover_limit_s = 1e-6;            // --holdover-limit, for the budget's words
  std::optional<double> efc_hz_per_percent;  // --efc-hz-per-percent, for the ageing's scale
};

// The state the badge shows: "not recording", "line lost", "silent", then the receiver's own
// ("locked", "recovery", "holdover", "power-up", "unknown").
std::string BadgeState(const recorder::Snapshot* snapshot);

class DashboardApi {
 public:
  explicit DashboardApi(DashboardSources sources);
  ~DashboardApi();
  DashboardApi(const DashboardApi&) = delete;
  DashboardApi& operator=(const DashboardApi&) = delete;

  web::Response Snapshot(const web::Request& request);
  web::Response Page(const web::Request& request);
  web::Response Record(const web::Request& request);
  web::Response Samples(const web::Request& request);
  web::Response Events(const web::Request& request);
  web::Response Sky(const web::Request& request);
  web::Response Holdovers(const web::Request& request);
  web::Response Adev(const web::Request& request);
  web::Response Ageing(const web::Request& request);

  // The snapshot as /api/snapshot gives it (also pushed to live clients).
  std::string SnapshotJson() const;

 private:
  // Runs `read` on one of the API's read-only store connections (one per request at a time,
  // opened as needed and up to kIdleStores kept), in its turn: reads run in the order asked,
  // kMostReadsAtOnce at a time; 503 when the store cannot be opened. SQLite lets a read go on
  // beside the recorder's writes.
  web::Response WithStore(const std::function<web::Response(store::Store&)>& read);

  const DashboardSources sources_;
  std::mutex stores_mutex_;
  std::condition_variable read_done_;
  // Turns by ticket: a read may run once its ticket is below reads_done_ + kMostReadsAtOnce.
  std::uint64_t next_ticket_ = 0;
  std::uint64_t reads_done_ = 0;
  std::vector<std::unique_ptr<store::Store>> idle_stores_;
  std::mutex adev_mutex_;
  // The last stability answer and its range: the page asks the same range (its end rounded)
  // at every load, and a month of readings takes a while to go through.
  struct AdevAnswer {
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
    std::int64_t newest_ms = 0;  // the newest sample when it was made
    std::string body;
  };
  AdevAnswer last_adev_;
};

// A JSON answer, and a JSON error answer {"error": reason}.
web::Response JsonResponse(std::string body, int status = 200);
web::Response JsonError(int status, std::string_view reason);

}  // namespace velk::dashboard
