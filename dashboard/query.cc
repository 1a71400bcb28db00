#include "dashboard/query.h"

#include <charconv>

namespace velk::dashboard {

namespace {

// Far beyond any real time, so that from - span never overflows.
constexpr std::int64_t kTimeLimit = std::int64_t{1} << 52;

}  // namespace

Parsed<std::int64_t> IntegerParam(const Params& params, std::string_view name, std::int64_t low,
                                  std::int64_t high, std::int64_t fallback) {
  const std::string key(name);
  const auto count = params.count(key);
  if (count == 0) return {fallback, {}};
  if (count > 1) return {std::nullopt, key + " given more than once"};
  const std::string& text = params.find(key)->second;
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return {std::nullopt, key + " must be an integer"};
  }
  if (value < low || value > high) {
    return {std::nullopt,
            key + " must be between " + std::to_string(low) + " and " + std::to_string(high)};
  }
  return {value, {}};
}

Parsed<TimeRange> RangeParams(const Params& params, std::int64_t end_ms,
                              std::int64_t default_span_ms, std::int64_t longest_ms) {
  const Parsed<std::int64_t> to = IntegerParam(params, "to", -kTimeLimit, kTimeLimit, end_ms);
  if (!to.value) return {std::nullopt, to.error};
  const Parsed<std::int64_t> from =
      IntegerParam(params, "from", -kTimeLimit, kTimeLimit, *to.value - default_span_ms);
  if (!from.value) return {std::nullopt, from.error};
  if (*from.value >= *to.value) return {std::nullopt, "from must come before to"};
  if (*to.value - *from.value > longest_ms) {
    return {std::nullopt,
            "the range may be at most " + std::to_string(longest_ms / kDayMs) + " days long"};
  }
  return {TimeRange{*from.value, *to.value}, {}};
}

}  // namespace velk::dashboard
