// Fuzz target: the status page reader on any page.
//
// Input: the page itself.
//
// Properties: reading is deterministic; a report never holds more satellites or health items
// than the page has lines to hold them, nor a text longer than a line; every value is in its
// range; a complete report found every section; and a page of LF lines reads the same with
// CR LF line ends and with every line padded with blanks to 79 columns, as the receiver sends it.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "status/page_reader.h"

namespace {

using namespace velk::status;

void CheckText(const std::optional<std::string>& text) {
  VELK_FUZZ_CHECK(!text || text->size() <= kMaxPageLineBytes);
}

void CheckRanges(const StatusReport& r, std::size_t lines) {
  VELK_FUZZ_CHECK(r.tracked.size() <= lines && r.not_tracked.size() <= lines);
  VELK_FUZZ_CHECK(r.health.size() <= lines * kMaxPageLineBytes / 4);
  for (const auto* text : {&r.sync_summary, &r.sync_qualifier, &r.prediction_basis,
                           &r.acquisition_summary, &r.pps_state, &r.health_summary}) {
    CheckText(*text);
  }
  for (const HealthItem& item : r.health) VELK_FUZZ_CHECK(item.name.size() <= kMaxPageLineBytes);
  for (const TrackedSatellite& s : r.tracked) {
    VELK_FUZZ_CHECK(s.prn >= 1 && s.elevation >= 0 && s.elevation <= 90);
    VELK_FUZZ_CHECK(s.azimuth >= 0 && s.azimuth <= 360 && s.signal >= 0);
  }
  for (const UntrackedSatellite& s : r.not_tracked) {
    VELK_FUZZ_CHECK(s.prn >= 1 && s.elevation.has_value() == s.azimuth.has_value());
  }
  VELK_FUZZ_CHECK(!r.tfom || (*r.tfom >= 0 && *r.tfom <= 9));
  VELK_FUZZ_CHECK(!r.ffom || (*r.ffom >= 0 && *r.ffom <= 3));
  VELK_FUZZ_CHECK(!r.time || IsValidDate(*r.time));
  VELK_FUZZ_CHECK(r.time.has_value() == r.time_scale.has_value());
  VELK_FUZZ_CHECK(!r.latitude_degrees || std::abs(*r.latitude_degrees) <= 90);
  VELK_FUZZ_CHECK(!r.longitude_degrees || std::abs(*r.longitude_degrees) <= 180);
  VELK_FUZZ_CHECK(!r.survey_progress_percent ||
                  (*r.survey_progress_percent >= 0 && *r.survey_progress_percent <= 100));
  VELK_FUZZ_CHECK(!r.complete || (r.sections.synchronization && r.sections.acquisition &&
                                  r.sections.health_monitor && !r.health.empty()));
}

// Each LF as CR LF, each line blank-padded to 79 columns.
std::string AsSent(std::string_view page) {
  std::string sent;
  std::size_t column = 0;
  for (char c : page) {
    if (c == '\n') {
      if (column < 79) sent.append(79 - column, ' ');
      sent += "\r\n";
      column = 0;
    } else {
      sent += c;
      ++column;
    }
  }
  return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page = velk::fuzz::AsText(data, size);
  const StatusReport report = ReadStatusPage(page);
  VELK_FUZZ_CHECK(ReadStatusPage(page) == report);
  std::size_t lines = 1;
  for (char c : page) lines += c == '\n' || c == '\r';
  CheckRanges(report, lines);

  // Only a page of LF lines (no CR) whose lines stay short enough to pad, in the size the reader
  // reads, and no blank before a line end (padding would add to it only).
  if (page.find('\r') != std::string_view::npos || size > kMaxPageBytes / 2) return 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      column = 0;
    } else if (++column > 79) {
      return 0;
    }
  }
  const std::string sent = AsSent(page);
  if (sent.size() <= kMaxPageBytes) VELK_FUZZ_CHECK(ReadStatusPage(sent) == report);
  return 0;
}
