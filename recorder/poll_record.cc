#include "recorder/poll_record.h"

#include <string>

namespace velk::recorder {

store::Sample SampleOf(const Snapshot& s) {
  store::Sample sample{
      .time_ms = s.utc_ms,
      .sync_state = std::string(StateName(s.state)),
      .outputs_valid = s.outputs_valid,
      .tfom = s.tfom,
      .ffom = s.ffom,
      .pps_ti_s = s.ti_seconds,
      .efc_percent = s.efc_percent,
      .efc_dac = s.efc_dac,
      .holdover = s.in_holdover,
      .holdover_duration_s = s.holdover_duration_seconds,
      .predicted_uncertainty_s = s.predicted_uncertainty_seconds,
      .present_uncertainty_s = s.present_uncertainty_seconds,
      .satellites_tracked = s.satellites_tracked,
      .satellites_visible = s.satellites_visible,
      .alarm_lamp = s.alarm_lamp,
      .gps_lock_lamp = s.gps_lock_lamp,
      .holdover_lamp = s.holdover_lamp,
      .gps_reference_valid = s.gps_reference_valid,
      .leap_seconds = s.gps_utc_seconds,
  };
  if (s.receiver_time) sample.date_corrected = s.date_corrections > 0;
  return sample;
}

std::vector<store::SatelliteObservation> SatellitesOf(const status::StatusReport& report,
                                                      std::int64_t utc_ms) {
  std::vector<store::SatelliteObservation> observations;
  observations.reserve(report.tracked.size() + report.not_tracked.size());
  for (const status::TrackedSatellite& sat : report.tracked) {
    observations.push_back({.time_ms = utc_ms,
                            .prn = sat.prn,
                            .tracked = true,
                            .elevation_deg = sat.elevation,
                            .azimuth_deg = sat.azimuth,
                            .signal = sat.signal});
  }
  for (const status::UntrackedSatellite& sat : report.not_tracked) {
    observations.push_back({.time_ms = utc_ms,
                            .prn = sat.prn,
                            .tracked = false,
                            .elevation_deg = sat.elevation,
                            .azimuth_deg = sat.azimuth,
                            .attempting = sat.attempting});
  }
  return observations;
}

store::EventRecord RecordOf(const Event& event) {
  return {.time_ms = event.utc_ms,
          .kind = std::string(EventKindName(event.kind)),
          .old_value = event.old_value,
          .new_value = event.new_value,
          .text = event.text};
}

}  // namespace velk::recorder
