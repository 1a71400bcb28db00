// The status page: what the receiver answers to :SYST:STAT?. Twenty-three lines, each exactly
// kPageWidth (79) characters, blank-padded, so that a page drawn over the previous one on an
// 80-column screen leaves nothing of the old one behind and never wraps. The page is a pure
// function of the seed and of the conditions (UTC second, clock mode and how long the receiver
// has been in it): the same seed and time always give the same page, and the time moving on
// moves the clock, the satellites, the signal levels and the figures of merit with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/receiver/sky.h"

namespace velk::receiver {

enum class ClockMode { kLocked, kRecovery, kHoldover, kPowerUp };

// In the order the page lists them.
inline constexpr std::array<ClockMode, 4> kClockModes{ClockMode::kLocked, ClockMode::kRecovery,
                                                      ClockMode::kHoldover, ClockMode::kPowerUp};

// "Locked", "Recovery", "Holdover", "Power-up".
std::string_view ClockModeName(ClockMode mode);
// The name above, in any case.
std::optional<ClockMode> ClockModeFromName(std::string_view name);

struct PageConditions {
  std::int64_t utc_seconds = 0;
  ClockMode mode = ClockMode::kLocked;
  std::int64_t mode_seconds = 0;  // time spent in `mode` so far
};

inline constexpr std::size_t kPageWidth = 79;
inline constexpr std::size_t kPageLines = 23;
inline constexpr std::size_t kSatelliteRows = 8;  // rows of each satellite group
inline constexpr double kElevationMaskDeg = 10.0;

class StatusPage {
 public:
  explicit StatusPage(std::uint64_t seed);

  // The page's lines, without line ends.
  std::vector<std::string> Compose(const PageConditions& conditions) const;

 private:
  std::uint64_t seed_;
  Site site_;
  Constellation sky_;
};

}  // namespace velk::receiver
