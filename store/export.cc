/*
 * Turns one table of a receiver's database into CSV or JSONL lines on a stream. Export settles the
 * path with FindDatabase, opens the store read-only and has it visit the rows in the time range.
 * Each visitor callback turns a row into a list of Field values, which a RowWriter formats and
 * writes before the next row comes, so the table is not gathered in memory here. A row's fields
 * must stand in the same order as the column names given to the writer, since the two are matched
 * by position alone. ParseTimeText shares none of this state and turns text into the milliseconds
 * that bound the range.
 */
#include "store/export.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/civil_days.h"
#include "store/export_text.h"
#include "store/schema.h"
#include "store/store.h"

namespace velk::store {
namespace {

constexpr std::string_view kExtension = ".sqlite";

// One field of a row as both formats need it.
struct Field {
  enum class Kind { kAbsent, kNumber, kBool, kText };
  // A default-made Field is an absent one; Number and Opt rely on this when they return Field{}.
  Kind kind = Kind::kAbsent;
  std::string value;  // kNumber: its text; kText: UTF-8 text
  // Read only when kind is kBool; its spelling is left to the writer, as it differs between the
  // formats.
  bool flag = false;
};

// When NumberText gives no text for a value, the field becomes absent rather than an empty number,
// which would leave a JSON key without a value.
Field Number(double v) {
  std::string text = NumberText(v);
  return text.empty() ? Field{} : Field{Field::Kind::kNumber, std::move(text)};
}
Field Integer(std::int64_t v) {
  return Field{Field::Kind::kNumber, std::to_string(v)};
}
Field Flag(bool v) {
  return Field{Field::Kind::kBool, "", v};
}
Field Utf8(std::string text) {
  return Field{Field::Kind::kText, std::move(text)};
}

// Maps an optional to a Field by its type: no value becomes absent, and whatever is not bool,
// double or string goes out as an integer. The bool case must be told apart, or true would be
// written as the number 1 in JSON too.
template <typename T>
Field Opt(const std::optional<T>& v) {
  if (!v) return Field{};
  if constexpr (std::is_same_v<T, bool>) {
    return Flag(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    return Number(*v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Utf8(SafeText(*v));
  } else {
    return Integer(*v);
  }
}

// The format, and for CSV whether text goes out escaped (the default) or as it came.
struct RowForm {
  ExportRequest::Format format;
  bool raw = false;
};

// Writes rows in one format: the header (CSV) before the first row, then one line per row.
class RowWriter {
 public:
  // The names are views, so their characters must outlive the writer; the callers pass literals
  // and the schema's constants. The header goes out here, not with the first row, so a CSV export
  // without rows still has its header line.
  RowWriter(RowForm form, std::vector<std::string_view> names, std::ostream& out)
      : format_(form.format), raw_(form.raw), names_(std::move(names)), out_(out) {
    if (format_ == ExportRequest::Format::kCsv) {
      std::string line;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i > 0) line += ',';
        line += names_[i];
      }
      out_ << line << '\n';
    }
  }

  // The row's time (the first two columns), then its fields in the names' order: in CSV each
  // under its column (empty when absent), in JSON under its key (left out when absent).
  bool Write(TimeMs time_ms, const std::vector<Field>& fields) {
    const bool json = format_ == ExportRequest::Format::kJsonl;
    // Both time columns are always present, so every later field can start with a comma without
    // asking whether it is the first.
    std::string line = json ? "{\"" + std::string(names_[0]) + "\":\"" + IsoUtc(time_ms) + "\",\"" +
                                  std::string(names_[1]) + "\":" + PosixSeconds(time_ms)
                            : IsoUtc(time_ms) + ',' + PosixSeconds(time_ms);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      // Only JSON skips an absent field. CSV goes on and writes the comma with nothing after it,
      // which keeps the later columns in place.
      if (json && f.kind == Field::Kind::kAbsent) continue;
      // The first two names belong to the time, so field 0 has name 2; there must be at least two
      // more names than fields.
      line += json ? ",\"" + std::string(names_[i + 2]) + "\":" : ",";
      line += ValueText(f, json);
    }
    line += json ? "}\n" : "\n";
    out_ << line;
    ++rows_;
    // Gives the visitor the state of the stream after this row, so a failed output shows at once.
    return static_cast<bool>(out_);
  }

  std::int64_t rows() const { return rows_; }

 private:
  // A field's value as the format writes it.
  std::string ValueText(const Field& f, bool json) const {
    switch (f.kind) {
      case Field::Kind::kAbsent:
        return "";
      case Field::Kind::kNumber:
        return f.value;
      case Field::Kind::kBool:
        return json ? (f.flag ? "true" : "false") : (f.flag ? "1" : "0");
      case Field::Kind::kText:
        // CSV text is escaped first and quoted second, so the quoting sees the characters that
        // really go out; raw leaves out only the escaping.
        return json ? JsonString(f.value) : CsvField(raw_ ? f.value : CsvText(f.value));
    }
    return "";
  }

  ExportRequest::Format format_;
  bool raw_;
  std::vector<std::string_view> names_;
  std::ostream& out_;
  std::int64_t rows_ = 0;
};

std::vector<std::string_view> WithTime(std::initializer_list<std::string_view> names) {
  std::vector<std::string_view> all = {"time", "posix_s"};
  all.insert(all.end(), names.begin(), names.end());
  return all;
}

// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t digits) {
  if (text.size() < at + digits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return value;
}

// Up to three decimals after a point, as milliseconds; at least one digit.
std::optional<int> Milliseconds(std::string_view decimals) {
  if (decimals.empty() || decimals.size() > 3) return std::nullopt;
  std::size_t at = 0;
  const auto value = Digits(decimals, at, decimals.size());
  if (!value) return std::nullopt;
  int ms = *value;
  // Missing decimals count as zeros on the right: "5" gives 500, "05" gives 50 and "123" stays
  // 123.
  for (std::size_t i = decimals.size(); i < 3; ++i) ms *= 10;
  return ms;
}

std::optional<TimeMs> ParsePosixSeconds(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Twelve digits at most also keep the sum below from overflowing: 999999999999 seconds times
  // 1000 is well within 64 bits.
  if (whole.empty() || whole.size() > 12) return std::nullopt;  // beyond year 30000
  std::int64_t seconds = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  int ms = 0;
  if (point != std::string_view::npos) {
    const auto decimals = Milliseconds(text.substr(point + 1));
    if (!decimals) return std::nullopt;
    ms = *decimals;
  }
  const TimeMs magnitude = seconds * 1000 + ms;
  // The sign goes on last so that it covers the decimals too: "-1.5" gives a magnitude of 1500 and
  // so -1500, not -500.
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<TimeMs> ParseTimeText(std::string_view text) {
  // The length is tested first, so text[4] exists when it is read. "1797810080" has ten characters
  // but an '8' in that place, so it is read as POSIX seconds.
  if (text.size() < 10 || text[4] != '-') return ParsePosixSeconds(text);
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  std::size_t at = 0;
  const auto year = Digits(text, at, 4);
  if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto month = Digits(text, at, 2);
  if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto day = Digits(text, at, 2);
  if (!day || !IsValidDay(*year, *month, *day)) return std::nullopt;
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
    ++at;
    const auto h = Digits(text, at, 2);
    if (!h || at >= text.size() || text[at++] != ':') return std::nullopt;
    const auto m = Digits(text, at, 2);
    if (!m) return std::nullopt;
    hour = *h, minute = *m;
    // Seconds may be left out, and decimals can only follow seconds.
    if (at < text.size()) {
      if (text[at++] != ':') return std::nullopt;
      const auto s = Digits(text, at, 2);
      if (!s) return std::nullopt;
      second = *s;
      if (at < text.size()) {
        if (text[at++] != '.') return std::nullopt;
        const auto decimals = Milliseconds(text.substr(at));
        if (!decimals) return std::nullopt;
        ms = *decimals;
        // Milliseconds accepts its text only as a whole, so nothing is left to read after it.
        at = text.size();
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // For "2026-12-20T23:41:20" this is 20807 days * 86400 + 85280 = 1797810080 seconds, then times
  // 1000.
  return (DaysFromCivil(*year, *month, *day) * 86400 + hour * 3600 + minute * 60 + second) * 1000 +
         ms;
}

// The extension is appended to the name, not put in place of one, so the name "lab.v2" gives
// "lab.v2.sqlite".
std::string DatabaseFile(const std::string& data_dir, const std::string& name) {
  return (std::filesystem::path(data_dir) / (name + std::string(kExtension))).string();
}

DatabasePath FindDatabase(const std::string& data_dir, const std::string& name) {
  namespace fs = std::filesystem;
  if (!name.empty()) {
    // The name becomes part of a path: it may not climb out of the folder or hide in it.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        name.front() == '.') {
      return {"", "the receiver name \"" + name +
                      "\" cannot name a file (no '/', and it may not start with '.')"};
    }
    // Whether the file exists is not asked here; for an export, Store::Open reports it.
    return {DatabaseFile(data_dir, name), ""};
  }
  std::error_code ec;
  std::vector<std::string> found;
  // The error-code forms keep the scan from throwing; a failure to open or advance ends the loop
  // and is reported after it.
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code type_ec;
    // The extension must match whole, so SQLite's side files such as "lab.sqlite-wal" are passed
    // over. A separate error code lets an entry whose type can't be read be skipped without ending
    // the scan.
    if (p.extension() == kExtension && it->is_regular_file(type_ec)) {
      found.push_back(p.filename().string());
    }
  }
  if (ec) return {"", data_dir + ": " + ec.message()};
  if (found.empty()) return {"", data_dir + ": no receiver's database (*.sqlite) in this folder"};
  if (found.size() > 1) {
    // Directory order is unspecified; sorting gives the same message each time.
    std::sort(found.begin(), found.end());
    std::string list;
    for (const auto& f : found) list += (list.empty() ? "" : ", ") + f;
    return {"", data_dir + ": several receivers' databases (" + list + "); name one"};
  }
  return {(fs::path(data_dir) / found.front()).string(), ""};
}

ExportResult Export(const ExportRequest& request, std::ostream& out) {
  const DatabasePath where = FindDatabase(request.data_dir, request.name);
  if (!where.error.empty()) return {false, where.error};
  OpenResult opened = Store::Open(where.path, OpenMode::kReadOnly);
  if (!opened.store) return {false, opened.error};
  const Store& store = *opened.store;
  // A missing bound becomes the extreme of TimeMs, leaving that side of the range open.
  const TimeMs from = request.from_ms.value_or(std::numeric_limits<TimeMs>::min());
  const TimeMs to = request.to_ms.value_or(std::numeric_limits<TimeMs>::max());
  const RowForm format{request.format, request.raw};

  bool read_ok = true;
  std::int64_t rows = 0;
  switch (request.what) {
    case ExportRequest::What::kSamples: {
      std::vector<std::string_view> names = WithTime({});
      names.insert(names.end(), kSampleColumns.begin(), kSampleColumns.end());
      RowWriter w(format, std::move(names), out);
      read_ok = store.VisitSamples(from, to, [&w](const Sample& v) {
        std::vector<Field> fields;
        fields.reserve(kSampleColumns.size());
        fields.push_back(Opt(v.sync_state));
        // The figures are appended in ForEachFigure's order after sync_state, so kSampleColumns
        // must list them in that same order. The member is `auto` because figures may differ in
        // type, and Opt picks the field kind for each.
        ForEachFigure(
            [&](const FigureRow&, auto member) { fields.push_back(Opt(v.figures.*member)); });
        return w.Write(v.time_ms, fields);
      });
      rows = w.rows();
      break;
    }
    case ExportRequest::What::kSatellites: {
      RowWriter w(
          format,
          WithTime({"prn", "tracked", "elevation_deg", "azimuth_deg", "signal", "attempting"}),
          out);
      read_ok = store.VisitSatellites(from, to, [&w](const SatelliteObservation& o) {
        return w.Write(o.time_ms, {Integer(o.prn), Flag(o.tracked), Opt(o.elevation_deg),
                                   Opt(o.azimuth_deg), Opt(o.signal), Flag(o.attempting)});
      });
      rows = w.rows();
      break;
    }
    case ExportRequest::What::kEvents: {
      RowWriter w(format, WithTime({"kind", "old_value", "new_value", "text"}), out);
      read_ok = store.VisitEvents(from, to, [&w](const EventRecord& e) {
        return w.Write(e.time_ms, {Utf8(SafeText(e.kind)), Utf8(SafeText(e.old_value)),
                                   Utf8(SafeText(e.new_value)), Utf8(SafeText(e.text))});
      });
      rows = w.rows();
      break;
    }
    case ExportRequest::What::kPhase:
    case ExportRequest::What::kHoldovers:
      // Returns before a RowWriter is made, so a refused request leaves the stream untouched,
      // without even a header.
      return {false, "the phase record and the holdovers are not tables of the store"};
    case ExportRequest::What::kPages: {
      RowWriter w(format, WithTime({"complete", "text"}), out);
      read_ok = store.VisitPages(from, to, [&w](const PageRecord& p) {
        return w.Write(p.time_ms, {Flag(p.complete), Utf8(PageText(p.bytes))});
      });
      rows = w.rows();
      break;
    }
  }
  // Output still held in the stream's buffer could fail later; flushing first makes such a failure
  // visible to the check of `out` below.
  out.flush();
  // A failed result still carries the number of rows handed to the stream, as part of the export
  // may already be out.
  if (!read_ok) return {false, where.path + ": " + store.read_error(), rows};
  if (!out) return {false, "cannot write the export", rows};
  return {true, "", rows};
}

}  // namespace velk::store
