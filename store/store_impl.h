// The inside of a Store: its database handle and the statements prepared on it at open, shared
// by the writing (store.cc) and reading (store_read.cc) halves. The statements are declared
// after the handle, so that they are finalised before it closes.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "store/database.h"
#include "store/schema.h"
#include "store/store.h"

namespace velk::store {

class Store::Impl {
 public:
  std::unique_ptr<Database> db;
  OpenMode mode = OpenMode::kReadWrite;

  Statement begin;
  Statement commit;
  Statement rollback;
  Statement insert_sample;
  Statement insert_satellite;
  Statement insert_page;
  Statement insert_event;
  std::array<Statement, kHistoryTables.size()> delete_old;
  Statement freelist_count;
  Statement incremental_vacuum;

  Statement select_samples;
  Statement upsert_rollup;
  Statement select_series;
  Statement select_rollups;
  Statement select_time_interval;
  Statement select_locked_control;
  Statement select_events;
  Statement select_satellites;
  Statement select_pages;
  Statement latest_page;
  Statement latest_sample;
  Statement oldest_sample_time;
  Statement page_count;
  Statement page_size;

  // Prepares every statement; false and `error` filled when one cannot be.
  bool Prepare(std::string& error);
};

// The start of the rollup that holds time t: t rounded down to a multiple of kRollupMs.
inline TimeMs RollupStart(TimeMs t) {
  return t - ((t % kRollupMs) + kRollupMs) % kRollupMs;
}

// Column names, as PRAGMA table_info gives them.
using ColumnSet = std::set<std::string, std::less<>>;

// The columns of a sample row as the reads select them: time_ms, then kSampleColumns (NULL for
// one the file does not have).
std::string SampleSelectList(const ColumnSet& present);
// Adds the columns of the figures the file does not have yet (a read-write open).
bool EnsureFigureColumns(Database& db, std::string& error);
// Reads a sample from a statement whose columns start with SampleSelectList's at `first`.
Sample SampleFromRow(const Statement& s, int first = 0);

}  // namespace velk::store
