// The database's schema as an ordered list of migration steps. Step N brings a file at
// version N-1 to version N (PRAGMA user_version); a new file runs them all. Steps are only
// ever added at the end: a released step is never changed, since files out there already
// ran it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velk::store {

struct Migration {
  int version;           // the user_version after this step
  std::string_view sql;  // one or more statements, run in one transaction
};

inline constexpr auto kMigrations = std::to_array<Migration>({
    {1, R"sql(
CREATE TABLE samples (
  time_ms INTEGER NOT NULL,
  sync_state TEXT,
  outputs_valid INTEGER,
  tfom INTEGER,
  ffom INTEGER,
  pps_ti_s REAL,
  efc_percent REAL,
  efc_dac INTEGER,
  holdover INTEGER,
  holdover_duration_s REAL,
  predicted_uncertainty_s REAL,
  present_uncertainty_s REAL,
  satellites_tracked INTEGER,
  satellites_visible INTEGER,
  alarm_lamp INTEGER,
  gps_lock_lamp INTEGER,
  holdover_lamp INTEGER,
  gps_reference_valid INTEGER,
  leap_seconds INTEGER,
  date_corrected INTEGER
);
CREATE INDEX samples_time ON samples (time_ms);
CREATE TABLE satellites (
  time_ms INTEGER NOT NULL,
  prn INTEGER NOT NULL,
  tracked INTEGER NOT NULL,
  elevation_deg INTEGER,
  azimuth_deg INTEGER,
  signal REAL,
  attempting INTEGER NOT NULL
);
CREATE INDEX satellites_time ON satellites (time_ms);
CREATE TABLE pages (
  time_ms INTEGER NOT NULL,
  bytes BLOB NOT NULL,
  complete INTEGER NOT NULL
);
CREATE INDEX pages_time ON pages (time_ms);
CREATE TABLE events (
  time_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  old_value TEXT NOT NULL,
  new_value TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX events_time ON events (time_ms);
)sql"},
});

static_assert(
    [] {
      for (std::size_t i = 0; i < kMigrations.size(); ++i) {
        if (kMigrations[i].version != static_cast<int>(i) + 1) return false;
      }
      return true;
    }(),
    "migration steps are numbered 1, 2, 3... in order");

inline constexpr int kSchemaVersion = kMigrations.back().version;

// The columns of samples after time_ms, in the table's order: the order of the inserts, the
// reads and the export.
inline constexpr auto kSampleColumns = std::to_array<std::string_view>({
    "sync_state",
    "outputs_valid",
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
    "alarm_lamp",
    "gps_lock_lamp",
    "holdover_lamp",
    "gps_reference_valid",
    "leap_seconds",
    "date_corrected",
});

// The tables with history, each with a time_ms column and an index on it: what retention
// trims.
inline constexpr auto kHistoryTables =
    std::to_array<std::string_view>({"samples", "satellites", "pages", "events"});

class Database;

// Runs the steps of `steps` above `version` in order, each in its own transaction that also
// sets user_version; stops at the first that fails (rolled back, so the file stays at the
// step before) with `error` saying which.
bool Migrate(Database& db, std::int64_t version, std::span<const Migration> steps,
             std::string& error);

}  // namespace velk::store
