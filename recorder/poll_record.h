// From the recorder's values to the store's records: a snapshot as a sample, a page's satellite
// tables as observations, an event as an event record.
#pragma once

#include <cstdint>
#include <vector>

#include "recorder/events.h"
#include "recorder/snapshot.h"
#include "status/status_report.h"
#include "store/records.h"

namespace velk::recorder {

store::Sample SampleOf(const Snapshot& snapshot);
std::vector<store::SatelliteObservation> SatellitesOf(const status::StatusReport& report,
                                                      std::int64_t utc_ms);
store::EventRecord RecordOf(const Event& event);

}  // namespace velk::recorder
