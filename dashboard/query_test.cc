// The API's parameters: a table of what is taken and what is refused.
#include "dashboard/query.h"

#include <gtest/gtest.h>

namespace velk::dashboard {
namespace {

constexpr std::int64_t kEnd = 1'800'000'000'000;

TEST(RangeParams, TakesOrRefuses) {
  struct Case {
    Params params;
    std::optional<TimeRange> range;  // absent: refused
  };
  const Case cases[] = {
      {{}, TimeRange{kEnd - kDayMs, kEnd}},
      {{{"to", "5000"}}, TimeRange{5000 - kDayMs, 5000}},
      {{{"from", "1000"}, {"to", "2000"}}, TimeRange{1000, 2000}},
      {{{"from", "-5"}, {"to", "5"}}, TimeRange{-5, 5}},
      {{{"from", "2000"}, {"to", "2000"}}, std::nullopt},  // empty
      {{{"from", "3000"}, {"to", "2000"}}, std::nullopt},  // backwards
      {{{"from", "1e3"}}, std::nullopt},                   // not an integer
      {{{"from", ""}}, std::nullopt},
      {{{"from", "+1000"}}, std::nullopt},
      {{{"from", "1000 "}}, std::nullopt},
      {{{"from", "99999999999999999999999"}}, std::nullopt},  // beyond 64 bits
      {{{"from", "1"}, {"from", "2"}}, std::nullopt},         // twice
      {{{"from", "0"}, {"to", std::to_string(kLongestRangeMs + 1)}}, std::nullopt},
      {{{"from", "0"}, {"to", std::to_string(kLongestRangeMs)}}, TimeRange{0, kLongestRangeMs}},
  };
  for (const Case& c : cases) {
    const Parsed<TimeRange> got = RangeParams(c.params, kEnd, kDayMs);
    SCOPED_TRACE(testing::PrintToString(c.params));
    ASSERT_EQ(got.value.has_value(), c.range.has_value()) << got.error;
    if (c.range) {
      EXPECT_EQ(got.value->from_ms, c.range->from_ms);
      EXPECT_EQ(got.value->to_ms, c.range->to_ms);
    } else {
      EXPECT_FALSE(got.error.empty());
    }
  }
}

TEST(IntegerParam, BoundsAndDefault) {
  EXPECT_EQ(IntegerParam({}, "points", 1, 10, 7).value, 7);
  EXPECT_EQ(IntegerParam({{"points", "10"}}, "points", 1, 10, 7).value, 10);
  const auto over = IntegerParam({{"points", "11"}}, "points", 1, 10, 7);
  EXPECT_FALSE(over.value);
  EXPECT_EQ(over.error, "points must be between 1 and 10");
  EXPECT_FALSE(IntegerParam({{"points", "0"}}, "points", 1, 10, 7).value);
}

}  // namespace
}  // namespace velk::dashboard
