// The reads of a Store: ranges of rows, oldest first, and the downsampled samples.
#include <algorithm>

#include "store/store.h"
#include "store/store_impl.h"

namespace velk::store {

namespace {

// The ReadColumn overloads let the declared type of a figure's member pick the accessor, so
// SampleFromRow needs no table of types. A figure of a new type does not compile until it has an
// overload here.
void ReadColumn(const Statement& s, int c, std::optional<bool>& figure) {
  figure = s.OptBool(c);
}
void ReadColumn(const Statement& s, int c, std::optional<int>& figure) {
  figure = s.OptInt(c);
}
void ReadColumn(const Statement& s, int c, std::optional<std::int64_t>& figure) {
  figure = s.OptInt64(c);
}
void ReadColumn(const Statement& s, int c, std::optional<double>& figure) {
  figure = s.OptDouble(c);
}

}  // namespace

// Reads by position alone: the time, the sync state, then the figures in ForEachFigure's order.
// The statement must therefore select its columns in exactly that order, starting at `first`; one
// column too many or too few shifts every later figure into its neighbour.
Sample SampleFromRow(const Statement& s, int first) {
  int c = first;
  Sample v;
  v.time_ms = s.Int(c++);
  v.sync_state = s.OptText(c++);
  ForEachFigure([&](const FigureRow&, auto member) { ReadColumn(s, c++, v.figures.*member); });
  return v;
}

namespace {

// Filled by position, so the order of the selected columns and the order of EventRecord's members
// have to change together.
EventRecord EventFromRow(const Statement& s) {
  return EventRecord{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)};
}

SatelliteObservation SatelliteFromRow(const Statement& s) {
  return SatelliteObservation{.time_ms = s.Int(0),
                              .prn = static_cast<int>(s.Int(1)),
                              .tracked = s.Int(2) != 0,
                              .elevation_deg = s.OptInt(3),
                              .azimuth_deg = s.OptInt(4),
                              .signal = s.OptDouble(5),
                              .attempting = s.Int(6) != 0};
}

// The bytes come from a blob rather than text, since a page may hold NULs and any other byte
// value.
PageRecord PageFromRow(const Statement& s) {
  return PageRecord{s.Int(0), s.Blob(1), s.Int(2) != 0};
}

// Steps a range statement, bound to [from_ms, to_ms), through `visit`. False (and `error`
// filled) when SQLite failed.
template <typename Row, typename Visit>
bool VisitRange(Database& db, Statement& s, TimeMs from_ms, TimeMs to_ms, Row row, Visit&& visit,
                std::string& error) {
  // Cleared before anything can fail, so the text left afterwards speaks of this read and not of
  // an earlier one.
  error.clear();
  // Resets on each way out, an early stop included. A SELECT left half stepped keeps its read
  // snapshot open in SQLite, which would hold back checkpoints and spoil the next binding. As each
  // query has one shared statement, a visitor must not start another read that uses the same one.
  StatementReset reset(s);
  s.BindInt(1, from_ms);
  s.BindInt(2, to_ms);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    // A visitor that stops early has had what it wanted, so this counts as success; false is kept
    // for a failure in SQLite.
    if (!visit(row(s))) return true;
  }
  // Anything but SQLITE_DONE ended the loop too soon. The rows visited until then have already
  // been handed over.
  if (rc != SQLITE_DONE) {
    error = db.ErrorText();
    return false;
  }
  return true;
}

// Gathers VisitRange's rows and drops its result: after a failure the vector holds the rows read
// so far, possibly none, and only `error` tells that from a complete range.
template <typename T, typename Row>
std::vector<T> CollectRange(Database& db, Statement& s, TimeMs from_ms, TimeMs to_ms, Row row,
                            std::string& error) {
  std::vector<T> rows;
  VisitRange(
      db, s, from_ms, to_ms, row,
      [&rows](T value) {
        rows.push_back(std::move(value));
        return true;
      },
      error);
  return rows;
}

}  // namespace

std::vector<Sample> Store::ReadSamples(TimeMs from_ms, TimeMs to_ms) const {
  // The lambda is needed because SampleFromRow has a second, defaulted parameter, and a default is
  // lost when a function is passed as a value.
  return CollectRange<Sample>(
      *impl_->db, impl_->select_samples, from_ms, to_ms,
      [](const Statement& s) { return SampleFromRow(s); }, read_error_);
}

std::vector<EventRecord> Store::ReadEvents(TimeMs from_ms, TimeMs to_ms) const {
  return CollectRange<EventRecord>(*impl_->db, impl_->select_events, from_ms, to_ms, EventFromRow,
                                   read_error_);
}

std::vector<SatelliteObservation> Store::ReadSatellites(TimeMs from_ms, TimeMs to_ms) const {
  return CollectRange<SatelliteObservation>(*impl_->db, impl_->select_satellites, from_ms, to_ms,
                                            SatelliteFromRow, read_error_);
}

std::vector<PageRecord> Store::ReadPages(TimeMs from_ms, TimeMs to_ms) const {
  return CollectRange<PageRecord>(*impl_->db, impl_->select_pages, from_ms, to_ms, PageFromRow,
                                  read_error_);
}

bool Store::VisitSamples(TimeMs from_ms, TimeMs to_ms,
                         const std::function<bool(const Sample&)>& visit) const {
  return VisitRange(
      *impl_->db, impl_->select_samples, from_ms, to_ms,
      [](const Statement& s) { return SampleFromRow(s); }, visit, read_error_);
}

bool Store::VisitEvents(TimeMs from_ms, TimeMs to_ms,
                        const std::function<bool(const EventRecord&)>& visit) const {
  return VisitRange(*impl_->db, impl_->select_events, from_ms, to_ms, EventFromRow, visit,
                    read_error_);
}

bool Store::VisitSatellites(TimeMs from_ms, TimeMs to_ms,
                            const std::function<bool(const SatelliteObservation&)>& visit) const {
  return VisitRange(*impl_->db, impl_->select_satellites, from_ms, to_ms, SatelliteFromRow, visit,
                    read_error_);
}

bool Store::VisitTimeInterval(
    TimeMs from_ms, TimeMs to_ms,
    const std::function<bool(TimeMs, std::optional<double>)>& visit) const {
  // VisitRange makes one value of each row, so the two columns travel as a pair and are taken
  // apart again for the visitor.
  struct Point {
    TimeMs time_ms;
    std::optional<double> ti;
  };
  return VisitRange(
      *impl_->db, impl_->select_time_interval, from_ms, to_ms,
      [](const Statement& s) {
        return Point{s.Int(0), s.OptDouble(1)};
      },
      [&visit](const Point& p) { return visit(p.time_ms, p.ti); }, read_error_);
}

bool Store::VisitLockedControl(TimeMs from_ms, TimeMs to_ms,
                               const std::function<bool(TimeMs, double)>& visit) const {
  struct Point {
    TimeMs time_ms;
    double efc_percent;
  };
  return VisitRange(
      *impl_->db, impl_->select_locked_control, from_ms, to_ms,
      [](const Statement& s) {
        // Read as a plain double, unlike the time interval above: this relies on the statement
        // selecting only rows that have an EFC.
        return Point{s.Int(0), s.Double(1)};
      },
      [&visit](const Point& p) { return visit(p.time_ms, p.efc_percent); }, read_error_);
}

bool Store::VisitPages(TimeMs from_ms, TimeMs to_ms,
                       const std::function<bool(const PageRecord&)>& visit) const {
  return VisitRange(*impl_->db, impl_->select_pages, from_ms, to_ms, PageFromRow, visit,
                    read_error_);
}

std::optional<PageRecord> Store::LatestPage() const {
  read_error_.clear();
  Statement& s = impl_->latest_page;
  StatementReset reset(s);
  const int rc = s.Step();
  // The record is built before `reset` goes out of scope, so the row is still current while its
  // columns are read. No row at all is an ordinary answer and leaves read_error_ empty.
  if (rc == SQLITE_ROW) return PageFromRow(s);
  if (rc != SQLITE_DONE) read_error_ = impl_->db->ErrorText();
  return std::nullopt;
}

std::optional<Sample> Store::LatestSample() const {
  read_error_.clear();
  Statement& s = impl_->latest_sample;
  StatementReset reset(s);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return SampleFromRow(s);
  if (rc != SQLITE_DONE) read_error_ = impl_->db->ErrorText();
  return std::nullopt;
}

std::optional<TimeMs> Store::OldestSampleTime() const {
  read_error_.clear();
  Statement& s = impl_->oldest_sample_time;
  StatementReset reset(s);
  const int rc = s.Step();
  // Read as optional because an aggregate such as MIN answers an empty table with one row holding
  // NULL; that too comes out as no time.
  if (rc == SQLITE_ROW) return s.OptInt64(0);
  if (rc != SQLITE_DONE) read_error_ = impl_->db->ErrorText();
  return std::nullopt;
}

}  // namespace velk::store
