// The program's version, shown in the banner.
#pragma once

#include <string_view>

namespace velk {

inline constexpr std::string_view kVersion = "0.1.0";

}  // namespace velk
