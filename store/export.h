// Export: one receiver's history from its database to a stream, for timing tools (Stable32,
// TimeLab, gnuplot) and spreadsheets. The database is opened read-only, so an export can run
// beside the velkd that records it. Every row starts with its time twice: ISO 8601 UTC with
// milliseconds ("2026-12-20T23:41:20.123Z"), then POSIX seconds with three decimals; the
// figures follow in a fixed order. CSV has a header line, leaves absent figures empty and
// quotes as RFC 4180 does (lines end in LF); JSONL is one object per line with absent figures left
// out. Page bytes become text: code page 437 above 0x7F (as velk draws them). In both formats
// text goes out with JSON's escapes (a backslash as \\, CR LF as \r\n, every other control
// character as \u00XX), so that nothing the receiver sent can act on a terminal the export is
// shown on and a page can be read back byte for byte; CSV can have it raw instead (the bytes as
// they came, quoted as RFC 4180 does), which velkd allows only onto a file or a pipe.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "store/records.h"

namespace velk::store {

struct ExportRequest {
  // kPhase: the 1 PPS time interval on an even grid, for TimeLab, Stable32 or as CSV (the
  // dashboard's ExportPhase writes it); kHoldovers: the holdover scorecard made from the samples
  // (the dashboard's ExportHoldovers). Export refuses both.
  enum class What { kSamples, kSatellites, kEvents, kPages, kPhase, kHoldovers };
  enum class Format { kCsv, kJsonl, kTimeLab, kStable32 };

  std::string data_dir = ".";
  // The receiver: its database is <data_dir>/<name>.sqlite. When empty, the folder's only
  // .sqlite file is taken; none, or more than one, is an error naming them.
  std::string name;
  std::optional<TimeMs> from_ms;  // from this time on (inclusive)
  std::optional<TimeMs> to_ms;    // up to this time (exclusive)
  What what = What::kSamples;
  Format format = Format::kCsv;
  bool raw = false;  // CSV: text as it came, control bytes and all
};

struct ExportResult {
  bool ok = true;
  std::string error;  // one line for people when not ok
  std::int64_t rows = 0;
};

ExportResult Export(const ExportRequest& request, std::ostream& out);

// A time as the command line gives it, UTC: ISO 8601 ("2026-12-20", "2026-12-20T23:41",
// "2026-12-20T23:41:20", "2026-12-20T23:41:20.123", with a space for the T and a trailing "Z"
// allowed) or POSIX seconds ("1797810080", "1797810080.123"). Nothing for anything else
// (another zone, a field out of range, more than millisecond decimals).
std::optional<TimeMs> ParseTimeText(std::string_view text);

// The database file an export (or a reader) would open, or why there is none.
struct DatabasePath {
  std::string path;
  std::string error;
};
DatabasePath FindDatabase(const std::string& data_dir, const std::string& name);

// <data_dir>/<name>.sqlite: the file velkd records the receiver `name` in (its name checked by
// the options first), and the one FindDatabase finds for that name.
std::string DatabaseFile(const std::string& data_dir, const std::string& name);

}  // namespace velk::store
