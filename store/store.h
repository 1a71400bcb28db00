// Store: one receiver's history in one SQLite database file (WAL journal, synchronous=NORMAL,
// a busy timeout, incremental auto-vacuum; checkpointed when asked and when it closes). Open
// creates the file when asked and brings its schema up to date through the ordered migration steps;
// a file written by a newer velkd is refused with a message saying so. WritePoll puts one poll in
// one transaction: after a crash each poll is there whole or not at all. A write that fails says
// whether the disk was full; the store stays usable and later writes succeed once there is room
// again. Every write also folds its sample into a ten-minute rollup, from which long ranges are
// downsampled. RetentionStep deletes old rows (from a ten-minute edge, so that a rollup goes
// with its samples) a bounded number at a time and now and then gives freed pages back to the
// file system, so that it can run between polls without a long lock.
// The reads serve the dashboard and the API: ranges are [from_ms, to_ms).
//
// Every statement is prepared once with bound parameters; no value ever becomes SQL text.
// A Store is used from one thread; other readers open their own (read-only) Store.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace velk::store {

enum class WriteStatus { kOk, kDiskFull, kError };

// What a failed write met, from SQLite's result code: the label of velkd's store error counter.
// "disk_full" (no room), "corrupt" (a damaged or foreign file), "io" (the disk or file system
// failed), "read_only" (not allowed to write), "busy" (another process holds the database),
// "other".
inline constexpr std::array<std::string_view, 6> kWriteFailureKinds = {
    "disk_full", "corrupt", "io", "read_only", "busy", "other"};

struct WriteResult {
  WriteStatus status = WriteStatus::kOk;
  std::string error;      // for people: what SQLite said; empty when ok
  std::string_view kind;  // one of kWriteFailureKinds when not ok
  bool ok() const { return status == WriteStatus::kOk; }
};

enum class OpenMode {
  kReadWrite,  // created when missing, migrated to the present schema
  kReadOnly,   // must exist and have a schema this program knows; nothing is written
};

// The numeric series of the samples, for the downsampled reads: the figures kFigureRows marks
// kSeries, in its order. Flags (0 or 1) average to the fraction of the bucket's samples in which
// they were set.
inline constexpr std::size_t kSeriesCount = [] {
  std::size_t count = 0;
  for (const FigureRow& row : kFigureRows) count += (row.view & kSeries) != 0;
  return count;
}();
// The row in kFigureRows of each series.
inline constexpr auto kSeriesFigures = [] {
  std::array<std::size_t, kSeriesCount> rows{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFigureCount; ++i) {
    if (kFigureRows[i].view & kSeries) rows[n++] = i;
  }
  return rows;
}();

// One series: Series::Of(&ReceiverFigures::pps_ti_s); a figure that is no series does not
// compile.
struct Series {
  std::size_t index = 0;  // in kSeriesFigures
  static consteval Series Of(FigureField field) {
    const std::size_t row = FigureIndex(field);
    for (std::size_t i = 0; i < kSeriesCount; ++i) {
      if (kSeriesFigures[i] == row) return Series{i};
    }
    throw "this figure is not a series (kSeries in its row)";
  }
  constexpr const FigureRow& row() const { return kFigureRows[kSeriesFigures[index]]; }
};

// The figure of `series` in a sample, as a number (a flag as 0 or 1); absent when the sample
// does not have it.
std::optional<double> SeriesValue(const Sample& sample, Series series);

struct SeriesStats {
  double min = 0;
  double max = 0;
  double mean = 0;
  std::int64_t count = 0;  // samples that had this figure
  friend bool operator==(const SeriesStats&, const SeriesStats&) = default;
};

// One part of a range, with the samples that fell in it: min, max and mean of each series
// exactly as the samples give them. Parts without any sample are left out.
struct SampleBucket {
  TimeMs start_ms = 0;  // the part's own bounds, [start_ms, end_ms)
  TimeMs end_ms = 0;
  TimeMs first_ms = 0;  // the first and last sample inside it
  TimeMs last_ms = 0;
  std::int64_t samples = 0;
  std::array<std::optional<SeriesStats>, kSeriesCount> series;
  const std::optional<SeriesStats>& operator[](Series s) const { return series[s.index]; }
};

struct RetentionResult {
  std::int64_t rows_deleted = 0;
  bool done = false;  // nothing older than the cut-off is left
  WriteResult write;
};

class Store;
struct OpenResult {
  std::unique_ptr<Store> store;  // null when the open failed
  std::string error;             // then: why, for people
};

class Store {
 public:
  // The schema version this program writes (PRAGMA user_version).
  static int SchemaVersion();

  static OpenResult Open(const std::string& path, OpenMode mode = OpenMode::kReadWrite);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  WriteResult WritePoll(const PollRecord& poll);
  // Events that come between polls (the line lost, the store's own troubles), in one
  // transaction.
  WriteResult WriteEvents(const std::vector<EventRecord>& events);

  // Copies what the WAL holds into the database file (a passive checkpoint: it never waits for
  // readers, and leaves out what one still reads), so that a copy of the .sqlite file alone
  // holds the history up to now; `truncate` also waits (the busy timeout) for readers and
  // empties the WAL. Closing a store opened for writing does the latter.
  WriteResult Checkpoint(bool truncate = false);

  // Deletes up to max_rows_per_step rows older than keep_days before now_ms, oldest first,
  // across the tables; when nothing old is left and enough pages are free, gives up to a
  // bounded number of them back to the file system.
  RetentionResult RetentionStep(TimeMs now_ms, int keep_days, int max_rows_per_step);

  std::vector<Sample> ReadSamples(TimeMs from_ms, TimeMs to_ms) const;
  // The range cut into at most `buckets` parts (at least 1) of equal length, oldest first.
  // A short range's parts start at from_ms, ceil(span / buckets) ms each; a long one's (parts
  // over five minutes) are whole multiples of ten minutes on the ten-minute grid of the
  // rollups, the first and last clipped to the range.
  std::vector<SampleBucket> ReadSampleBuckets(TimeMs from_ms, TimeMs to_ms, int buckets) const;
  std::vector<EventRecord> ReadEvents(TimeMs from_ms, TimeMs to_ms) const;
  std::vector<SatelliteObservation> ReadSatellites(TimeMs from_ms, TimeMs to_ms) const;
  std::vector<PageRecord> ReadPages(TimeMs from_ms, TimeMs to_ms) const;
  std::optional<PageRecord> LatestPage() const;
  std::optional<Sample> LatestSample() const;
  // The time of the oldest sample kept: when the record (as retention has left it) begins.
  std::optional<TimeMs> OldestSampleTime() const;

  // The same reads one row at a time, oldest first, for ranges too long to hold (an export):
  // the visitor returns false to stop. False when the read failed (read_error says why).
  bool VisitSamples(TimeMs from_ms, TimeMs to_ms,
                    const std::function<bool(const Sample&)>& visit) const;
  bool VisitEvents(TimeMs from_ms, TimeMs to_ms,
                   const std::function<bool(const EventRecord&)>& visit) const;
  bool VisitSatellites(TimeMs from_ms, TimeMs to_ms,
                       const std::function<bool(const SatelliteObservation&)>& visit) const;
  // Only the time and the 1 PPS time interval of each sample (absent when not given): the
  // phase series of the stability analysis, without reading whole rows.
  bool VisitTimeInterval(TimeMs from_ms, TimeMs to_ms,
                         const std::function<bool(TimeMs, std::optional<double>)>& visit) const;
  // Only the time and the EFC of the samples taken while locked that have one: the oscillator's
  // control, from which its ageing is read again when velkd starts.
  bool VisitLockedControl(TimeMs from_ms, TimeMs to_ms,
                          const std::function<bool(TimeMs, double)>& visit) const;
  bool VisitPages(TimeMs from_ms, TimeMs to_ms,
                  const std::function<bool(const PageRecord&)>& visit) const;

  // The last read's failure, for people; empty when it succeeded.
  const std::string& read_error() const { return read_error_; }

  // The file's size in bytes as SQLite counts it (pages times page size), without the WAL.
  std::int64_t FileBytes() const;

  class Impl;  // store/store.cc: the handle and its prepared statements

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  mutable std::string read_error_;
};

}  // namespace velk::store
