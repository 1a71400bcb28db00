// The downsampled reads the dashboard draws from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "store/database.h"
#include "store/schema.h"
#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

constexpr Series kPpsTi = Series::Of(&ReceiverFigures::pps_ti_s);
constexpr Series kTfom = Series::Of(&ReceiverFigures::tfom);
constexpr Series kEfcPercent = Series::Of(&ReceiverFigures::efc_percent);
constexpr Series kHoldover = Series::Of(&ReceiverFigures::holdover);
constexpr Series kEfcDac = Series::Of(&ReceiverFigures::efc_dac);
constexpr Series kSatellitesTracked = Series::Of(&ReceiverFigures::satellites_tracked);
constexpr Series kPresentUncertainty = Series::Of(&ReceiverFigures::present_uncertainty_s);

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
    s.figures.pps_ti_s = t;
    s.figures.tfom = t % 10 == 0 ? 9 : 3;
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
    ASSERT_TRUE(bucket[kPpsTi]);
    EXPECT_EQ(*bucket[kPpsTi], (SeriesStats{10.0 * b, 10.0 * b + 9, 10.0 * b + 4.5, 10}));
    ASSERT_TRUE(bucket[kTfom]);
    EXPECT_EQ(bucket[kTfom]->max, 9);
    EXPECT_EQ(bucket[kTfom]->min, 3);
    EXPECT_FALSE(bucket[kEfcPercent]);  // never given
  }
}

TEST_F(Buckets, EmptyPartsAreLeftOutAndFlagsAverageToAFraction) {
  // Samples only in the first and last tenth; holdover in one of four of the last ones.
  for (int t : {0, 1, 2, 3, 96, 97, 98, 99}) {
    Sample s{.time_ms = t * 1000};
    s.figures.holdover = t == 97;
    Write(s);
  }
  const auto buckets = store_->ReadSampleBuckets(0, 100'000, 10);
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].start_ms, 0);
  EXPECT_EQ(buckets[1].start_ms, 90'000);
  EXPECT_EQ(buckets[0][kHoldover]->max, 0);
  EXPECT_EQ(buckets[1][kHoldover]->max, 1);
  EXPECT_DOUBLE_EQ(buckets[1][kHoldover]->mean, 0.25);
}

TEST_F(Buckets, EverySampleFallsInsideItsBucketsBounds) {
  // A range that does not divide evenly, and one sample at each millisecond edge.
  for (int t = 0; t < 10; ++t) {
    Sample s{.time_ms = 1000 + t};
    s.figures.efc_dac = t;
    Write(s);
  }
  const auto buckets = store_->ReadSampleBuckets(1000, 1010, 3);
  ASSERT_EQ(buckets.size(), 3u);
  std::int64_t total = 0;
  for (const SampleBucket& b : buckets) {
    EXPECT_LE(b.start_ms, b.first_ms);
    EXPECT_LT(b.last_ms, b.end_ms);
    EXPECT_EQ(b[kEfcDac]->min, b.first_ms - 1000);
    EXPECT_EQ(b[kEfcDac]->max, b.last_ms - 1000);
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

// What a bucket must hold, worked out from the samples themselves.
void ExpectBucketsMatchTheSamples(const std::vector<SampleBucket>& buckets,
                                  const std::vector<Sample>& samples, TimeMs from, TimeMs to,
                                  int asked) {
  ASSERT_FALSE(buckets.empty());
  EXPECT_LE(static_cast<int>(buckets.size()), asked);
  std::int64_t total = 0;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    const SampleBucket& bucket = buckets[b];
    SCOPED_TRACE("bucket " + std::to_string(b) + " from " + std::to_string(bucket.start_ms));
    ASSERT_LE(from, bucket.start_ms);
    ASSERT_LE(bucket.end_ms, to);
    if (b > 0) {
      ASSERT_LE(buckets[b - 1].end_ms, bucket.start_ms);
    }
    std::vector<Sample> inside;
    for (const Sample& s : samples) {
      if (s.time_ms >= bucket.start_ms && s.time_ms < bucket.end_ms) inside.push_back(s);
    }
    ASSERT_EQ(bucket.samples, static_cast<std::int64_t>(inside.size()));
    EXPECT_EQ(bucket.first_ms, inside.front().time_ms);
    EXPECT_EQ(bucket.last_ms, inside.back().time_ms);
    total += bucket.samples;
    for (const Series series :
         {kPpsTi, kEfcPercent, kHoldover, kSatellitesTracked, kPresentUncertainty}) {
      std::vector<double> values;
      for (const Sample& s : inside) {
        if (const auto v = SeriesValue(s, series)) values.push_back(*v);
      }
      if (values.empty()) {
        EXPECT_FALSE(bucket[series]);
        continue;
      }
      ASSERT_TRUE(bucket[series]);
      const SeriesStats& stats = *bucket[series];
      EXPECT_EQ(stats.count, static_cast<std::int64_t>(values.size()));
      EXPECT_EQ(stats.min, *std::min_element(values.begin(), values.end()));
      EXPECT_EQ(stats.max, *std::max_element(values.begin(), values.end()));
      double sum = 0;
      for (double v : values) sum += v;
      EXPECT_NEAR(stats.mean, sum / static_cast<double>(values.size()),
                  1e-9 * std::max(1.0, std::abs(stats.mean)));
    }
  }
  // No sample of the range is left out.
  std::int64_t in_range = 0;
  for (const Sample& s : samples) in_range += s.time_ms >= from && s.time_ms < to;
  EXPECT_EQ(total, in_range);
}

// Twelve days, a sample every three minutes with gaps, absent figures and a clock that once
// stepped back: long ranges come from the rollups, short ones from the samples, and both
// must agree with the samples.
class LongHistory : public Buckets {
 protected:
  static constexpr TimeMs kStart = 1'766'188'800'000;
  static constexpr TimeMs kDay() { return 86'400'000; }
  void SetUp() override {
    Buckets::SetUp();
    for (int i = 0; i < 12 * 480; ++i) {
      if (i % 1000 > 900) continue;  // the receiver was silent for a while
      TimeMs t = kStart + TimeMs{i} * 180'000 + (i % 7) * 1000;
      if (i == 5000) t -= 3'600'000;  // a sample an hour back in time
      Sample s = testing::LockedSample(t, i);
      s.figures.pps_ti_s = std::sin(i * 0.01) * 1e-8;
      if (i % 11 == 0) s.figures.pps_ti_s.reset();
      s.figures.holdover = i % 3000 < 200;
      if (i % 2000 < 100) s.figures.present_uncertainty_s = i * 1e-9;
      Write(s);
      samples_.push_back(s);
    }
    std::sort(samples_.begin(), samples_.end(),
              [](const Sample& a, const Sample& b) { return a.time_ms < b.time_ms; });
  }
  std::vector<Sample> samples_;
};

TEST_F(LongHistory, EveryRangeAgreesWithTheSamples) {
  const TimeMs kDay = 86'400'000;
  struct Case {
    TimeMs from, to;
    int buckets;
  };
  const Case cases[] = {
      {kStart, kStart + 30 * kDay, 3000},                 // rollups, on the grid
      {kStart + 12'345, kStart + 30 * kDay - 777, 1000},  // rollups, partial ones at both ends
      {kStart - kDay, kStart + 50 * kDay, 100},           // beyond both ends of the history
      {kStart + 2 * kDay + 1, kStart + 9 * kDay, 300},    // a week in 300
      {kStart + 3 * kDay, kStart + 4 * kDay, 3000},       // a day: samples one by one
      {kStart + 3 * kDay + 5, kStart + 3 * kDay + 3'600'000, 7},
      {kStart + 5 * kDay, kStart + 5 * kDay + 20 * kDay, 1},  // one bucket
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from - kStart) + ".." + std::to_string(c.to - kStart) + " in " +
                 std::to_string(c.buckets));
    ExpectBucketsMatchTheSamples(store_->ReadSampleBuckets(c.from, c.to, c.buckets), samples_,
                                 c.from, c.to, c.buckets);
    EXPECT_TRUE(store_->read_error().empty());
  }
}

TEST_F(LongHistory, RetentionKeepsTheRollupsWithTheirSamples) {
  const TimeMs now = kStart + 15 * kDay() + 123'456;
  for (;;) {
    const RetentionResult r = store_->RetentionStep(now, 10, 5000);
    ASSERT_TRUE(r.write.ok()) << r.write.error;
    if (r.done) break;
  }
  const std::vector<Sample> kept = store_->ReadSamples(kStart - kDay(), kStart + 50 * kDay());
  ASSERT_LT(kept.size(), samples_.size());
  ExpectBucketsMatchTheSamples(
      store_->ReadSampleBuckets(kStart - kDay(), kStart + 50 * kDay(), 500), kept, kStart - kDay(),
      kStart + 50 * kDay(), 500);
}

// A file written before the rollups existed gets them from its samples when opened.
TEST(RollupsMigration, AnOlderFileGetsItsRollupsFromItsSamples) {
  TempFolder folder;
  const std::string path = folder.PathOf("old.sqlite");
  std::vector<Sample> samples;
  {
    std::string error;
    auto db = Database::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(Migrate(*db, 0, std::span(kMigrations).first(1), error)) << error;
    ASSERT_EQ(db->Exec("BEGIN", error), SQLITE_OK) << error;
    Statement insert;
    ASSERT_EQ(insert.Prepare(db->handle(),
                             "INSERT INTO samples (time_ms, pps_ti_s, holdover) VALUES (?, ?, ?)"),
              SQLITE_OK);
    for (int i = 0; i < 5000; ++i) {
      Sample s{.time_ms = 1'766'188'800'000 + TimeMs{i} * 60'000};
      if (i % 5 != 0) s.figures.pps_ti_s = i * 1e-10;
      s.figures.holdover = i % 9 == 0;
      insert.BindInt(1, s.time_ms);
      insert.Bind(2, s.figures.pps_ti_s);
      insert.Bind(3, s.figures.holdover);
      ASSERT_EQ(insert.Step(), SQLITE_DONE);
      insert.Reset();
      samples.push_back(s);
    }
    ASSERT_EQ(db->Exec("COMMIT", error), SQLITE_OK) << error;
  }
  OpenResult opened = Store::Open(path);
  ASSERT_TRUE(opened.store) << opened.error;
  const TimeMs from = samples.front().time_ms - 1;
  const TimeMs to = samples.back().time_ms + 1;
  ExpectBucketsMatchTheSamples(opened.store->ReadSampleBuckets(from, to, 50), samples, from, to,
                               50);
}

// A file made before a figure existed, or before a figure was a series: read-only, such a
// figure reads absent; opened to write, its column is added (a series' in the rollups too,
// filled from the samples) and it is recorded from then on. Dropping the newest columns makes
// such a file here.
TEST(NewFigure, AFileMadeBeforeItGetsItsColumnsWhenOpenedToWrite) {
  constexpr Series kVisible = Series::Of(&ReceiverFigures::satellites_visible);
  TempFolder folder;
  const std::string path = folder.PathOf("older.sqlite");
  std::vector<Sample> samples;
  {
    OpenResult opened = Store::Open(path);
    ASSERT_TRUE(opened.store) << opened.error;
    for (int i = 0; i < 3000; ++i) {
      PollRecord poll;
      poll.sample = testing::LockedSample(1'766'188'800'000 + TimeMs{i} * 60'000, i);
      poll.sample.figures.satellites_visible = 6 + i % 7;
      ASSERT_TRUE(opened.store->WritePoll(poll).ok());
      poll.sample.figures.date_corrected.reset();
      samples.push_back(poll.sample);
    }
  }
  {
    std::string error;
    auto db = Database::Open(path, SQLITE_OPEN_READWRITE, error);
    ASSERT_TRUE(db) << error;
    ASSERT_EQ(db->Exec("ALTER TABLE samples DROP COLUMN date_corrected;"
                       "ALTER TABLE sample_rollups DROP COLUMN satellites_visible_min;"
                       "ALTER TABLE sample_rollups DROP COLUMN satellites_visible_max;"
                       "ALTER TABLE sample_rollups DROP COLUMN satellites_visible_sum;"
                       "ALTER TABLE sample_rollups DROP COLUMN satellites_visible_count;",
                       error),
              SQLITE_OK)
        << error;
  }
  const TimeMs from = samples.front().time_ms;
  const TimeMs to = samples.back().time_ms + 1;
  {
    OpenResult reader = Store::Open(path, OpenMode::kReadOnly);
    ASSERT_TRUE(reader.store) << reader.error;
    EXPECT_EQ(reader.store->ReadSamples(from, to), samples);
    const std::vector<SampleBucket> buckets = reader.store->ReadSampleBuckets(from, to, 20);
    EXPECT_EQ(buckets.size(), 20u) << reader.store->read_error();
    for (const SampleBucket& b : buckets) EXPECT_FALSE(b[kVisible]);  // no rollups of it yet
    EXPECT_FALSE(reader.store->WritePoll({.sample = testing::LockedSample(to)}).ok());
  }
  OpenResult writer = Store::Open(path);
  ASSERT_TRUE(writer.store) << writer.error;
  EXPECT_EQ(writer.store->ReadSamples(from, to), samples);
  const std::vector<SampleBucket> buckets = writer.store->ReadSampleBuckets(from, to, 20);
  ExpectBucketsMatchTheSamples(buckets, samples, from, to, 20);
  for (const SampleBucket& b : buckets) {
    SeriesStats expected{.min = 99, .max = 0};
    double sum = 0;
    for (const Sample& s : samples) {
      if (s.time_ms < b.start_ms || s.time_ms >= b.end_ms) continue;
      const double v = *s.figures.satellites_visible;
      expected.min = std::min(expected.min, v);
      expected.max = std::max(expected.max, v);
      sum += v;
      ++expected.count;
    }
    ASSERT_TRUE(b[kVisible]);
    EXPECT_EQ(b[kVisible]->min, expected.min);
    EXPECT_EQ(b[kVisible]->max, expected.max);
    EXPECT_EQ(b[kVisible]->count, expected.count);
    EXPECT_DOUBLE_EQ(b[kVisible]->mean, sum / static_cast<double>(expected.count));
  }
  PollRecord next{.sample = testing::LockedSample(to)};
  next.sample.figures.date_corrected = true;
  ASSERT_TRUE(writer.store->WritePoll(next).ok());
  EXPECT_EQ(writer.store->LatestSample(), next.sample);
  // Opened again, there is nothing more to add.
  writer.store.reset();
  OpenResult again = Store::Open(path);
  ASSERT_TRUE(again.store) << again.error;
  EXPECT_EQ(again.store->LatestSample(), next.sample);
}

TEST_F(Buckets, TimeIntervalSeriesKeepsAbsentReadingsAndTheRange) {
  for (int t = 0; t < 6; ++t) {
    Sample s{.time_ms = t * 1000};
    if (t != 2) s.figures.pps_ti_s = t * 1e-9;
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

TEST_F(Buckets, LockedControlIsTheLockedSamplesWithAnEfc) {
  const std::vector<std::pair<const char*, std::optional<double>>> rows = {
      {"locked", 10.0},   {"holdover", 11.0}, {"locked", std::nullopt},
      {"recovery", 12.0}, {"locked", 13.0},   {"locked", 14.0}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Sample s{.time_ms = static_cast<TimeMs>(i) * 1000, .sync_state = rows[i].first};
    s.figures.efc_percent = rows[i].second;
    Write(s);
  }
  std::vector<std::pair<TimeMs, double>> seen;
  ASSERT_TRUE(store_->VisitLockedControl(0, 5000, [&seen](TimeMs t, double efc) {
    seen.emplace_back(t, efc);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::pair<TimeMs, double>>{{0, 10.0}, {4000, 13.0}}))
      << "neither holdover's held control, nor recovery's, nor a locked sample without one";
}

}  // namespace
}  // namespace velk::store
