// Export: a real database, read as timing tools and spreadsheets will read it.
#include "store/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

using ::testing::HasSubstr;
using testing::LockedSample;
using testing::TempFolder;

constexpr TimeMs kT0 = 1'797'810'080'123;  // 2026-12-20T23:41:20.123Z

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenResult opened = Store::Open(folder_.PathOf("lab.sqlite"));
    ASSERT_TRUE(opened.store) << opened.error;
    store_ = std::move(opened.store);
    PollRecord locked;
    locked.sample = LockedSample(kT0);
    locked.page = PageRecord{kT0, std::string("TFOM 3, \"ok\"\r\n\x1b[2J\xDB\xB0\0", 21), true};
    locked.satellites = {
        SatelliteObservation{kT0, 2, true, 70, 337, 134.0, false},
        SatelliteObservation{kT0, 26, false, std::nullopt, std::nullopt, std::nullopt, true},
    };
    locked.events = {
        EventRecord{kT0, "sync-state", "power-up", "locked", "Locked to GPS, \"at last\""}};
    PollRecord silent;  // the receiver said nothing ten seconds later
    silent.sample.time_ms = kT0 + 10'000;
    ASSERT_TRUE(store_->WritePoll(locked).ok());
    ASSERT_TRUE(store_->WritePoll(silent).ok());
  }

  std::string Run(ExportRequest::What what, ExportRequest::Format format,
                  std::optional<TimeMs> from = std::nullopt,
                  std::optional<TimeMs> to = std::nullopt) {
    ExportRequest request{.data_dir = folder_.path(),
                          .name = "lab",
                          .from_ms = from,
                          .to_ms = to,
                          .what = what,
                          .format = format};
    std::ostringstream out;
    const ExportResult result = Export(request, out);
    EXPECT_TRUE(result.ok) << result.error;
    return out.str();
  }

  TempFolder folder_;
  std::unique_ptr<Store> store_;
};

using What = ExportRequest::What;
using Format = ExportRequest::Format;

TEST_F(ExportTest, SamplesAsCsv) {
  EXPECT_EQ(Run(What::kSamples, Format::kCsv),
            "time,posix_s,sync_state,outputs_valid,tfom,ffom,pps_ti_s,efc_percent,efc_dac,"
            "holdover,holdover_duration_s,predicted_uncertainty_s,present_uncertainty_s,"
            "satellites_tracked,satellites_visible,alarm_lamp,gps_lock_lamp,holdover_lamp,"
            "gps_reference_valid,leap_seconds,date_corrected,holdover_budget_s,"
            "efc_drift_percent_per_day,efc_rail_forecast_time_s,last_holdover_duration_s,"
            "oscillator_ageing_ratio_per_day\n"
            "2026-12-20T23:41:20.123Z,1797810080.123,locked,1,3,0,7.5e-09,-26.0128,40000,0,0,"
            "5.58e-05,,6,9,0,1,0,1,18,0,,,,,\n"
            "2026-12-20T23:41:30.123Z,1797810090.123,,,,,,,,,,,,,,,,,,,,,,,,\n");
}

TEST_F(ExportTest, SamplesAsJsonLines) {
  EXPECT_EQ(Run(What::kSamples, Format::kJsonl),
            "{\"time\":\"2026-12-20T23:41:20.123Z\",\"posix_s\":1797810080.123,"
            "\"sync_state\":\"locked\",\"outputs_valid\":true,\"tfom\":3,\"ffom\":0,"
            "\"pps_ti_s\":7.5e-09,\"efc_percent\":-26.0128,\"efc_dac\":40000,\"holdover\":false,"
            "\"holdover_duration_s\":0,\"predicted_uncertainty_s\":5.58e-05,"
            "\"satellites_tracked\":6,\"satellites_visible\":9,\"alarm_lamp\":false,"
            "\"gps_lock_lamp\":true,\"holdover_lamp\":false,\"gps_reference_valid\":true,"
            "\"leap_seconds\":18,\"date_corrected\":false}\n"
            "{\"time\":\"2026-12-20T23:41:30.123Z\",\"posix_s\":1797810090.123}\n");
}

// A sample with one figure: in CSV it stands under its own column's name, in JSON under its
// own key, and nowhere else.
TEST(ExportColumns, EveryFigureUnderItsOwnName) {
  TempFolder folder;
  {
    OpenResult opened = Store::Open(folder.PathOf("lab.sqlite"));
    ASSERT_TRUE(opened.store) << opened.error;
    TimeMs t = 0;
    for (const testing::SampleField& field : testing::kSampleFields) {
      PollRecord poll;
      poll.sample.time_ms = t++;
      field.set(poll.sample);
      ASSERT_TRUE(opened.store->WritePoll(poll).ok());
    }
  }
  const auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
  };
  std::ostringstream csv;
  std::ostringstream jsonl;
  ASSERT_TRUE(Export(ExportRequest{.data_dir = folder.path()}, csv).ok);
  ASSERT_TRUE(Export(ExportRequest{.data_dir = folder.path(), .format = Format::kJsonl}, jsonl).ok);
  std::stringstream csv_lines(csv.str());
  std::stringstream json_lines(jsonl.str());
  std::string line;
  std::getline(csv_lines, line);
  const std::vector<std::string> header = split(line);
  for (const testing::SampleField& field : testing::kSampleFields) {
    SCOPED_TRACE(field.column);
    ASSERT_TRUE(std::getline(csv_lines, line));
    const std::vector<std::string> row = split(line);
    ASSERT_EQ(row.size(), header.size());
    for (std::size_t i = 2; i < row.size(); ++i) {
      EXPECT_EQ(!row[i].empty(), header[i] == field.column) << header[i] << "=" << row[i];
    }
    ASSERT_TRUE(std::getline(json_lines, line));
    EXPECT_THAT(line, HasSubstr(std::string(",\"") + field.column + "\":"));
    // Two colons in the time, then one after each of the three keys: time, posix_s, the figure.
    EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 2 + 3);
  }
}

TEST_F(ExportTest, SatellitesEventsAndPagesInBothFormats) {
  struct Case {
    What what;
    Format format;
    const char* expected;
  };
  const Case cases[] = {
      {What::kSatellites, Format::kCsv,
       "time,posix_s,prn,tracked,elevation_deg,azimuth_deg,signal,attempting\n"
       "2026-12-20T23:41:20.123Z,1797810080.123,2,1,70,337,134,0\n"
       "2026-12-20T23:41:20.123Z,1797810080.123,26,0,,,,1\n"},
      {What::kSatellites, Format::kJsonl,
       "{\"time\":\"2026-12-20T23:41:20.123Z\",\"posix_s\":1797810080.123,\"prn\":2,"
       "\"tracked\":true,\"elevation_deg\":70,\"azimuth_deg\":337,\"signal\":134,"
       "\"attempting\":false}\n"
       "{\"time\":\"2026-12-20T23:41:20.123Z\",\"posix_s\":1797810080.123,\"prn\":26,"
       "\"tracked\":false,\"attempting\":true}\n"},
      {What::kEvents, Format::kCsv,
       "time,posix_s,kind,old_value,new_value,text\n"
       "2026-12-20T23:41:20.123Z,1797810080.123,sync-state,power-up,locked,"
       "\"Locked to GPS, \"\"at last\"\"\"\n"},
      {What::kEvents, Format::kJsonl,
       "{\"time\":\"2026-12-20T23:41:20.123Z\",\"posix_s\":1797810080.123,"
       "\"kind\":\"sync-state\",\"old_value\":\"power-up\",\"new_value\":\"locked\","
       "\"text\":\"Locked to GPS, \\\"at last\\\"\"}\n"},
      // The page's control bytes escaped as in JSON, its quote doubled; 0xDB and 0xB0 as their
      // glyphs.
      {What::kPages, Format::kCsv,
       "time,posix_s,complete,text\n"
       "2026-12-20T23:41:20.123Z,1797810080.123,1,\"TFOM 3, \"\"ok\"\"\\r\\n\\u001B[2J"
       "\xE2\x96\x88\xE2\x96\x91\\u0000\"\n"},
      {What::kPages, Format::kJsonl,
       "{\"time\":\"2026-12-20T23:41:20.123Z\",\"posix_s\":1797810080.123,\"complete\":true,"
       "\"text\":\"TFOM 3, \\\"ok\\\"\\r\\n\\u001B[2J\xE2\x96\x88\xE2\x96\x91\\u0000\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Run(c.what, c.format), c.expected);
  }
}

TEST_F(ExportTest, RawCsvKeepsThePagesBytesAsTheyCame) {
  ExportRequest request{
      .data_dir = folder_.path(), .name = "lab", .what = What::kPages, .raw = true};
  std::ostringstream out;
  ASSERT_TRUE(Export(request, out).ok);
  // The quote doubled, CR LF, escape and NUL as they came (RFC 4180 quoting).
  EXPECT_EQ(out.str(), std::string("time,posix_s,complete,text\n"
                                   "2026-12-20T23:41:20.123Z,1797810080.123,1,\"TFOM 3, "
                                   "\"\"ok\"\"\r\n\x1b[2J\xE2\x96\x88\xE2\x96\x91\0\"\n",
                                   99));
}

TEST_F(ExportTest, FromIsInclusiveAndToExclusive) {
  const auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  EXPECT_EQ(lines(Run(What::kSamples, Format::kJsonl, kT0, kT0 + 10'000)), 1);
  EXPECT_EQ(lines(Run(What::kSamples, Format::kJsonl, kT0 + 1, std::nullopt)), 1);
  EXPECT_EQ(lines(Run(What::kSamples, Format::kJsonl, std::nullopt, kT0)), 0);
  // An empty CSV export still has its header.
  EXPECT_EQ(lines(Run(What::kEvents, Format::kCsv, kT0 + 1, std::nullopt)), 1);
}

TEST_F(ExportTest, ChoosingTheDatabase) {
  ExportRequest request{.data_dir = folder_.path()};
  std::ostringstream out;
  // No name and one database in the folder: that one.
  EXPECT_TRUE(Export(request, out).ok);

  std::ofstream(folder_.PathOf("notes.txt")) << "not a database";
  EXPECT_TRUE(Export(request, out).ok);  // other files do not count
  { ASSERT_TRUE(Store::Open(folder_.PathOf("roof.sqlite")).store); }
  ExportResult two = Export(request, out);
  EXPECT_FALSE(two.ok);
  EXPECT_THAT(two.error, HasSubstr("lab.sqlite, roof.sqlite"));

  struct Case {
    std::string dir, name, message;
  };
  TempFolder empty;
  const Case cases[] = {
      {empty.path(), "", "no receiver's database"},
      {folder_.PathOf("missing"), "", "missing"},
      {folder_.path(), "nobody", "nobody.sqlite"},
      {folder_.path(), "../lab", "cannot name a file"},
      {folder_.path(), "..", "cannot name a file"},
      {folder_.path(), ".hidden", "cannot name a file"},
      {folder_.path(), "a/b", "cannot name a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir + " " + c.name);
    ExportResult result = Export(ExportRequest{.data_dir = c.dir, .name = c.name}, out);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(c.message));
  }
  // A refused name never creates a file.
  EXPECT_FALSE(std::filesystem::exists(folder_.PathOf("nobody.sqlite")));
}

TEST_F(ExportTest, ReadsBesideTheWriterWithoutHoldingItUp) {
  const std::string first = Run(What::kSamples, Format::kCsv);
  ASSERT_TRUE(store_->WritePoll(testing::MakePoll(kT0 + 20'000, 1, false)).ok());
  const std::string second = Run(What::kSamples, Format::kCsv);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'),
            std::count(first.begin(), first.end(), '\n') + 1);
}

TEST_F(ExportTest, AStreamThatFailsIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  const ExportResult result = Export(ExportRequest{.data_dir = folder_.path(), .name = "lab"}, out);
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.error, HasSubstr("cannot write"));
}

TEST(ParseTimeText, IsoUtcAndPosixSeconds) {
  const std::pair<const char*, std::optional<TimeMs>> cases[] = {
      {"2026-12-20T23:41:20.123Z", kT0},
      {"2026-12-20T23:41:20.123", kT0},
      {"2026-12-20 23:41:20.123", kT0},
      {"2026-12-20T23:41:20.1", kT0 - 23},
      {"2026-12-20T23:41:20Z", kT0 - 123},
      {"2026-12-20T23:41", kT0 - 20'123},
      {"2026-12-20", 1'797'724'800'000},
      {"1970-01-01", 0},
      {"2024-02-29", 1'709'164'800'000},
      {"1797810080.123", kT0},
      {"1797810080", kT0 - 123},
      {"-1.5", -1500},
      {"0", 0},
      // Refused: another zone, impossible fields, stray text, too many decimals.
      {"2026-12-20T23:41:20+01:00", std::nullopt},
      {"2025-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-32", std::nullopt},
      {"2026-12-20T24:00", std::nullopt},
      {"2026-12-20T23:60", std::nullopt},
      {"2026-12-20T", std::nullopt},
      {"2026-12-20T23:41:20.1234", std::nullopt},
      {"1797810080.1234", std::nullopt},
      {"17978x0080", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"1.", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseTimeText(text), expected) << text;
}

}  // namespace
}  // namespace velk::store
