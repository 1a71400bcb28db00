// The health model: one poll's numeric replies and the latest complete status page in, the
// receiver's state and every figure out, as a Snapshot.
//
// The state comes from the numbers first, as they are fresh every interval: the hold duration's
// flag (or the holdover lamp) says holdover. Otherwise the page's `>>` marker says which mode; a
// page of an earlier poll still saying holdover when the numbers no longer do is older than the
// holdover's end, and the receiver is in recovery; but this poll's page, asked after its numbers,
// is the newer word: saying holdover, the holdover began while the poll went. Without a page: FFOM
// 3 is power-up, the GPS lock lamp with FFOM 0 or 1 is locked, anything else unknown. Outputs are
// valid as the page's summary says, or without a page as the time code's validity says.
#pragma once

#include <cstdint>
#include <optional>

#include "recorder/queries.h"
#include "recorder/snapshot.h"
#include "status/status_report.h"

namespace velk::recorder {

// The latest page that was read whole, with its date checked for the week rollover.
struct PageFacts {
  status::StatusReport report;
  std::int64_t utc_ms = 0;  // when it came
  std::optional<status::CivilDateTime> corrected_time;
  int date_corrections = 0;
};

// `page_after_numbers`: the page came in this poll, after the numbers.
ReceiverState DeriveState(const PollReplies& replies, const status::StatusReport* page,
                          bool page_after_numbers = false);

// `utc_ms`: when the page came, by the system clock; the page's date is checked against it.
PageFacts ReadPageFacts(const status::StatusReport& report, std::int64_t utc_ms);

Snapshot MakeSnapshot(const PollReplies& replies, const PageFacts* page, std::int64_t utc_ms,
                      std::uint64_t monotonic_ns);

}  // namespace velk::recorder
