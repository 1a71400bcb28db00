#include "store/store.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "store/store_impl.h"

namespace velk::store {
namespace {

// How long SQLite keeps retrying a lock held by another connection before it gives up with
// SQLITE_BUSY. IsDiskFull does not count that code, so such a write comes back as kError.
constexpr int kBusyTimeoutMs = 5000;
// Retention gives pages back only when this many are free, this many at a time at most, so
// that one step stays short and the file does not shrink and regrow with every poll.
constexpr int kVacuumThresholdPages = 256;
// The argument caps the pages one call gives back. With 600 free pages a call returns 512 and
// leaves 88, which is under the threshold, so those stay in the file for reuse.
constexpr std::string_view kIncrementalVacuum = "PRAGMA incremental_vacuum(512)";

// An extended result code keeps its primary code in the low byte: 778 (SQLITE_IOERR_WRITE) & 0xff
// is 10, SQLITE_IOERR. A full disk or quota can surface as a plain I/O error, and then only the
// system's errno tells it from a broken disk.
bool IsDiskFull(int rc, int system_errno) {
  const int primary = rc & 0xff;
  return primary == SQLITE_FULL ||
         (primary == SQLITE_IOERR && (system_errno == ENOSPC || system_errno == EDQUOT));
}

std::string_view FailureKind(int rc, int system_errno) {
  if (IsDiskFull(rc, system_errno)) return "disk_full";
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
      return "corrupt";
    case SQLITE_IOERR:
      return "io";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return "read_only";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "busy";
    default:
      return "other";
  }
}

// Builds a list for count values: 3 gives "?, ?, ?", and 0 gives an empty string.
std::string Placeholders(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    text += i == 1 ? "?" : ", ?";
  }
  return text;
}

}  // namespace

std::optional<double> SeriesValue(const Sample& v, Series series) {
  return FigureNumber(v.figures, kSeriesFigures[series.index]);
}

std::string SampleSelectList(const ColumnSet& present) {
  std::string list = "time_ms";
  for (auto column : kSampleColumns) {
    list += ", ";
    // A figure newer than a file opened read-only: absent from each of its samples.
    list += present.contains(column) ? std::string(column) : "NULL";
  }
  return list;
}

namespace {

std::optional<ColumnSet> ColumnsOf(Database& db, std::string_view table, std::string& error) {
  Statement s;
  if (s.Prepare(db.handle(), "PRAGMA table_info(" + std::string(table) + ")") != SQLITE_OK) {
    error = db.ErrorText();
    return std::nullopt;
  }
  ColumnSet columns;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) columns.insert(s.Text(1));
  if (rc != SQLITE_DONE) {
    error = db.ErrorText();
    return std::nullopt;
  }
  return columns;
}

std::string_view ColumnType(const FigureRow& row) {
  return std::holds_alternative<std::optional<double> ReceiverFigures::*>(row.field) ? "REAL"
                                                                                     : "INTEGER";
}

}  // namespace

// A figure added to kFigureRows after the file was made gets its column in samples (absent in
// the samples before), and a series its four columns in sample_rollups, filled from the samples
// so that the rollups keep agreeing with them. One transaction: all of it or none.
bool EnsureFigureColumns(Database& db, std::string& error) {
  const std::optional<ColumnSet> samples = ColumnsOf(db, "samples", error);
  if (!samples) return false;
  const std::optional<ColumnSet> rollups = ColumnsOf(db, "sample_rollups", error);
  if (!rollups) return false;
  std::string sql;
  for (const FigureRow& row : kFigureRows) {
    const std::string c(row.name);
    if (!samples->contains(c)) {
      sql += "ALTER TABLE samples ADD COLUMN " + c + " " + std::string(ColumnType(row)) + ";\n";
    }
    if ((row.view & kSeries) && !rollups->contains(c + "_count")) {
      sql += "ALTER TABLE sample_rollups ADD COLUMN " + c + "_min REAL;\n";
      sql += "ALTER TABLE sample_rollups ADD COLUMN " + c + "_max REAL;\n";
      sql += "ALTER TABLE sample_rollups ADD COLUMN " + c + "_sum REAL NOT NULL DEFAULT 0;\n";
      sql += "ALTER TABLE sample_rollups ADD COLUMN " + c + "_count INTEGER NOT NULL DEFAULT 0;\n";
      sql += "UPDATE sample_rollups SET (" + c + "_min, " + c + "_max, " + c + "_sum, " + c +
             "_count) = (SELECT MIN(" + c + "), MAX(" + c + "), TOTAL(" + c + "), COUNT(" + c +
             ") FROM samples WHERE samples.time_ms >= sample_rollups.time_ms AND "
             "samples.time_ms < sample_rollups.time_ms + " +
             std::to_string(kRollupMs) + ");\n";
    }
  }
  if (sql.empty()) return true;
  if (db.Exec("BEGIN IMMEDIATE;" + sql + "COMMIT;", error) != SQLITE_OK) {
    std::string ignored;
    if (!sqlite3_get_autocommit(db.handle())) db.Exec("ROLLBACK", ignored);
    error = "cannot add the columns of new figures: " + error;
    return false;
  }
  return true;
}

// Only constants of this program (schema.h's names, kFigureRows' names) are put together into
// SQL here; every value is bound. A file opened read-only gets only the reads, which read an
// absent figure for a column it does not have yet.
bool Store::Impl::Prepare(std::string& error) {
  const std::optional<ColumnSet> sample_columns = ColumnsOf(*db, "samples", error);
  if (!sample_columns) return false;
  const std::optional<ColumnSet> rollup_columns_present = ColumnsOf(*db, "sample_rollups", error);
  if (!rollup_columns_present) return false;
  const std::string samples = SampleSelectList(*sample_columns);
  std::string all_samples = "time_ms";
  for (auto column : kSampleColumns) all_samples += ", " + std::string(column);
  std::string delete_sql[kHistoryTables.size()];
  for (std::size_t i = 0; i < kHistoryTables.size(); ++i) {
    const std::string table(kHistoryTables[i]);
    delete_sql[i] = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
                    " WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)";
  }
  // The rollup of a sample's ten minutes: a new row, or the sample folded into it (min and
  // max ignore an absent figure: SQLite's two-argument min() would give NULL).
  std::string rollup_columns = "time_ms, samples, first_ms, last_ms";
  std::string rollup_values = "?1, 1, ?2, ?2";
  std::string rollup_update =
      "samples = samples + 1, first_ms = min(first_ms, excluded.first_ms), "
      "last_ms = max(last_ms, excluded.last_ms)";
  std::string series_list = "time_ms";
  std::string rollup_list = "time_ms, samples, first_ms, last_ms";
  for (std::size_t i = 0; i < kSeriesCount; ++i) {
    const std::string c(Series{i}.row().name);
    // Appended rather than "?" + ..., which g++ 12 at -O3 warns about wrongly (-Wrestrict).
    std::string p = "?";
    p += std::to_string(i + 3);
    rollup_columns += ", " + c + "_min, " + c + "_max, " + c + "_sum, " + c + "_count";
    rollup_values += ", " + p + ", " + p + ", coalesce(" + p + ", 0), " + p + " IS NOT NULL";
    for (const char* m : {"min", "max"}) {
      const std::string column = c + "_" + m;
      rollup_update += ", " + column + " = coalesce(" + m + "(" + column + ", excluded." + column +
                       "), " + column + ", excluded." + column + ")";
    }
    rollup_update += ", " + c + "_sum = " + c + "_sum + excluded." + c + "_sum";
    rollup_update += ", " + c + "_count = " + c + "_count + excluded." + c + "_count";
    // A series the file has no rollups of yet (opened read-only) is absent from every part,
    // short or long, rather than from the long parts only.
    if (sample_columns->contains(c) && rollup_columns_present->contains(c + "_count")) {
      series_list += ", " + c;
      rollup_list += ", " + c + "_min, " + c + "_max, " + c + "_sum, " + c + "_count";
    } else {
      series_list += ", NULL";
      rollup_list += ", NULL, NULL, 0, 0";
    }
  }

  const std::pair<Statement*, std::string> writes[] = {
      {&begin, "BEGIN IMMEDIATE"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
      {&insert_sample, "INSERT INTO samples (" + all_samples + ") VALUES (" +
                           Placeholders(kSampleColumns.size() + 1) + ")"},
      {&insert_satellite,
       "INSERT INTO satellites (time_ms, prn, tracked, elevation_deg, azimuth_deg, signal, "
       "attempting) VALUES (?, ?, ?, ?, ?, ?, ?)"},
      {&insert_page, "INSERT INTO pages (time_ms, bytes, complete) VALUES (?, ?, ?)"},
      {&insert_event,
       "INSERT INTO events (time_ms, kind, old_value, new_value, text) VALUES (?, ?, ?, ?, ?)"},
      {&delete_old[0], delete_sql[0]},
      {&delete_old[1], delete_sql[1]},
      {&delete_old[2], delete_sql[2]},
      {&delete_old[3], delete_sql[3]},
      {&delete_old[4], delete_sql[4]},
      {&freelist_count, "PRAGMA freelist_count"},
      {&incremental_vacuum, std::string(kIncrementalVacuum)},
      {&upsert_rollup, "INSERT INTO sample_rollups (" + rollup_columns + ") VALUES (" +
                           rollup_values + ") ON CONFLICT (time_ms) DO UPDATE SET " +
                           rollup_update},
  };
  const std::pair<Statement*, std::string> reads[] = {
      {&select_samples, "SELECT " + samples +
                            " FROM samples WHERE time_ms >= ?1 AND time_ms < ?2 "
                            "ORDER BY time_ms, rowid"},
      {&select_series,
       "SELECT " + series_list + " FROM samples WHERE time_ms >= ?1 AND time_ms < ?2"},
      {&select_rollups,
       "SELECT " + rollup_list + " FROM sample_rollups WHERE time_ms >= ?1 AND time_ms < ?2"},
      {&select_time_interval,
       "SELECT time_ms, pps_ti_s FROM samples WHERE time_ms >= ?1 AND time_ms < ?2 "
       "ORDER BY time_ms, rowid"},
      {&select_locked_control,
       "SELECT time_ms, efc_percent FROM samples WHERE time_ms >= ?1 AND time_ms < ?2 "
       "AND sync_state = 'locked' AND efc_percent IS NOT NULL ORDER BY time_ms, rowid"},
      {&select_events,
       "SELECT time_ms, kind, old_value, new_value, text FROM events "
       "WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, rowid"},
      {&select_satellites,
       "SELECT time_ms, prn, tracked, elevation_deg, azimuth_deg, signal, attempting "
       "FROM satellites WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, rowid"},
      {&select_pages,
       "SELECT time_ms, bytes, complete FROM pages WHERE time_ms >= ?1 AND time_ms < ?2 "
       "ORDER BY time_ms, rowid"},
      {&latest_page,
       "SELECT time_ms, bytes, complete FROM pages ORDER BY time_ms DESC, rowid DESC LIMIT 1"},
      {&latest_sample,
       "SELECT " + samples + " FROM samples ORDER BY time_ms DESC, rowid DESC LIMIT 1"},
      {&oldest_sample_time, "SELECT time_ms FROM samples ORDER BY time_ms LIMIT 1"},
      {&page_count, "PRAGMA page_count"},
      {&page_size, "PRAGMA page_size"},
  };
  static_assert(kHistoryTables.size() == 5, "one delete statement per history table above");
  const auto prepare = [&](const auto& statements) {
    for (const auto& [statement, sql] : statements) {
      if (statement->Prepare(db->handle(), sql) != SQLITE_OK) {
        error = db->ErrorText();
        return false;
      }
    }
    return true;
  };
  return (mode == OpenMode::kReadOnly || prepare(writes)) && prepare(reads);
}

// Brings a read-write file to the newest schema, one transaction per step.
bool Migrate(Database& db, std::int64_t version, std::span<const Migration> steps,
             std::string& error) {
  for (const Migration& step : steps) {
    // Steps the file already has are skipped: at version 2, steps 1 and 2 are passed over and 3
    // runs. The steps must be listed in ascending order, as each one sets user_version to its own
    // number.
    if (step.version <= version) continue;
    // The step and its version number are committed together, so an interrupted migration resumes
    // at the first step that is not recorded. IMMEDIATE takes the write lock before the step
    // changes anything.
    std::string sql = "BEGIN IMMEDIATE;";
    sql += step.sql;
    // The version is a constant of the steps' table, not a value from outside.
    sql += ";PRAGMA user_version = " + std::to_string(step.version) + "; COMMIT;";
    if (db.Exec(sql, error) != SQLITE_OK) {
      std::string ignored;
      // Autocommit is off only while a transaction is open. If BEGIN failed, or SQLite already
      // rolled back by itself, there is nothing to undo. The rollback gets its own string so that
      // the step's error survives for the message below.
      if (!sqlite3_get_autocommit(db.handle())) db.Exec("ROLLBACK", ignored);
      error = "cannot bring the schema to version " + std::to_string(step.version) + ": " + error;
      return false;
    }
  }
  return true;
}

int Store::SchemaVersion() {
  return kSchemaVersion;
}

OpenResult Store::Open(const std::string& path, OpenMode mode) {
  const auto fail = [&path](const std::string& why) {
    return OpenResult{nullptr, path + ": " + why};
  };
  const int flags = mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  std::string error;
  auto db = Database::Open(path, flags, error);
  if (!db) return fail(error);
  sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);

  const auto version = db->QueryInt("PRAGMA user_version", error);
  if (!version) return fail("not a velkd database (" + error + ")");
  if (*version > kSchemaVersion) {
    return fail("written by a newer velkd (schema version " + std::to_string(*version) +
                "; this one knows up to " + std::to_string(kSchemaVersion) + ")");
  }
  if (mode == OpenMode::kReadOnly) {
    if (*version == 0) return fail("holds no velkd history");
    if (*version < kSchemaVersion) {
      return fail("has an older schema (version " + std::to_string(*version) +
                  "); let velkd open it once to bring it up to date");
    }
  } else {
    // SQLite quietly opens a file it may not write read-only; velkd would then fail at every
    // poll instead of saying so once at the start.
    if (sqlite3_db_readonly(db->handle(), "main") == 1) {
      return fail("cannot be written (read-only: check its owner and permissions)");
    }
    if (*version == 0) {
      // Only possible before the first table exists: a new file.
      if (db->Exec("PRAGMA auto_vacuum = INCREMENTAL", error) != SQLITE_OK) return fail(error);
    }
    if (db->Exec("PRAGMA journal_mode = WAL", error) != SQLITE_OK) return fail(error);
    if (db->Exec("PRAGMA synchronous = NORMAL", error) != SQLITE_OK) return fail(error);
    if (!Migrate(*db, *version, kMigrations, error)) return fail(error);
    if (!EnsureFigureColumns(*db, error)) return fail(error);
  }

  auto impl = std::make_unique<Impl>();
  impl->db = std::move(db);
  impl->mode = mode;
  if (!impl->Prepare(error)) return fail(error);
  return OpenResult{std::unique_ptr<Store>(new Store(std::move(impl))), ""};
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() {
  // The database file whole by itself once velkd has closed it (a reader's connection, the
  // dashboard's, would otherwise leave the history in the -wal file).
  if (impl_->mode == OpenMode::kReadWrite) Checkpoint(true);
}

WriteResult Store::Checkpoint(bool truncate) {
  if (impl_->mode != OpenMode::kReadWrite) return {};
  int log_frames = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(
      impl_->db->handle(), "main",
      truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied);
  if (rc == SQLITE_OK) return {};
  WriteResult result;
  const int system_errno = impl_->db->SystemErrno();
  result.status = IsDiskFull(rc, system_errno) ? WriteStatus::kDiskFull : WriteStatus::kError;
  result.kind = FailureKind(rc, system_errno);
  result.error = "checkpoint: " + impl_->db->ErrorText();
  return result;
}

namespace {

// Runs one write transaction: `body` steps its statements and returns the first failing
// result code, or SQLITE_OK. On any failure the transaction is rolled back, so that the file
// holds the poll whole or not at all and the store can take the next one.
template <typename Body>
WriteResult Transaction(Store::Impl& impl, Body&& body) {
  // A read-only store has no write statements prepared: refused as SQLite refuses them.
  if (impl.mode == OpenMode::kReadOnly) {
    return WriteResult{WriteStatus::kError, "attempt to write a readonly database", "read_only"};
  }
  Database& db = *impl.db;
  const auto failed = [&](int rc) {
    WriteResult result;
    const int system_errno = db.SystemErrno();
    result.status = IsDiskFull(rc, system_errno) ? WriteStatus::kDiskFull : WriteStatus::kError;
    result.kind = FailureKind(rc, system_errno);
    result.error = db.ErrorText();
    if (result.status == WriteStatus::kDiskFull && result.error.find("full") == std::string::npos) {
      result.error = "disk full: " + result.error;
    }
    if (!sqlite3_get_autocommit(db.handle())) {
      StatementReset reset(impl.rollback);
      impl.rollback.Step();
    }
    return result;
  };
  int rc;
  {
    StatementReset reset(impl.begin);
    rc = impl.begin.Step();
  }
  if (rc != SQLITE_DONE) return failed(rc);
  rc = body();
  if (rc != SQLITE_OK) return failed(rc);
  {
    StatementReset reset(impl.commit);
    rc = impl.commit.Step();
  }
  if (rc != SQLITE_DONE) return failed(rc);
  return WriteResult{};
}

// Steps an insert whose parameters are bound; SQLITE_OK when it went in.
int Run(Statement& s) {
  // The guard covers the failing path too, so the statement can be bound again for the next row.
  StatementReset reset(s);
  const int rc = s.Step();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Stops at the first event that fails and leaves the undoing to Transaction. An empty list is a
// success.
int InsertEvents(Store::Impl& impl, const std::vector<EventRecord>& events) {
  for (const EventRecord& e : events) {
    Statement& s = impl.insert_event;
    s.BindInt(1, e.time_ms);
    s.BindText(2, e.kind);
    s.BindText(3, e.old_value);
    s.BindText(4, e.new_value);
    s.BindText(5, e.text);
    if (const int rc = Run(s); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int InsertSample(Store::Impl& impl, const Sample& v) {
  Statement& s = impl.insert_sample;
  int i = 1;
  s.BindInt(i++, v.time_ms);
  s.Bind(i++, v.sync_state);
  ForEachFigure([&](const FigureRow&, auto member) { s.Bind(i++, v.figures.*member); });
  if (const int rc = Run(s); rc != SQLITE_OK) return rc;

  Statement& r = impl.upsert_rollup;
  r.BindInt(1, RollupStart(v.time_ms));
  r.BindInt(2, v.time_ms);
  for (std::size_t k = 0; k < kSeriesCount; ++k) {
    r.Bind(static_cast<int>(k) + 3, SeriesValue(v, Series{k}));
  }
  return Run(r);
}

}  // namespace

// The first insert to fail ends the body with its code, and the rows already inserted for this
// poll go with the rollback.
WriteResult Store::WritePoll(const PollRecord& poll) {
  return Transaction(*impl_, [&] {
    if (const int rc = InsertSample(*impl_, poll.sample); rc != SQLITE_OK) return rc;
    if (poll.page) {
      Statement& s = impl_->insert_page;
      s.BindInt(1, poll.page->time_ms);
      s.BindBlob(2, poll.page->bytes);
      s.BindInt(3, poll.page->complete ? 1 : 0);
      if (const int rc = Run(s); rc != SQLITE_OK) return rc;
    }
    for (const SatelliteObservation& o : poll.satellites) {
      Statement& s = impl_->insert_satellite;
      s.BindInt(1, o.time_ms);
      s.BindInt(2, o.prn);
      s.BindInt(3, o.tracked ? 1 : 0);
      s.Bind(4, o.elevation_deg);
      s.Bind(5, o.azimuth_deg);
      s.Bind(6, o.signal);
      s.BindInt(7, o.attempting ? 1 : 0);
      if (const int rc = Run(s); rc != SQLITE_OK) return rc;
    }
    return InsertEvents(*impl_, poll.events);
  });
}

WriteResult Store::WriteEvents(const std::vector<EventRecord>& events) {
  return Transaction(*impl_, [&] { return InsertEvents(*impl_, events); });
}

// Deletes in one transaction and, once no old rows remain, frees pages outside it. keep_days is
// cast before the multiplication because 25 days is 2,160,000,000 ms, more than a 32-bit int
// holds.
RetentionResult Store::RetentionStep(TimeMs now_ms, int keep_days, int max_rows_per_step) {
  RetentionResult result;
  if (keep_days <= 0) {  // keep everything
    result.done = true;
    return result;
  }
  // On a rollup's edge, so that a rollup goes together with the samples it summarises.
  const TimeMs cutoff = RollupStart(now_ms - static_cast<TimeMs>(keep_days) * 86'400'000);
  // At least one row per step: with a budget of 0 nothing would be deleted and `done` could not
  // become true.
  const std::int64_t budget = max_rows_per_step > 0 ? max_rows_per_step : 1;
  Database& db = *impl_->db;
  result.write = Transaction(*impl_, [&] {
    for (Statement& s : impl_->delete_old) {
      // The tables share one budget. With 1000, if the first table gives up 700 rows the second
      // may lose 300, and once those are gone the loop ends.
      const std::int64_t left = budget - result.rows_deleted;
      if (left <= 0) break;
      s.BindInt(1, cutoff);
      s.BindInt(2, left);
      if (const int rc = Run(s); rc != SQLITE_OK) return rc;
      // Must be read straight after the delete, as it reports the rows changed by the latest one.
      result.rows_deleted += sqlite3_changes64(db.handle());
    }
    return SQLITE_OK;
  });
  if (!result.write.ok()) {
    // The rollback brought the counted rows back. `done` is still false, so the caller sees work
    // left.
    result.rows_deleted = 0;
    return result;
  }
  // Falling short of the budget proves that every table ran out of old rows. If exactly 1000 were
  // left for a budget of 1000, only the following call, which deletes 0, reports done.
  result.done = result.rows_deleted < budget;
  if (result.done) {
    std::int64_t free_pages = 0;
    {
      StatementReset reset(impl_->freelist_count);
      // A failed read leaves the count at 0, which just skips the vacuum this time.
      if (impl_->freelist_count.Step() == SQLITE_ROW) free_pages = impl_->freelist_count.Int(0);
    }
    if (free_pages >= kVacuumThresholdPages) {
      StatementReset reset(impl_->incremental_vacuum);
      int rc;
      while ((rc = impl_->incremental_vacuum.Step()) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) {
        // Only the vacuum failed. The deletes are already committed, so rows_deleted and done keep
        // their values.
        result.write.status =
            IsDiskFull(rc, db.SystemErrno()) ? WriteStatus::kDiskFull : WriteStatus::kError;
        result.write.error = db.ErrorText();
      }
    }
  }
  return result;
}

std::int64_t Store::FileBytes() const {
  std::int64_t pages = 0;
  std::int64_t size = 0;
  {
    StatementReset reset(impl_->page_count);
    if (impl_->page_count.Step() == SQLITE_ROW) pages = impl_->page_count.Int(0);
  }
  {
    StatementReset reset(impl_->page_size);
    if (impl_->page_size.Step() == SQLITE_ROW) size = impl_->page_size.Int(0);
  }
  // Free pages count as well, so deleting rows lowers this only after a vacuum. 1000 pages of 4096
  // bytes give 4,096,000; if either query fails the result is 0.
  return pages * size;
}

}  // namespace velk::store
