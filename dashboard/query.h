// The query parameters of the dashboard's API, checked before any work is done: times as UTC
// milliseconds since 1970 (plain decimal integers), counts within fixed bounds. A parameter
// given twice, not a number, or out of bounds is refused with a short reason for a 400
// answer; a parameter left out takes its default.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velk::dashboard {

using Params = std::multimap<std::string, std::string>;

inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;
// Longest range served: a little over a year (the store keeps 90 days by default).
inline constexpr std::int64_t kLongestRangeMs = 400 * kDayMs;

struct TimeRange {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;  // [from_ms, to_ms)
};

template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;  // when value is absent
};

// The integer parameter `name` in [low, high], or `fallback` when absent.
Parsed<std::int64_t> IntegerParam(const Params& params, std::string_view name, std::int64_t low,
                                  std::int64_t high, std::int64_t fallback);

// `from` and `to`: to defaults to `end_ms`, from to `default_span_ms` before to; from must come
// before to and the range may not be longer than `longest_ms`.
Parsed<TimeRange> RangeParams(const Params& params, std::int64_t end_ms,
                              std::int64_t default_span_ms,
                              std::int64_t longest_ms = kLongestRangeMs);

}  // namespace velk::dashboard
