// The inside of a Store: its database handle and the statements prepared on it at open, shared
// by the writing (store.cc) and reading (store_read.cc) halves. The statements are declared
// after the handle, so that they are finalised before it closes.
#pragma once

#include <array>
#include <memory>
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
  Statement select_events;
  Statement select_satellites;
  Statement select_pages;
  Statement latest_page;
  Statement latest_sample;
  Statement page_count;
  Statement page_size;

  // Prepares every statement; false and `error` filled when one cannot be.
  bool Prepare(std::string& error);
};

// The samples column of each Series, in the enum's order.
inline constexpr auto kSeriesColumns = std::to_array<std::string_view>({
    "tfom",
    "ffom",
    "pps_ti_s",
    "efc_percent",
    "efc_dac",
    "holdover",
    "holdover_duration_s",
    "predicted_uncertainty_s",
    "present_uncertainty_s",
    "satellites_tracked",
    "satellites_visible",
    "outputs_valid",
});
static_assert(kSeriesColumns.size() == kSeriesCount);
static_assert(kSeriesColumns[static_cast<std::size_t>(Series::kOutputsValid)] == "outputs_valid");

// The start of the rollup that holds time t: t rounded down to a multiple of kRollupMs.
inline TimeMs RollupStart(TimeMs t) {
  return t - ((t % kRollupMs) + kRollupMs) % kRollupMs;
}

// The columns of a sample row as the reads select them: time_ms, then kSampleColumns.
std::string SampleSelectList();
// Reads a sample from a statement whose columns start with SampleSelectList's at `first`.
Sample SampleFromRow(const Statement& s, int first = 0);

}  // namespace velk::store
