// The downsampled reads the dashboard draws from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

using testing::TempFolder;

class Buckets : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenResult opened = Store::Open(folder_.PathOf("lab.sqlite"));
    ASSERT_TRUE(opened.store) << opened.error;
    store_ = std::move(opened.store);
  }
  void Write(const Sample& s) {
    PollRecord poll;
    poll.sample = s;
    ASSERT_TRUE(store_->WritePoll(poll).ok());
  }
  TempFolder folder_;
  std::unique_ptr<Store> store_;
};

TEST_F(Buckets, MinMaxMeanPerBucket) {
  for (int t = 0; t < 100; ++t) {
    Sample s{.time_ms = t * 1000};
    s.pps_ti_s = t;
    s.tfom = t % 10 == 0 ? 9 : 3;
    Write(s);
  }
  const auto buckets = store_->ReadSampleBuckets(0, 100'000, 10);
  ASSERT_EQ(buckets.size(), 10u);
  for (int b = 0; b < 10; ++b) {
    SCOPED_TRACE(b);
    const SampleBucket& bucket = buckets[b];
    EXPECT_EQ(bucket.start_ms, b * 10'000);
    EXPECT_EQ(bucket.end_ms, (b + 1) * 10'000);
    EXPECT_EQ(bucket.first_ms, b * 10'000);
    EXPECT_EQ(bucket.last_ms, b * 10'000 + 9000);
    EXPECT_EQ(bucket.samples, 10);
    ASSERT_TRUE(bucket[Series::kPpsTi]);
    EXPECT_EQ(*bucket[Series::kPpsTi], (SeriesStats{10.0 * b, 10.0 * b + 9, 10.0 * b + 4.5, 10}));
    ASSERT_TRUE(bucket[Series::kTfom]);
    EXPECT_EQ(bucket[Series::kTfom]->max, 9);
    EXPECT_EQ(bucket[Series::kTfom]->min, 3);
    EXPECT_FALSE(bucket[Series::kEfcPercent]);  // never given
  }
}

TEST_F(Buckets, EmptyPartsAreLeftOutAndFlagsAverageToAFraction) {
  // Samples only in the first and last tenth; holdover in one of four of the last ones.
  for (int t : {0, 1, 2, 3, 96, 97, 98, 99}) {
    Sample s{.time_ms = t * 1000};
    s.holdover = t == 97;
    Write(s);
  }
  const auto buckets = store_->ReadSampleBuckets(0, 100'000, 10);
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].start_ms, 0);
  EXPECT_EQ(buckets[1].start_ms, 90'000);
  EXPECT_EQ(buckets[0][Series::kHoldover]->max, 0);
  EXPECT_EQ(buckets[1][Series::kHoldover]->max, 1);
  EXPECT_DOUBLE_EQ(buckets[1][Series::kHoldover]->mean, 0.25);
}

TEST_F(Buckets, EverySampleFallsInsideItsBucketsBounds) {
  // A range that does not divide evenly, and one sample at each millisecond edge.
  for (int t = 0; t < 10; ++t) {
    Sample s{.time_ms = 1000 + t};
    s.efc_dac = t;
    Write(s);
  }
  const auto buckets = store_->ReadSampleBuckets(1000, 1010, 3);
  ASSERT_EQ(buckets.size(), 3u);
  std::int64_t total = 0;
  for (const SampleBucket& b : buckets) {
    EXPECT_LE(b.start_ms, b.first_ms);
    EXPECT_LT(b.last_ms, b.end_ms);
    EXPECT_EQ(b[Series::kEfcDac]->min, b.first_ms - 1000);
    EXPECT_EQ(b[Series::kEfcDac]->max, b.last_ms - 1000);
    total += b.samples;
  }
  EXPECT_EQ(total, 10);
  EXPECT_EQ(buckets[1].start_ms, 1004);  // ceil(10 / 3) = 4 ms each, the last one shorter
  EXPECT_EQ(buckets.front().start_ms, 1000);
  EXPECT_EQ(buckets.back().end_ms, 1010);
}

TEST_F(Buckets, OddRequests) {
  for (int t = 0; t < 5; ++t) Write(Sample{.time_ms = t});
  EXPECT_TRUE(store_->ReadSampleBuckets(10, 10, 5).empty());  // an empty range
  EXPECT_TRUE(store_->ReadSampleBuckets(10, 0, 5).empty());   // backwards
  // More buckets than milliseconds: one per millisecond. None or fewer: one.
  EXPECT_EQ(store_->ReadSampleBuckets(0, 5, 1000).size(), 5u);
  const auto one = store_->ReadSampleBuckets(0, 5, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].samples, 5);
  // A range as long as the whole of time does not overflow.
  const auto all = store_->ReadSampleBuckets(std::numeric_limits<TimeMs>::min() / 2,
                                             std::numeric_limits<TimeMs>::max() / 2, 3000);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].samples, 5);
  EXPECT_TRUE(store_->read_error().empty());
}

TEST_F(Buckets, TimeIntervalSeriesKeepsAbsentReadingsAndTheRange) {
  for (int t = 0; t < 6; ++t) {
    Sample s{.time_ms = t * 1000};
    if (t != 2) s.pps_ti_s = t * 1e-9;
    Write(s);
  }
  std::vector<std::pair<TimeMs, std::optional<double>>> seen;
  ASSERT_TRUE(store_->VisitTimeInterval(1000, 5000, [&seen](TimeMs t, std::optional<double> ti) {
    seen.emplace_back(t, ti);
    return true;
  }));
  ASSERT_EQ(seen.size(), 4u);  // [1000, 5000)
  EXPECT_EQ(seen[0], (std::pair<TimeMs, std::optional<double>>{1000, 1e-9}));
  EXPECT_EQ(seen[1].second, std::nullopt);
  EXPECT_EQ(seen[3].first, 4000);
}

}  // namespace
}  // namespace velk::store
