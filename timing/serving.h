// ServingState: whether the NTP daemon is being given the receiver's time, and why not. It
// changes (and the change is told once, as an event) when:
//   - a sample is served while time was withheld: "serving time";
//   - a code is withheld for the receiver's state (invalid, date, unlocked, holdover, TFOM): at
//     once, with that reason;
//   - no sample has been served for the quiet time (kQuietNs, and longer where the line is slow
//     enough that a status page between two codes takes a while): a glitch of one code
//     (checksum, late, repeated, malformed) is not worth telling, several in a row or a silent
//     line are; the reason is the last code's, or "no time code from the receiver".
//   - the line is lent (to velk, to a line-port client; velkd asks no codes meanwhile): at
//     once, "velk has the line"; the first sample after it serves again.
// Until the first sample it is withheld without a change told: "no time code yet".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "timing/time_sampler.h"

namespace velk::timing {

inline constexpr std::uint64_t kQuietNs = 3'000'000'000;

struct ServingChange {
  bool serving = false;
  std::string reason;  // why withheld; empty when serving
  friend bool operator==(const ServingChange&, const ServingChange&) = default;
};

class ServingState {
 public:
  explicit ServingState(std::uint64_t quiet_ns = kQuietNs) : quiet_ns_(quiet_ns) {}

  std::optional<ServingChange> Note(const TimeVerdict& verdict, std::uint64_t monotonic_ns);
  // velkd's line is lent to `holder` ("velk"): no codes until it is given back.
  std::optional<ServingChange> LineLent(std::string_view holder) {
    lent_ = true;
    return Withhold(std::string(holder) + " has the line");
  }
  // The time has come (QuietDueNs) or passed: the change it makes, if any.
  std::optional<ServingChange> CheckQuiet(std::uint64_t monotonic_ns);
  // When serving stops for want of samples, if nothing is served before; none while withheld.
  std::optional<std::uint64_t> QuietDueNs() const;

  bool Serving() const { return serving_; }
  // "serving time" or "time withheld: <reason>": the dashboard's badge.
  std::string Badge() const;
  const std::string& Reason() const { return reason_; }

 private:
  std::optional<ServingChange> Withhold(std::string reason);

  std::uint64_t quiet_ns_;
  bool serving_ = false;
  std::string reason_ = "no time code yet";
  std::string last_reject_;  // the last code's reason, for a stop by silence
  std::uint64_t last_sample_ns_ = 0;
  bool lent_ = false;  // withheld for a lent line, and no code since
};

}  // namespace velk::timing
