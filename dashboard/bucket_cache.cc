/*
 * Answers a bucketed read by merging five-minute cells held in a map with pieces read straight
 * from the store. Read first turns away ranges it does not serve, then widens the covered span
 * through Fill, gathers the cells and both ends, and adds each piece to one result bucket with
 * MergeBucket. The span moves only after both fills succeed, so after a failed read it claims no
 * cell that was not read. A nullopt stands for a refusal and for a store error alike. Nothing here
 * locks, so calls on one cache must not overlap.
 */
#include "dashboard/bucket_cache.h"

#include <algorithm>

namespace velk::dashboard {

namespace {

store::TimeMs AlignDown(store::TimeMs t) {
  // The remainder takes the sign of t, so a time before zero needs one more cell taken off: -1
  // gives r = -1 and aligns to -300000, not to 0.
  const store::TimeMs r = t % kCellMs;
  return r < 0 ? t - r - kCellMs : t - r;
}

store::TimeMs AlignUp(store::TimeMs t) {
  const store::TimeMs down = AlignDown(t);
  return down == t ? t : down + kCellMs;
}

}  // namespace

void MergeBucket(store::SampleBucket& into, const store::SampleBucket& cell) {
  if (cell.samples == 0) return;
  if (into.samples == 0) {
    into.first_ms = cell.first_ms;
    into.last_ms = cell.last_ms;
  } else {
    into.first_ms = std::min(into.first_ms, cell.first_ms);
    into.last_ms = std::max(into.last_ms, cell.last_ms);
  }
  into.samples += cell.samples;
  for (std::size_t i = 0; i < store::kSeriesCount; ++i) {
    const auto& add = cell.series[i];
    if (!add) continue;
    auto& have = into.series[i];
    if (!have) {
      have = add;
      continue;
    }
    const double total = static_cast<double>(have->count + add->count);
    // Weighted by count: 2 samples of mean 1 and 6 of mean 3 give 20 / 8 = 2.5. The count is
    // raised last because the old one is the weight here.
    have->mean = (have->mean * static_cast<double>(have->count) +
                  add->mean * static_cast<double>(add->count)) /
                 total;
    have->min = std::min(have->min, add->min);
    have->max = std::max(have->max, add->max);
    have->count += add->count;
  }
}

bool BucketCache::Fill(const store::Store& store, store::TimeMs from_ms, store::TimeMs to_ms) {
  if (to_ms <= from_ms) return true;
  const auto cells =
      store.ReadSampleBuckets(from_ms, to_ms, static_cast<int>((to_ms - from_ms) / kCellMs));
  // Asked before anything is stored, so that the cells of a failed read never enter the map.
  if (!store.read_error().empty()) return false;
  for (const store::SampleBucket& cell : cells) cells_[cell.start_ms] = cell;
  return true;
}

std::optional<std::vector<store::SampleBucket>> BucketCache::Read(const store::Store& store,
                                                                  store::TimeMs from_ms,
                                                                  store::TimeMs to_ms,
                                                                  int buckets) {
  if (to_ms <= from_ms) return std::nullopt;
  const store::TimeMs span = to_ms - from_ms;
  const std::int64_t n = std::clamp<std::int64_t>(buckets, 1, span);
  // Rounded up so that n parts reach to_ms: a span of 1000 in 3 parts gives 334, and the last part
  // is cut to 332. The clamp above keeps n from being zero.
  const store::TimeMs width = (span + n - 1) / n;
  if (width < kMinCellsPerPart * kCellMs) return std::nullopt;
  const std::optional<store::Sample> newest = store.LatestSample();
  if (!store.read_error().empty()) return std::nullopt;
  // The cached part: whole cells inside the range, complete ones only.
  const store::TimeMs inner_from = AlignUp(from_ms);
  store::TimeMs inner_to = AlignDown(to_ms);
  if (newest) inner_to = std::min(inner_to, AlignDown(newest->time_ms));
  if (inner_to <= inner_from) return std::nullopt;
  if (static_cast<std::size_t>((inner_to - inner_from) / kCellMs) > kMostCells) return std::nullopt;
  if (cells_.empty() && start_ == end_) {
    start_ = end_ = inner_from;
  }
  if (inner_from < start_ || inner_to > end_) {
    // Extend the covered span to take the range in, keeping it contiguous and bounded.
    const store::TimeMs new_start = std::min(start_, inner_from);
    const store::TimeMs new_end = std::max(end_, inner_to);
    // Bridging to a distant range could take too many cells, so the old span is dropped. Both ends
    // then sit at inner_from, which leaves the first Fill empty and the second to read the whole
    // inner range.
    if (static_cast<std::size_t>((new_end - new_start) / kCellMs) > kMostCells) {
      cells_.clear();
      start_ = end_ = inner_from;
    }
    if (!Fill(store, std::min(start_, inner_from), start_) ||
        !Fill(store, end_, std::max(end_, inner_to))) {
      return std::nullopt;
    }
    start_ = std::min(start_, inner_from);
    end_ = std::max(end_, inner_to);
  }
  // The ragged ends from the store, cut into cells too.
  std::vector<store::SampleBucket> pieces;
  const auto read_direct = [&](store::TimeMs a, store::TimeMs b) {
    if (b <= a) return true;
    const auto part = store.ReadSampleBuckets(
        a, b, static_cast<int>(std::max<store::TimeMs>(1, (b - a + kCellMs - 1) / kCellMs)));
    pieces.insert(pieces.end(), part.begin(), part.end());
    return store.read_error().empty();
  };
  if (!read_direct(from_ms, inner_from) || !read_direct(inner_to, to_ms)) return std::nullopt;
  for (auto it = cells_.lower_bound(inner_from); it != cells_.end() && it->first < inner_to; ++it) {
    pieces.push_back(it->second);
  }
  // Each piece into the bucket its first sample falls in.
  std::vector<store::SampleBucket> result(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i].start_ms = from_ms + static_cast<store::TimeMs>(i) * width;
    result[i].end_ms = std::min(to_ms, result[i].start_ms + width);
  }
  for (const store::SampleBucket& piece : pieces) {
    const auto index = static_cast<std::size_t>((piece.first_ms - from_ms) / width);
    if (index < result.size()) MergeBucket(result[index], piece);
  }
  std::erase_if(result, [](const store::SampleBucket& b) { return b.samples == 0; });
  return result;
}

}  // namespace velk::dashboard
