// The readings laid on an even grid for the Allan deviation.
#include "dashboard/phase_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk::dashboard {
namespace {

TEST(PhaseGrid, JitteredPollsLandOnTheirSlotsAndGapsAreAbsent) {
  // Every 10 s, a few ms late now and then; no reply at 30 s; nothing from 50 s to 80 s.
  const std::vector<TimedReading> readings = {
      {0, 1.0},      {10'004, 2.0}, {19'997, 3.0}, {30'000, std::nullopt},
      {40'010, 5.0}, {80'000, 9.0}, {90'002, 10.0}};
  const PhaseGrid grid = MakePhaseGrid(readings, 100);
  EXPECT_DOUBLE_EQ(grid.step_s, 10.0);
  ASSERT_EQ(grid.phase.size(), 10u);
  EXPECT_EQ(grid.readings, 6u);
  const double want[] = {1, 2, 3, NAN, 5, NAN, NAN, NAN, 9, 10};
  for (std::size_t i = 0; i < 10; ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(grid.phase[i])) << i;
    } else {
      EXPECT_DOUBLE_EQ(grid.phase[i], want[i]) << i;
    }
  }
}

TEST(PhaseGrid, TooFewReadingsOrTooLongAGrid) {
  EXPECT_EQ(MakePhaseGrid({}, 100).step_s, 0);
  EXPECT_EQ(MakePhaseGrid({{0, 1.0}, {1000, std::nullopt}}, 100).step_s, 0);
  // Two readings a day apart at a 1 s step: 86401 slots, more than allowed.
  const PhaseGrid far =
      MakePhaseGrid({{0, 1.0}, {1000, 1.0}, {2000, 1.0}, {86'400'000, 2.0}}, 1000);
  EXPECT_GT(far.step_s, 0);
  EXPECT_TRUE(far.phase.empty());
}

}  // namespace
}  // namespace velk::dashboard
