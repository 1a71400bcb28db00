// What the store's tests share: a fresh folder removed with its content, and polls that look
// like a receiver's.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

#include "store/records.h"
#include "store/schema.h"

namespace velk::store::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A locked receiver's figures at `time_ms`, varied by `n` so that rows differ.
inline Sample LockedSample(TimeMs time_ms, int n = 0) {
  Sample s;
  s.time_ms = time_ms;
  s.sync_state = "locked";
  s.figures.outputs_valid = true;
  s.figures.tfom = 3 + n % 3;
  s.figures.ffom = 0;
  s.figures.pps_ti_s = 7.5e-9 + n * 1e-10;
  s.figures.efc_percent = -26.0128 + n * 0.001;
  s.figures.efc_dac = 40000 + n;
  s.figures.holdover = false;
  s.figures.holdover_duration_s = 0;
  s.figures.predicted_uncertainty_s = 55.8e-6;
  s.figures.satellites_tracked = 6 + n % 4;
  s.figures.satellites_visible = 9;
  s.figures.alarm_lamp = false;
  s.figures.gps_lock_lamp = true;
  s.figures.holdover_lamp = false;
  s.figures.gps_reference_valid = true;
  s.figures.leap_seconds = 18;
  s.figures.date_corrected = false;
  return s;
}

// Each figure of a Sample with its column's name, and a way to set it alone to a value none
// of the others takes: a figure written into the wrong column cannot go unnoticed.
struct SampleField {
  const char* column;
  void (*set)(Sample&);
};
inline constexpr SampleField kSampleFields[] = {
    {"sync_state", [](Sample& s) { s.sync_state = "holdover"; }},
    {"outputs_valid", [](Sample& s) { s.figures.outputs_valid = true; }},
    {"tfom", [](Sample& s) { s.figures.tfom = 7; }},
    {"ffom", [](Sample& s) { s.figures.ffom = 2; }},
    {"pps_ti_s", [](Sample& s) { s.figures.pps_ti_s = -1.25e-8; }},
    {"efc_percent", [](Sample& s) { s.figures.efc_percent = 12.5; }},
    {"efc_dac", [](Sample& s) { s.figures.efc_dac = 123456; }},
    {"holdover", [](Sample& s) { s.figures.holdover = true; }},
    {"holdover_duration_s", [](Sample& s) { s.figures.holdover_duration_s = 854; }},
    {"predicted_uncertainty_s", [](Sample& s) { s.figures.predicted_uncertainty_s = 5.58e-5; }},
    {"present_uncertainty_s", [](Sample& s) { s.figures.present_uncertainty_s = 1e-6; }},
    {"satellites_tracked", [](Sample& s) { s.figures.satellites_tracked = 6; }},
    {"satellites_visible", [](Sample& s) { s.figures.satellites_visible = 11; }},
    {"alarm_lamp", [](Sample& s) { s.figures.alarm_lamp = true; }},
    {"gps_lock_lamp", [](Sample& s) { s.figures.gps_lock_lamp = true; }},
    {"holdover_lamp", [](Sample& s) { s.figures.holdover_lamp = true; }},
    {"gps_reference_valid", [](Sample& s) { s.figures.gps_reference_valid = true; }},
    {"leap_seconds", [](Sample& s) { s.figures.leap_seconds = 18; }},
    {"date_corrected", [](Sample& s) { s.figures.date_corrected = true; }},
    {"holdover_budget_s", [](Sample& s) { s.figures.holdover_budget_s = 19200; }},
    {"efc_drift_percent_per_day", [](Sample& s) { s.figures.efc_drift_percent_per_day = -0.04; }},
    {"efc_rail_forecast_time_s", [](Sample& s) { s.figures.efc_rail_forecast_time_s = 2.1e9; }},
    {"last_holdover_duration_s", [](Sample& s) { s.figures.last_holdover_duration_s = 600; }},
    {"oscillator_ageing_ratio_per_day",
     [](Sample& s) { s.figures.oscillator_ageing_ratio_per_day = 4.2e-11; }},
};
static_assert(
    [] {
      if (std::size(kSampleFields) != kSampleColumns.size()) return false;
      for (std::size_t i = 0; i < kSampleColumns.size(); ++i) {
        if (kSampleColumns[i] != kSampleFields[i].column) return false;
      }
      return true;
    }(),
    "kSampleFields: one case for each column of kSampleColumns, in its order");

// One poll: the sample, and with `with_page` a page of about 1.9 kB holding every byte value
// and 12 satellites read from it, and one event when n is a multiple of 10.
inline PollRecord MakePoll(TimeMs time_ms, int n, bool with_page) {
  PollRecord poll;
  poll.sample = LockedSample(time_ms, n);
  if (with_page) {
    PageRecord page{.time_ms = time_ms, .bytes = {}, .complete = n % 7 != 0};
    for (int line = 0; line < 24; ++line) {
      page.bytes += "SYNCHRONIZATION ........................ [ Outputs Valid ] line ";
      page.bytes += std::to_string(line) + " poll " + std::to_string(n) + "\r\n";
    }
    for (int b = 0; b < 256; ++b) page.bytes += static_cast<char>(b);
    poll.page = page;
    for (int i = 0; i < 12; ++i) {
      SatelliteObservation o;
      o.time_ms = time_ms;
      o.prn = 2 + i * 2;
      o.tracked = i < 8;
      if (i != 11) {
        o.elevation_deg = 10 + (i * 7 + n) % 80;
        o.azimuth_deg = (i * 31 + n) % 360;
      }
      if (o.tracked) o.signal = 40 + i;
      o.attempting = i == 9;
      poll.satellites.push_back(o);
    }
  }
  if (n % 10 == 0) {
    poll.events.push_back(EventRecord{time_ms, "tfom", "3", std::to_string(3 + n % 3),
                                      "TFOM now " + std::to_string(3 + n % 3)});
  }
  return poll;
}

// The time of poll n in the crash and disk-full tests: every ten seconds from 2026-12-20.
inline TimeMs CrashPollTime(int n) {
  return 1'766'188'800'000 + TimeMs{n} * 10'000;
}

}  // namespace velk::store::testing
