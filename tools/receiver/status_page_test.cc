#include "tools/receiver/status_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "tools/receiver/civil_time.h"
#include "tools/receiver/sky.h"

namespace velk::receiver {
namespace {

const std::int64_t kMarch2024 = *ParseUtc("2024-03-15T12:00:00");

PageConditions At(std::int64_t utc, ClockMode mode = ClockMode::kLocked,
                  std::int64_t in_mode = 600) {
  return PageConditions{utc, mode, in_mode};
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const std::string* LineStarting(const std::vector<std::string>& page, std::string_view start) {
  for (const std::string& line : page) {
    if (line.starts_with(start)) return &line;
  }
  return nullptr;
}

TEST(StatusPageTest, EveryPageHasTheSameShapeWhateverTheSeedTimeAndMode) {
  // Any line longer than 79 would wrap on the monitor; any shorter would leave the previous
  // page's tail on the screen.
  for (std::uint64_t seed : {0ULL, 1ULL, 7ULL, 123456789ULL, ~0ULL}) {
    const StatusPage page(seed);
    for (std::int64_t hours = 0; hours < 48; hours += 5) {
      for (const ClockMode mode : kClockModes) {
        for (std::int64_t in_mode : {0, 30, 100, 4000, 400000, 90000000}) {
          const auto lines = page.Compose(At(kMarch2024 + hours * 3600 + 17, mode, in_mode));
          ASSERT_EQ(lines.size(), kPageLines);
          for (const std::string& line : lines) {
            ASSERT_EQ(line.size(), kPageWidth) << "seed " << seed << ": [" << line << "]";
            ASSERT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
              return c >= 32 && c < 127;
            })) << line;
          }
        }
      }
    }
  }
}

TEST(StatusPageTest, HeaderCarriesTitleAndCardState) {
  const auto lines = StatusPage(1).Compose(At(kMarch2024));
  EXPECT_TRUE(lines[0].ends_with("[ Active ]"));
  EXPECT_NE(lines[0].find("Receiver status"), std::string::npos);
}

TEST(StatusPageTest, SameSeedAndTimeGiveTheSamePageAndASeedItsOwn) {
  EXPECT_EQ(StatusPage(42).Compose(At(kMarch2024)), StatusPage(42).Compose(At(kMarch2024)));
  EXPECT_NE(StatusPage(42).Compose(At(kMarch2024)), StatusPage(43).Compose(At(kMarch2024)));
}

TEST(StatusPageTest, NextPollShowsTheTimeMovedOn) {
  const StatusPage page(5);
  const auto first = page.Compose(At(kMarch2024));
  const auto next = page.Compose(At(kMarch2024 + 5));
  EXPECT_NE(first, next);
  ASSERT_NE(LineStarting(first, "  UTC 12:00:00  2024-03-15"), nullptr) << Joined(first);
  ASSERT_NE(LineStarting(next, "  UTC 12:00:05  2024-03-15"), nullptr) << Joined(next);
}

TEST(StatusPageTest, TfomWandersALittleWhileLocked) {
  const StatusPage page(9);
  std::map<char, int> seen;
  for (int poll = 0; poll < 200; ++poll) {
    const auto lines = page.Compose(At(kMarch2024 + poll * 5));
    const std::string* reference = LineStarting(lines, "  Reference");
    ASSERT_NE(reference, nullptr);
    ++seen[(*reference)[reference->find("TFOM ") + 5]];
  }
  EXPECT_GT(seen['3'], 100);             // mostly 3 ...
  EXPECT_GT(seen['2'] + seen['4'], 10);  // ... sometimes a neighbour
  EXPECT_EQ(seen.size(), 3u) << "nothing but 2, 3 and 4";
}

TEST(StatusPageTest, MarkerStandsBeforeTheCurrentModeOnly) {
  const StatusPage page(3);
  for (const ClockMode mode : kClockModes) {
    const auto lines = page.Compose(At(kMarch2024, mode));
    const std::string* modes = LineStarting(lines, "  Clock mode");
    ASSERT_NE(modes, nullptr);
    const std::size_t marker = modes->find(">>");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(modes->find(">>", marker + 1), std::string::npos) << *modes;
    EXPECT_EQ(modes->substr(marker + 3, ClockModeName(mode).size()), ClockModeName(mode)) << *modes;
  }
}

TEST(StatusPageTest, ModesShowInValidityTrackingAndAlarms) {
  const StatusPage page(3);
  const auto locked = page.Compose(At(kMarch2024, ClockMode::kLocked));
  const auto holdover = page.Compose(At(kMarch2024, ClockMode::kHoldover, 3600));
  const auto warming = page.Compose(At(kMarch2024, ClockMode::kPowerUp, 10));
  EXPECT_TRUE(LineStarting(locked, "SYNCHRONISATION")->ends_with("Outputs: valid"));
  EXPECT_TRUE(LineStarting(warming, "SYNCHRONISATION")->ends_with("Outputs: NOT VALID"));
  EXPECT_EQ(LineStarting(locked, "ALARMS")->substr(0, 12), "ALARMS  none");
  EXPECT_EQ(LineStarting(holdover, "ACQUISITION")->find("tracking  0"), 15u);
  EXPECT_NE(LineStarting(holdover, "  Holdover")->find("elapsed 1:00:00"), std::string::npos);
  EXPECT_NE(LineStarting(holdover, "ALARMS")->find("GPS reference lost"), std::string::npos);
}

TEST(SkyTest, SatellitesMoveSlowlyAndRiseAndSetOverHours) {
  const Constellation sky(11);
  const Site site = SiteFor(11);
  std::map<int, double> before;
  for (const SatelliteView& v : sky.AboveHorizon(site, kMarch2024)) before[v.prn] = v.elevation_deg;
  ASSERT_GE(before.size(), 6u) << "a plausible sky has several satellites up";
  ASSERT_LE(before.size(), 16u);
  for (const SatelliteView& v : sky.AboveHorizon(site, kMarch2024 + 5)) {
    if (before.count(v.prn)) {
      EXPECT_LT(std::fabs(v.elevation_deg - before[v.prn]), 0.2) << v.prn;
    }
    EXPECT_GE(v.azimuth_deg, 0.0);
    EXPECT_LT(v.azimuth_deg, 360.0);
  }
  std::set<int> up_then;
  for (const auto& [prn, elevation] : before) up_then.insert(prn);
  std::set<int> up_later;
  for (const SatelliteView& v : sky.AboveHorizon(site, kMarch2024 + 6 * 3600))
    up_later.insert(v.prn);
  EXPECT_NE(up_then, up_later) << "six hours on, others are up";
}

TEST(CivilTimeTest, ParsesRealUtcTimesOnly) {
  EXPECT_EQ(ParseUtc("1970-01-01T00:00:00"), 0);
  EXPECT_EQ(ParseUtc("2024-02-29T23:59:59"), 1709251199);
  for (const char* bad :
       {"2023-02-29T00:00:00", "2024-13-01T00:00:00", "2024-01-01T24:00:00", "2024-01-01 00:00:00",
        "2024-1-01T00:00:00", "1969-12-31T23:59:59", "2024-01-01T00:00:00Z", ""}) {
    EXPECT_FALSE(ParseUtc(bad)) << bad;
  }
  const CivilTime t = ToCivil(1709251199);
  EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::array{2024, 2, 29, 23, 59, 59}));
}

}  // namespace
}  // namespace velk::receiver
