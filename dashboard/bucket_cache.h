// Long ranges of samples served from memory: the samples cut into cells of a fixed width
// (aligned to multiples of it), each cell's min, max and mean per series read once from the
// store and kept, so that a month drawn at a thousand points merges a few thousand cells
// instead of reading a quarter of a million rows again at every load. Only complete cells are
// kept (the newest sample lies beyond their end, and samples come in time order); the part of a
// range beyond them, and the ragged ends of a range, are read from the store as they are.
// A request whose parts are narrower than kMinCellsPerPart cells is left to the store (nullopt).
// A bucket is made of the cells whose first sample falls in it, so its bounds are those of the
// store's buckets to within one cell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/store.h"

namespace velk::dashboard {

inline constexpr std::int64_t kCellMs = 5 * 60 * 1000;
inline constexpr std::int64_t kMinCellsPerPart = 2;
// Cells kept at most (40 days, some 6 MB), so that memory stays bounded whatever is asked.
inline constexpr std::size_t kMostCells = 40 * 288;

class BucketCache {
 public:
  std::optional<std::vector<store::SampleBucket>> Read(const store::Store& store,
                                                       store::TimeMs from_ms, store::TimeMs to_ms,
                                                       int buckets);
  std::size_t cells() const { return cells_.size(); }

 private:
  // Reads the cells of [from_ms, to_ms) (aligned) from the store into the cache.
  bool Fill(const store::Store& store, store::TimeMs from_ms, store::TimeMs to_ms);

  std::map<store::TimeMs, store::SampleBucket> cells_;  // by the cell's start
  store::TimeMs start_ = 0;                             // cells_ covers [start_, end_)
  store::TimeMs end_ = 0;
};

// `into` and `cell` as one bucket (the bounds are the caller's).
void MergeBucket(store::SampleBucket& into, const store::SampleBucket& cell);

}  // namespace velk::dashboard
