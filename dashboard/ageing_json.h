// The oscillator's ageing as /api/ageing gives it: the recorder's latest analysis of the locked
// EFC (analysis/ageing.h, carried by the snapshot), for the EFC plot's trend, steps and rail
// forecast. Times are UTC milliseconds; the drift is in percent of the EFC's range a day and,
// with the owner's scale (--efc-hz-per-percent), the oscillator's ageing in fractional
// frequency a day (the control's drift with its sign turned), with its standard error.
//   {"known": false} until the analysis has a trend; otherwise
//   {"known": true, "first_ms", "last_ms", "level_percent", "swing_percent",
//    "drift_percent_per_day", "drift_sigma_percent_per_day",
//    "ageing_ratio_per_day", "ageing_sigma_ratio_per_day" (null without the scale),
//    "steps": [{"t", "size_percent"}], "reversals": [{"t", "drift_before", "drift_after"}],
//    "rail_percent", "rail_ms", "rail_earliest_ms", "rail_latest_ms" (null when not known)}
#pragma once

#include <optional>
#include <string>

#include "analysis/ageing.h"

namespace velk::dashboard {

// `ageing` null: not known yet.
std::string AgeingJson(const analysis::Ageing* ageing, std::optional<double> hz_per_percent);

}  // namespace velk::dashboard
