#include "dashboard/stability_backing.h"

#include <gtest/gtest.h>

namespace velk::dashboard {
namespace {

using analysis::Deviation;

// A term of the Allan deviation reads 2m + 1 samples, of the modified and time deviations 3m,
// of the Hadamard deviation 3m + 1: four of them end to end back a point.
TEST(StabilityBacking, FourTermsSharingNoReadingBackAPoint) {
  struct Case {
    Deviation deviation;
    std::size_t m;
    std::size_t slots;
    std::size_t independent;
    bool backed;
  };
  const Case cases[] = {
      {Deviation::kAllan, 1, 1000, 333, true},
      {Deviation::kAllan, 64, 1000, 7, true},
      {Deviation::kAllan, 124, 1000, 4, true},   // 4 x 249 = 996 readings
      {Deviation::kAllan, 125, 1000, 3, false},  // 4 x 251 = 1004: one short
      {Deviation::kAllan, 256, 1000, 1, false},  // the longest tau the curve has: a quarter
      {Deviation::kModifiedAllan, 83, 1000, 4, true},
      {Deviation::kModifiedAllan, 84, 1000, 3, false},
      {Deviation::kTime, 84, 1000, 3, false},
      {Deviation::kHadamard, 83, 1000, 4, true},  // 4 x 250
      {Deviation::kHadamard, 84, 1000, 3, false},
      {Deviation::kAllan, 1, 2, 0, false},  // no term at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(analysis::DeviationKey(c.deviation)) + " m=" + std::to_string(c.m));
    EXPECT_EQ(IndependentTerms(c.deviation, c.m, c.slots), c.independent);
    EXPECT_EQ(Backed(c.deviation, c.m, c.slots), c.backed);
  }
}

}  // namespace
}  // namespace velk::dashboard
