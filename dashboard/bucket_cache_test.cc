// The cells kept for long ranges against the store's own buckets.
#include "dashboard/bucket_cache.h"

#include <gtest/gtest.h>

#include <cmath>

#include "store/store_test_support.h"

namespace velk::dashboard {
namespace {

constexpr store::TimeMs kStart = 1'790'000'123'456;  // not on a cell's edge
constexpr store::TimeMs kMinute = 60'000;

class Cells : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::Open(folder_.PathOf("lab.sqlite"));
    ASSERT_TRUE(opened.store) << opened.error;
    store_ = std::move(opened.store);
    Write(0, 10 * 1440);  // ten days, a sample a minute
  }
  void Write(int from, int to) {
    for (int n = from; n < to; ++n) {
      store::PollRecord poll;
      poll.sample = store::testing::LockedSample(kStart + n * kMinute, n);
      poll.sample.pps_ti_s = std::sin(n / 300.0) * 1e-8;
      ASSERT_TRUE(store_->WritePoll(poll).ok());
    }
  }
  // The totals of buckets: samples, and the TI's min and max and weighted mean.
  static std::tuple<std::int64_t, double, double, double> Totals(
      const std::vector<store::SampleBucket>& buckets) {
    store::SampleBucket all;
    for (const auto& b : buckets) MergeBucket(all, b);
    const auto& ti = all[store::Series::kPpsTi];
    return {all.samples, ti->min, ti->max, ti->mean};
  }
  store::testing::TempFolder folder_;
  std::unique_ptr<store::Store> store_;
  BucketCache cache_;
};

TEST_F(Cells, AgreeWithTheStoreToWithinACell) {
  const struct {
    store::TimeMs from, to;
    int points;
  } cases[] = {
      {kStart, kStart + 10 * 1440 * kMinute, 200},
      {kStart + 777, kStart + 5 * 1440 * kMinute + 3, 100},          // ragged ends
      {kStart - 1440 * kMinute, kStart + 20 * 1440 * kMinute, 300},  // beyond the data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const auto cached = cache_.Read(*store_, c.from, c.to, c.points);
    ASSERT_TRUE(cached);
    const auto direct = store_->ReadSampleBuckets(c.from, c.to, c.points);
    ASSERT_LE(cached->size(), static_cast<std::size_t>(c.points));
    const auto [n1, min1, max1, mean1] = Totals(*cached);
    const auto [n2, min2, max2, mean2] = Totals(direct);
    EXPECT_EQ(n1, n2);
    EXPECT_DOUBLE_EQ(min1, min2);
    EXPECT_DOUBLE_EQ(max1, max2);
    EXPECT_NEAR(mean1, mean2, 1e-20);
    // Bucket by bucket, the counts differ by at most a cell's worth of samples.
    ASSERT_EQ(cached->size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
      EXPECT_EQ((*cached)[i].start_ms, direct[i].start_ms);
      EXPECT_LE(std::abs((*cached)[i].samples - direct[i].samples), kCellMs / kMinute);
    }
  }
}

TEST_F(Cells, NewSamplesAreTakenInAndNarrowPartsLeftToTheStore) {
  const store::TimeMs day = 1440 * kMinute;
  const auto before = cache_.Read(*store_, kStart, kStart + 12 * day, 100);
  ASSERT_TRUE(before);
  Write(10 * 1440, 12 * 1440);  // two more days
  const auto after = cache_.Read(*store_, kStart, kStart + 12 * day, 100);
  ASSERT_TRUE(after);
  EXPECT_EQ(std::get<0>(Totals(*before)), 10 * 1440);
  EXPECT_EQ(std::get<0>(Totals(*after)), 12 * 1440);
  EXPECT_LE(cache_.cells(), static_cast<std::size_t>(12 * day / kCellMs + 1));
  // A day at a thousand points: parts of under two minutes, for the store to cut.
  EXPECT_FALSE(cache_.Read(*store_, kStart, kStart + day, 1000));
}

}  // namespace
}  // namespace velk::dashboard
