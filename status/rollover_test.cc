#include "status/rollover.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "status/page_reader.h"

namespace velk::status {
namespace {

TEST(RolloverTest, DatesBeforeTheKnownGoodOneMoveOnByWholePeriods) {
  const CivilDateTime known_good{2026, 12, 1, 0, 0, 0};
  struct Case {
    const char* name;
    CivilDateTime reported;
    CivilDateTime corrected;
    int corrections;
  };
  const Case cases[] = {
      {"a right date stands", {2026, 12, 20, 17, 56, 44}, {2026, 12, 20, 17, 56, 44}, 0},
      {"the known-good date itself stands", known_good, known_good, 0},
      {"one period back", {2007, 5, 6, 17, 56, 44}, {2026, 12, 20, 17, 56, 44}, 1},
      {"two periods back", {1987, 9, 20, 17, 56, 44}, {2026, 12, 20, 17, 56, 44}, 2},
      {"the time of day kept, past a leap day",
       {2004, 2, 29, 23, 59, 59},
       {2043, 5, 31, 23, 59, 59},
       2},
      {"a date in the 1990s, as owners saw them",
       {1999, 8, 22, 0, 0, 0},
       {2038, 11, 21, 0, 0, 0},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RolloverCheck check = CheckRollover(c.reported, known_good);
    EXPECT_EQ(check.corrected, c.corrected);
    EXPECT_EQ(check.corrections, c.corrections);
    EXPECT_EQ(check.Corrected(), c.corrections > 0);
  }
  // One second before the known-good date is before it.
  EXPECT_EQ(CheckRollover({2026, 11, 30, 23, 59, 59}, known_good).corrections, 1);
}

// The rolled-over page's date (1024 weeks back from 2026-12-20), checked against a day before
// the true date.
TEST(RolloverTest, APageWithARolledOverDate) {
  std::ifstream file(std::string(VELK_STATUS_TESTDATA) + "/rolled_over.txt", std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const StatusReport report = ReadStatusPage(page);
  ASSERT_TRUE(report.time.has_value());
  const RolloverCheck check = CheckRollover(*report.time, {2026, 12, 1, 0, 0, 0});
  EXPECT_EQ(check.corrected, (CivilDateTime{2026, 12, 20, 17, 56, 44}));
  EXPECT_EQ(check.corrections, 1);
}

TEST(RolloverTest, TheBuildDateIsTheDefault) {
  const CivilDateTime built = BuildDate();
  EXPECT_TRUE(IsValidDate(built));
  EXPECT_GE(built.year, 2024);
  EXPECT_EQ(built.hour + built.minute + built.second, 0);
  const CivilDateTime rolled = CivilFromSeconds(SecondsFromCivil(built) - kRolloverSeconds);
  EXPECT_EQ(CheckRollover(rolled).corrected, built);
  EXPECT_EQ(CheckRollover(built).corrections, 0);
}

}  // namespace
}  // namespace velk::status
