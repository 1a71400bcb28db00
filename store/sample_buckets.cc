// Store::ReadSampleBuckets: a range of samples cut into buckets, min/max/mean per series.
//
// Short ranges are read sample by sample. Long ones, whose buckets are longer than half a
// rollup, are read from the ten-minute rollups instead (a month is 4320 rollups against
// 259200 samples), with buckets made whole multiples of a rollup on the rollups' grid, so
// that no rollup straddles two buckets; the partial rollups at either end of the range are
// read sample by sample. Either way every figure is exact: min and max of the samples in the
// bucket, and their mean.
#include <algorithm>
#include <limits>
#include <map>

#include "store/store.h"
#include "store/store_impl.h"

namespace velk::store {
namespace {

struct Accumulator {
  TimeMs first_ms = std::numeric_limits<TimeMs>::max();
  TimeMs last_ms = std::numeric_limits<TimeMs>::min();
  std::int64_t samples = 0;
  struct Series {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    std::int64_t count = 0;
  };
  std::array<Series, kSeriesCount> series;
};

TimeMs FloorDiv(TimeMs a, TimeMs b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Buckets of `width` from `origin` on, each clipped to [from_ms, to_ms).
class Buckets {
 public:
  Buckets(TimeMs origin, TimeMs width, TimeMs from_ms, TimeMs to_ms)
      : origin_(origin), width_(width), from_ms_(from_ms), to_ms_(to_ms) {}

  Accumulator& At(TimeMs t) { return buckets_[FloorDiv(t - origin_, width_)]; }

  std::vector<SampleBucket> Result() const {
    std::vector<SampleBucket> result;
    result.reserve(buckets_.size());
    for (const auto& [index, a] : buckets_) {
      if (a.samples == 0) continue;
      SampleBucket b;
      b.start_ms = std::max(from_ms_, origin_ + index * width_);
      b.end_ms = std::min(to_ms_, origin_ + (index + 1) * width_);
      b.first_ms = a.first_ms;
      b.last_ms = a.last_ms;
      b.samples = a.samples;
      for (std::size_t i = 0; i < kSeriesCount; ++i) {
        const Accumulator::Series& s = a.series[i];
        if (s.count == 0) continue;
        b.series[i] = SeriesStats{s.min, s.max, s.sum / static_cast<double>(s.count), s.count};
      }
      result.push_back(b);
    }
    return result;
  }

 private:
  TimeMs origin_, width_, from_ms_, to_ms_;
  std::map<TimeMs, Accumulator> buckets_;
};

// Adds the samples of [from_ms, to_ms) one by one. False when SQLite failed.
bool AddSamples(Database& db, Statement& s, TimeMs from_ms, TimeMs to_ms, Buckets& buckets,
                std::string& error) {
  if (to_ms <= from_ms) return true;
  StatementReset reset(s);
  s.BindInt(1, from_ms);
  s.BindInt(2, to_ms);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const TimeMs t = s.Int(0);
    Accumulator& a = buckets.At(t);
    a.first_ms = std::min(a.first_ms, t);
    a.last_ms = std::max(a.last_ms, t);
    ++a.samples;
    for (std::size_t i = 0; i < kSeriesCount; ++i) {
      const int c = static_cast<int>(i) + 1;
      if (s.IsNull(c)) continue;
      const double v = s.Double(c);
      Accumulator::Series& series = a.series[i];
      series.min = std::min(series.min, v);
      series.max = std::max(series.max, v);
      series.sum += v;
      ++series.count;
    }
  }
  if (rc != SQLITE_DONE) error = db.ErrorText();
  return rc == SQLITE_DONE;
}

// Adds the rollups that start in [from_ms, to_ms), each whole to the bucket of its start.
bool AddRollups(Database& db, Statement& s, TimeMs from_ms, TimeMs to_ms, Buckets& buckets,
                std::string& error) {
  if (to_ms <= from_ms) return true;
  StatementReset reset(s);
  s.BindInt(1, from_ms);
  s.BindInt(2, to_ms);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    Accumulator& a = buckets.At(s.Int(0));
    a.samples += s.Int(1);
    a.first_ms = std::min(a.first_ms, s.Int(2));
    a.last_ms = std::max(a.last_ms, s.Int(3));
    for (std::size_t i = 0; i < kSeriesCount; ++i) {
      const int c = 4 + static_cast<int>(i) * 4;
      const std::int64_t count = s.Int(c + 3);
      if (count == 0) continue;
      Accumulator::Series& series = a.series[i];
      series.min = std::min(series.min, s.Double(c));
      series.max = std::max(series.max, s.Double(c + 1));
      series.sum += s.Double(c + 2);
      series.count += count;
    }
  }
  if (rc != SQLITE_DONE) error = db.ErrorText();
  return rc == SQLITE_DONE;
}

}  // namespace

std::vector<SampleBucket> Store::ReadSampleBuckets(TimeMs from_ms, TimeMs to_ms,
                                                   int buckets) const {
  read_error_.clear();
  // Far beyond any real time, and far from the ends of the integers, so that no sum below
  // overflows.
  constexpr TimeMs kLimit = TimeMs{1} << 61;
  from_ms = std::clamp(from_ms, -kLimit, kLimit);
  to_ms = std::clamp(to_ms, -kLimit, kLimit);
  if (to_ms <= from_ms) return {};
  const TimeMs span = to_ms - from_ms;
  const std::int64_t n = std::clamp<std::int64_t>(buckets, 1, span);
  const TimeMs width = (span + n - 1) / n;
  Database& db = *impl_->db;

  if (width * 2 <= kRollupMs) {
    Buckets sampled(from_ms, width, from_ms, to_ms);
    if (!AddSamples(db, impl_->select_series, from_ms, to_ms, sampled, read_error_)) return {};
    return sampled.Result();
  }
  // On the rollups' grid: buckets from the rollup that holds from_ms, each a whole number of
  // rollups, no more of them than asked for.
  const TimeMs origin = RollupStart(from_ms);
  const TimeMs grid_span = to_ms - origin;
  const TimeMs rollups_per_bucket =
      std::max<TimeMs>(1, ((grid_span + n - 1) / n + kRollupMs - 1) / kRollupMs);
  Buckets gridded(origin, rollups_per_bucket * kRollupMs, from_ms, to_ms);
  // Whole rollups inside the range; the samples of the partial ones at the ends.
  const TimeMs whole_from = RollupStart(from_ms) == from_ms ? from_ms : origin + kRollupMs;
  const TimeMs whole_to = std::max(whole_from, RollupStart(to_ms));
  if (!AddSamples(db, impl_->select_series, from_ms, std::min(whole_from, to_ms), gridded,
                  read_error_) ||
      !AddRollups(db, impl_->select_rollups, whole_from, whole_to, gridded, read_error_) ||
      !AddSamples(db, impl_->select_series, std::max(whole_to, from_ms), to_ms, gridded,
                  read_error_)) {
    return {};
  }
  return gridded.Result();
}

}  // namespace velk::store
