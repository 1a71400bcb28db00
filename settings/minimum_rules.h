// The minimum poll intervals, applied once after the settings file is closed, in this order:
// below 3 seconds becomes 3; then, for the receiver model "Z3815A" exactly (byte for byte,
// case-sensitive, equal length), below 5 becomes 5. Both comparisons are strict, there is no
// upper limit, and SpareValue takes no part.
#pragma once

#include <string_view>

#include "settings/settings.h"

namespace velk {

inline constexpr float kMinimumUpdateSeconds = 3;
inline constexpr std::string_view kZ3815AModel = "Z3815A";
inline constexpr float kZ3815AMinimumUpdateSeconds = 5;

void ApplyMinimumRules(Settings& settings);

}  // namespace velk
