// The number forms shared by the reply readers and the page reader, without error texts: each
// function takes the whole text or nothing (no blanks, no trailing characters).
//   integer: an optional sign and decimal digits;
//   real: an optional sign, digits with an optional decimal point, an optional exponent.
// A real must be finite, fit a double, and not be SCPI's 9.91E37 (not a number) or 9.9E37
// (infinity).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::status {

inline constexpr double kScpiNotANumber = 9.91e37;
inline constexpr double kScpiInfinity = 9.9e37;

// The length of the longest prefix of `text` in the real form above; 0 when none.
std::size_t RealFormLength(std::string_view text);

std::optional<std::int64_t> IntegerFromText(std::string_view text);
std::optional<double> RealFromText(std::string_view text);

}  // namespace velk::status
