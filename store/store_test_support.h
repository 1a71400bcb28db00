// What the store's tests share: a fresh folder removed with its content, and polls that look
// like a receiver's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/records.h"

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
  s.outputs_valid = true;
  s.tfom = 3 + n % 3;
  s.ffom = 0;
  s.pps_ti_s = 7.5e-9 + n * 1e-10;
  s.efc_percent = -26.0128 + n * 0.001;
  s.efc_dac = 40000 + n;
  s.holdover = false;
  s.holdover_duration_s = 0;
  s.predicted_uncertainty_s = 55.8e-6;
  s.satellites_tracked = 6 + n % 4;
  s.satellites_visible = 9;
  s.alarm_lamp = false;
  s.gps_lock_lamp = true;
  s.holdover_lamp = false;
  s.gps_reference_valid = true;
  s.leap_seconds = 18;
  s.date_corrected = false;
  return s;
}

// One poll: the sample, and with `with_page` a page of about 1.9 kB holding every byte value
// and 12 satellites read from it, and one event when n is a multiple of 10.
PollRecord MakePoll(TimeMs time_ms, int n, bool with_page);

}  // namespace velk::store::testing
