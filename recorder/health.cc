#include "recorder/health.h"

#include "status/rollover.h"

namespace velk::recorder {
namespace {

std::optional<bool> OutputsFromSummary(const std::optional<std::string>& summary) {
  if (!summary) return std::nullopt;
  if (summary->starts_with("Outputs Invalid")) return false;
  if (summary->starts_with("Outputs Valid")) return true;
  return std::nullopt;
}

ReceiverState FromMode(status::SyncMode mode) {
  switch (mode) {
    case status::SyncMode::kLocked:
      return ReceiverState::kLocked;
    case status::SyncMode::kRecovery:
      return ReceiverState::kRecovery;
    case status::SyncMode::kHoldover:
      return ReceiverState::kHoldover;
    case status::SyncMode::kPowerUp:
      return ReceiverState::kPowerUp;
    case status::SyncMode::kSuspended:
      break;
  }
  return ReceiverState::kUnknown;
}

}  // namespace

ReceiverState DeriveState(const PollReplies& replies, const status::StatusReport* page,
                          bool page_after_numbers) {
  const ReceiverFigures& figures = replies.figures;
  std::optional<bool> holdover;
  if (figures.holdover)
    holdover = *figures.holdover;
  else if (figures.holdover_lamp)
    holdover = *figures.holdover_lamp;
  if (holdover.value_or(false)) return ReceiverState::kHoldover;

  if (page != nullptr && page->sync_mode) {
    const ReceiverState from_page = FromMode(*page->sync_mode);
    if (from_page == ReceiverState::kHoldover && holdover.has_value() && !page_after_numbers) {
      return ReceiverState::kRecovery;
    }
    return from_page;
  }
  if (figures.ffom == 3) return ReceiverState::kPowerUp;
  if (figures.gps_lock_lamp.value_or(false) && figures.ffom && *figures.ffom <= 1) {
    return ReceiverState::kLocked;
  }
  return ReceiverState::kUnknown;
}

PageFacts ReadPageFacts(const status::StatusReport& report, std::int64_t utc_ms) {
  PageFacts facts{.report = report, .utc_ms = utc_ms};
  if (report.time && status::IsValidDate(*report.time)) {
    const std::int64_t seconds = utc_ms >= 0 ? utc_ms / 1000 : -((-utc_ms + 999) / 1000);
    const status::RolloverCheck check =
        status::CheckRolloverNearClock(*report.time, status::CivilFromSeconds(seconds));
    facts.corrected_time = check.corrected;
    facts.date_corrections = check.corrections;
  }
  return facts;
}

Snapshot MakeSnapshot(const PollReplies& replies, const PageFacts* page, std::int64_t utc_ms,
                      std::uint64_t monotonic_ns) {
  const status::StatusReport* report = page != nullptr ? &page->report : nullptr;
  Snapshot s;
  s.utc_ms = utc_ms;
  s.monotonic_ns = monotonic_ns;
  s.line_up = true;
  // A page read in this poll has the poll's time (recorder.cc), and came after its numbers.
  s.state = DeriveState(replies, report, page != nullptr && page->utc_ms == utc_ms);
  s.figures = replies.figures;
  ReceiverFigures& f = s.figures;
  if (replies.time_code) {
    s.leap_pending = replies.time_code->leap;
    f.outputs_valid = replies.time_code->valid;
  }
  if (report != nullptr) {
    if (const std::optional<bool> valid = OutputsFromSummary(report->sync_summary)) {
      f.outputs_valid = valid;
    }
    if (report->tracking_count && report->not_tracking_count) {
      f.satellites_visible = *report->tracking_count + *report->not_tracking_count;
    }
    if (!f.satellites_tracked && report->tracking_count) {
      f.satellites_tracked = report->tracking_count;
    }
    if (!f.tfom) f.tfom = report->tfom;
    if (!f.ffom) f.ffom = report->ffom;
    s.health_ok = report->health_ok;
    s.health = report->health;
    s.receiver_time = page->corrected_time;
    s.date_corrections = page->date_corrections;
    s.page_utc_ms = page->utc_ms;
    if (s.receiver_time) f.date_corrected = s.date_corrections > 0;
    s.satellites.reserve(report->tracked.size() + report->not_tracked.size());
    for (const status::TrackedSatellite& sat : report->tracked) {
      s.satellites.push_back({.prn = sat.prn,
                              .tracked = true,
                              .signal = sat.signal,
                              .elevation_degrees = sat.elevation,
                              .azimuth_degrees = sat.azimuth});
    }
    for (const status::UntrackedSatellite& sat : report->not_tracked) {
      s.satellites.push_back({.prn = sat.prn,
                              .tracked = false,
                              .elevation_degrees = sat.elevation,
                              .azimuth_degrees = sat.azimuth});
    }
  }
  return s;
}

}  // namespace velk::recorder
