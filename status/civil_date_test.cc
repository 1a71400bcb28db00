#include "status/civil_date.h"

#include <gtest/gtest.h>

namespace velk::status {
namespace {

TEST(CivilDateTest, KnownDaysAndBack) {
  struct Case {
    CivilDateTime time;
    std::int64_t seconds;
  };
  for (const Case& c :
       {Case{{1970, 1, 1, 0, 0, 0}, 0}, Case{{1980, 1, 6, 0, 0, 0}, kGpsEpochSeconds},
        Case{{1969, 12, 31, 23, 59, 59}, -1}, Case{{2000, 2, 29, 12, 0, 0}, 951825600},
        Case{{2038, 1, 19, 3, 14, 8}, 2147483648}, Case{{1, 1, 1, 0, 0, 0}, -62135596800}}) {
    EXPECT_EQ(SecondsFromCivil(c.time), c.seconds);
    EXPECT_EQ(CivilFromSeconds(c.seconds), c.time);
  }
  // Every day over four centuries goes there and back.
  for (std::int64_t day = DaysFromCivil(1900, 1, 1); day < DaysFromCivil(2300, 1, 1); ++day) {
    const CivilDateTime time = CivilFromSeconds(day * 86400 + 3723);
    ASSERT_TRUE(IsValidDate(time));
    ASSERT_EQ(DaysFromCivil(time.year, time.month, time.day), day);
    ASSERT_EQ(time.hour * 3600 + time.minute * 60 + time.second, 3723);
  }
}

TEST(CivilDateTest, ValidDates) {
  EXPECT_TRUE(IsValidDate({2024, 2, 29, 0, 0, 0}));
  EXPECT_TRUE(IsValidDate({2016, 12, 31, 23, 59, 60}));  // a leap second
  EXPECT_TRUE(IsValidDate({2000, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({1900, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 4, 31, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 13, 1, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 0, 1, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 1, 1, 24, 0, 0}));
  EXPECT_FALSE(IsValidDate({2026, 1, 1, 0, 60, 0}));
  EXPECT_FALSE(IsValidDate({2026, 1, 1, 0, 0, 61}));
  EXPECT_FALSE(IsValidDate({0, 1, 1, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({10000, 1, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace velk::status
