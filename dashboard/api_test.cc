// The JSON API against a store filled with 30 days of simulated history: a locked receiver
// polled every 5 minutes, a holdover of two hours on day 20, the line lost for an hour on day
// 25, a page every poll.
#include "dashboard/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <regex>
#include <thread>

#include "dashboard/query.h"
#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::dashboard {
namespace {

// Builds one database of simulated history and checks the API's answers against figures that
// follow from how it was made. The store is written once, before the first History test, and its
// writer closed; the tests then share the file, each making its own DashboardApi and calling the
// handlers directly, with no server between. Answers are checked as text, by substring, regular
// expression or a small array reader. The Snapshot test stands apart: it feeds hand-made snapshots
// and names a store path that is not meant to exist.
constexpr std::int64_t kStart = 1'790'000'000'000;  // 2026-09-21
constexpr std::int64_t kStepMs = 300'000;
// 288 five-minute polls make a day, so this is 8640; the 12 of the lost hour are skipped when the
// store is filled.
constexpr int kPolls = 30 * 288;
constexpr std::int64_t kHoldFrom = kStart + 20 * kDayMs;
constexpr std::int64_t kHoldTo = kHoldFrom + 2 * kHourMs;
constexpr std::int64_t kLostFrom = kStart + 25 * kDayMs;
constexpr std::int64_t kLostTo = kLostFrom + kHourMs;
// One step past the last poll, which is at kEnd - kStepMs, so a range ending here takes in the
// newest sample even if its end is exclusive.
constexpr std::int64_t kEnd = kStart + kPolls * kStepMs;

// Mixes markup, an ampersand and a byte above 127, and ends in CR LF, so that one page exercises
// escaping, character conversion and line splitting.
const std::string kLastPage =
    "---- Receiver Status ----\r\n<script>alert('x')</script> & \xDB\r\nTracking: 2\r\n";

class History : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new store::testing::TempFolder;
    auto opened = store::Store::Open(folder_->PathOf("lab.sqlite"));
    ASSERT_TRUE(opened.store) << opened.error;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1e-9);
    for (int n = 0; n < kPolls; ++n) {
      const std::int64_t t = kStart + n * kStepMs;
      if (t >= kLostFrom && t < kLostTo) continue;
      store::PollRecord poll;
      poll.sample = store::testing::LockedSample(t, n);
      poll.sample.figures.pps_ti_s = noise(random);  // white phase noise
      const bool hold = t >= kHoldFrom && t < kHoldTo;
      poll.sample.figures.holdover = hold;
      if (hold) poll.sample.sync_state = "holdover";
      poll.page = store::PageRecord{t, n + 1 == kPolls ? kLastPage : "page\r\n", true};
      for (int prn : {2, 7}) {
        poll.satellites.push_back({.time_ms = t,
                                   .prn = prn,
                                   .tracked = true,
                                   .elevation_deg = 10 + (n + prn) % 80,
                                   .azimuth_deg = (n * 3 + prn * 40) % 360,
                                   .signal = 40.0 + prn});
      }
      if (t == kHoldFrom) poll.events.push_back({t, "sync-state", "locked", "holdover", "hold"});
      if (t == kHoldTo) poll.events.push_back({t, "sync-state", "holdover", "locked", "back"});
      ASSERT_TRUE(opened.store->WritePoll(poll).ok());
    }
    ASSERT_TRUE(opened.store
                    ->WriteEvents({{kLostFrom, "line", "up", "lost", "line lost"},
                                   {kLostTo, "line", "lost", "up", "line back"}})
                    .ok());
  }
  static void TearDownTestSuite() { delete folder_; }

  // The class cannot be copied; returning it works because the object is built directly in the
  // caller's variable. The clock is fixed at kEnd, so it does not depend on the day the test runs.
  DashboardApi MakeApi(std::shared_ptr<const recorder::Snapshot> snapshot = nullptr) {
    return DashboardApi({.name = "lab",
                         .store_path = folder_->PathOf("lab.sqlite"),
                         .latest = [snapshot] { return snapshot; },
                         .now_ms = [] { return kEnd; }});
  }
  static web::Request Get(Params params = {}) {
    return web::Request{.method = "GET", .path = "/api", .params = std::move(params)};
  }
  // The numbers of the JSON array after "key":[ (top level arrays of numbers only).
  static std::vector<std::string> Array(const std::string& body, const std::string& key) {
    // The key is sought with its opening quote, so "t" does not match the end of a longer key. A
    // missing key gives an empty list, which the callers' size or sum checks then catch.
    const std::size_t at = body.find("\"" + key + "\":[");
    if (at == std::string::npos) return {};
    const std::size_t begin = body.find('[', at) + 1;
    const std::string inner = body.substr(begin, body.find(']', begin) - begin);
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < inner.size()) {
      const std::size_t comma = inner.find(',', start);
      // At the last item `comma` is npos, and substr cuts the huge count down to what is left:
      // "1,2" gives "1", then "2".
      items.push_back(inner.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return items;
  }

  static store::testing::TempFolder* folder_;
};

store::testing::TempFolder* History::folder_ = nullptr;

// Checks that the bucket count stays in bounds and that no sample is lost or counted twice. For
// example, 7 days in 100 points would be 100.8 minutes a bucket; rounded up to 110 that makes
// about 92 buckets, inside 90 to 100.
TEST_F(History, RangesAndPointCounts) {
  DashboardApi api = MakeApi();
  struct Case {
    std::int64_t span_ms;
    int points;
    std::size_t most;  // buckets at most
    std::size_t least;
  };
  const Case cases[] = {
      {kHourMs, 1000, 12, 12},  // fewer samples than points: one bucket each
      {kDayMs, 1000, 288, 288},
      {7 * kDayMs, 100, 100, 90},       // whole ten-minute rollups to a bucket: 110 minutes each
      {30 * kDayMs, 1500, 1500, 1400},  // the lost hour leaves a few buckets out
      // Buckets longer than five minutes follow the store's ten-minute rollups: a month holds
      // 4320, the lost hour leaves six out.
      {30 * kDayMs, 5000, 5000, 4300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span_ms / kHourMs);
    const auto answer = api.Samples(Get({{"from", std::to_string(kEnd - c.span_ms)},
                                         {"to", std::to_string(kEnd)},
                                         {"points", std::to_string(c.points)}}));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    const auto t = Array(answer.body, "t");
    EXPECT_LE(t.size(), c.most);
    EXPECT_GE(t.size(), c.least);
    std::int64_t total = 0;
    for (const auto& n : Array(answer.body, "samples")) total += std::stoll(n);
    // The hour and the day begin after day 25; the longer ranges include the lost hour. For 7 days
    // the sum must be 2016 - 12 = 2004.
    const std::int64_t lost = c.span_ms > 5 * kDayMs ? kHourMs / kStepMs : 0;
    EXPECT_EQ(total, c.span_ms / kStepMs - lost);
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LT(std::stoll(t[i - 1]), std::stoll(t[i]));
  }
}

TEST_F(History, HoldoverAndLineLostPeriodsAreGiven) {
  DashboardApi api = MakeApi();
  const auto answer = api.Samples(
      Get({{"from", std::to_string(kStart)}, {"to", std::to_string(kEnd)}, {"points", "2000"}}));
  ASSERT_EQ(answer.status, 200);
  // Both brackets must close right after one pair, so a holdover split into two periods would not
  // match.
  const std::regex holdover(R"re("holdover":\[\[(\d+),(\d+)\]\])re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(answer.body, m, holdover)) << answer.body.substr(0, 200);
  // Bucket edges: within one bucket (30 days / 2000, under 22 minutes) of the true edges.
  EXPECT_NEAR(std::stoll(m[1]), kHoldFrom, 22 * 60'000);
  EXPECT_NEAR(std::stoll(m[2]), kHoldTo, 22 * 60'000);
  // Unlike the holdover's edges, these must match to the millisecond: they are the times of the
  // two line events.
  EXPECT_NE(answer.body.find("\"line_lost\":[[" + std::to_string(kLostFrom) + "," +
                             std::to_string(kLostTo) + "]]"),
            std::string::npos);
}

// The lost hour is a gap: one row of nulls inside it (no samples), at every scale where a
// bucket is shorter than the hour; nowhere else, even where buckets are shorter than the poll
// interval and most of them hold no sample.
TEST_F(History, AGapInTheRecordIsSentAsNulls) {
  DashboardApi api = MakeApi();
  struct Case {
    std::int64_t from_ms, to_ms;
    int points;
  };
  const Case cases[] = {
      {kLostFrom - 3 * kHourMs, kLostTo + 3 * kHourMs, 5000},  // 5 s buckets, 5 min polls
      {kLostFrom - 12 * kHourMs, kLostTo + 12 * kHourMs, 1000},
      {kStart, kEnd, 1000},                 // rollups of 50 minutes
      {kStart, kLostFrom - kHourMs, 5000},  // no gap in the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to_ms - c.from_ms) + " ms, " + std::to_string(c.points));
    const auto answer = api.Samples(Get({{"from", std::to_string(c.from_ms)},
                                         {"to", std::to_string(c.to_ms)},
                                         {"points", std::to_string(c.points)}}));
    ASSERT_EQ(answer.status, 200);
    const auto t = Array(answer.body, "t");
    const auto samples = Array(answer.body, "samples");
    const std::size_t at = answer.body.find("\"pps_ti_s\":{");
    ASSERT_NE(at, std::string::npos);
    const auto mean = Array(answer.body.substr(answer.body.find("\"mean\":", at)), "mean");
    ASSERT_EQ(t.size(), samples.size());
    ASSERT_EQ(t.size(), mean.size());
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(samples[i] == "0", mean[i] == "null") << i;
      if (mean[i] == "null") gaps.push_back(std::stoll(t[i]));
    }
    const bool lost_inside = c.from_ms < kLostFrom && kLostTo < c.to_ms;
    ASSERT_EQ(gaps.size(), lost_inside ? 1u : 0u);
    if (lost_inside) {
      EXPECT_GT(gaps[0], kLostFrom);
      EXPECT_LT(gaps[0], kLostTo);
    }
  }
}

TEST_F(History, BadParametersGetAShortJsonError) {
  DashboardApi api = MakeApi();
  // In order: below the least count, one above kMostPoints, not a number, a range that runs
  // backwards, and one of more than 31,000 years.
  const Params bad[] = {
      {{"points", "0"}},
      {{"points", "5001"}},
      {{"points", "many"}},
      {{"from", "10"}, {"to", "5"}},
      {{"from", "0"}, {"to", "999999999999999"}},
  };
  for (const auto& params : bad) {
    const auto answer = api.Samples(Get(params));
    EXPECT_EQ(answer.status, 400) << testing::PrintToString(params);
    // rfind from position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(answer.body.rfind("{\"error\":\"", 0), 0u) << answer.body;
  }
  EXPECT_EQ(api.Sky(Get({{"hours", "0"}})).status, 400);
  // One more than kMostSkyHours.
  EXPECT_EQ(api.Sky(Get({{"hours", "49"}})).status, 400);
  EXPECT_EQ(api.Events(Get({{"to", "x"}})).status, 400);
  // A parameter given twice is refused; neither value is picked silently.
  EXPECT_EQ(api.Adev(Get({{"from", "1"}, {"from", "2"}})).status, 400);
}

// Reads take turns: many at once are all answered, each as it would be alone, and a read that
// fails (a store that cannot be opened) gives its turn back like any other.
TEST_F(History, ManyReadsAtOnceTakeTurnsAndAllAreAnswered) {
  DashboardApi api = MakeApi();
  const std::string alone = api.Samples(Get({{"points", "500"}})).body;
  std::vector<std::thread> clients;
  std::atomic<int> same = 0;
  for (int i = 0; i < 12; ++i) {
    clients.emplace_back([&, i] {
      if (i % 3 == 0) {
        same += api.Events(Get()).status == 200;
      } else {
        same += api.Samples(Get({{"points", "500"}})).body == alone;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(same, 12);
  DashboardApi missing({.name = "lab", .store_path = folder_->PathOf("none/lab.sqlite")});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(missing.Samples(Get()).status, 503) << i;
}

// The two queries pin down the range's ends: `from` is included and `to` is not. That is why the
// first one asks for kLostTo + 1 to get "line back", and the second, ending at kHoldTo, must not
// return "back".
TEST_F(History, EventsOfARange) {
  DashboardApi api = MakeApi();
  const auto answer =
      api.Events(Get({{"from", std::to_string(kHoldFrom)}, {"to", std::to_string(kLostTo + 1)}}));
  ASSERT_EQ(answer.status, 200);
  const char* in_order[] = {"\"hold\"", "\"back\"", "\"line lost\"", "\"line back\""};
  std::size_t at = 0;
  for (const char* text : in_order) {
    // Each search starts where the last text was found, so the events must come in this order.
    // After a miss `at` is npos and the later searches fail too.
    at = answer.body.find(text, at);
    EXPECT_NE(at, std::string::npos) << text;
  }
  const auto none =
      api.Events(Get({{"from", std::to_string(kHoldFrom + 1)}, {"to", std::to_string(kHoldTo)}}));
  EXPECT_NE(none.body.find("\"events\":[]"), std::string::npos);
}

TEST_F(History, TheRecordBeginsAtItsOldestSampleAndEndsAtItsNewest) {
  DashboardApi api = MakeApi();
  const auto answer = api.Record(Get());
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"first_ms\":" + std::to_string(kStart) +
                             ",\"last_ms\":" + std::to_string(kEnd - kStepMs) + "}\n");
  // A new store, nothing recorded yet.
  ASSERT_TRUE(store::Store::Open(folder_->PathOf("new.sqlite")).store);
  DashboardApi fresh({.name = "lab", .store_path = folder_->PathOf("new.sqlite")});
  EXPECT_EQ(fresh.Record(Get()).body, "{\"first_ms\":null,\"last_ms\":null}\n");
  // A store that cannot be read says so.
  DashboardApi nowhere({.name = "lab", .store_path = "/nonexistent/x.sqlite"});
  EXPECT_EQ(nowhere.Record(Get()).status, 503);
}

TEST_F(History, TheLatestPageAsTextLines) {
  DashboardApi api = MakeApi();
  const auto answer = api.Page(Get());
  ASSERT_EQ(answer.status, 200);
  // The receiver's markup stays inside a JSON string; CR LF ends lines; 0xDB is a block.
  EXPECT_NE(
      answer.body.find(R"("lines":["---- Receiver Status ----","<script>alert('x')</script> & )"
                       "\u2588\",\"Tracking: 2\"]"),
      std::string::npos)
      << answer.body;
}

TEST_F(History, SkyNowAndTracks) {
  DashboardApi api = MakeApi();
  const auto answer = api.Sky(Get({{"hours", "6"}}));
  ASSERT_EQ(answer.status, 200);
  const std::int64_t last = kEnd - kStepMs;
  EXPECT_NE(answer.body.find("\"time_ms\":" + std::to_string(last)), std::string::npos);
  EXPECT_NE(answer.body.find("\"now\":[{\"prn\":2,\"tracked\":true"), std::string::npos);
  // 6 hours of polls, each satellite once a poll.
  const std::size_t seven = answer.body.find("\"7\":[");
  ASSERT_NE(seven, std::string::npos);
  std::size_t rows = 0;
  // Starts just past the opening bracket of satellite 7's array. From the bracket that closes a
  // row, two characters on is the next row's opening one, as in [1,2],[3,4]; after the last row
  // something else stands there and the count stops.
  for (std::size_t at = answer.body.find("[", seven + 5);
       at < answer.body.size() && answer.body[at] == '['; at = answer.body.find(']', at) + 2) {
    ++rows;
  }
  // 6 hours at 12 polls an hour: 72 rows.
  EXPECT_EQ(rows, static_cast<std::size_t>(6 * kHourMs / kStepMs));
}

// The range stops where the holdover starts, which leaves 20 days of evenly spaced readings
// without a gap: 5760 of them, so 5758 terms at the shortest interval.
TEST_F(History, AllanDeviationOfWhitePhaseNoiseFallsAsOneOverTau) {
  DashboardApi api = MakeApi();
  const auto answer =
      api.Adev(Get({{"from", std::to_string(kStart)}, {"to", std::to_string(kHoldFrom)}}));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"tau0_s\":300"), std::string::npos);
  const std::regex point(R"re(\{"tau_s":([0-9.e+-]+),"adev":([0-9.e+-]+),"terms":(\d+)\})re");
  std::vector<std::pair<double, double>> curve;
  std::vector<long> terms;
  // The iterator and its matches point into `answer.body`, which therefore has to outlive the
  // loop.
  for (auto it = std::sregex_iterator(answer.body.begin(), answer.body.end(), point);
       it != std::sregex_iterator(); ++it) {
    curve.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    terms.push_back(std::stol((*it)[3]));
  }
  // Stops the test before the fixed indexes below could run past a short curve.
  ASSERT_GE(curve.size(), 6u);
  EXPECT_DOUBLE_EQ(curve[0].first, 300);
  EXPECT_EQ(terms[0], 20 * 288 - 2);  // N - 2 second differences at tau0
  // White phase noise of 1 ns: sigma(tau0) = sqrt(3) * 1 ns / tau0, then a slope of -1.
  EXPECT_NEAR(curve[0].second, std::sqrt(3.0) * 1e-9 / 300, 0.1 * curve[0].second);
  // Takes the intervals as doubling from point to point, so that the fifth is 16 times the first:
  // 4800 s against 300 s. A slope of -1 then means a deviation 16 times smaller.
  const double slope = std::log(curve[4].second / curve[0].second) / std::log(16.0);
  EXPECT_NEAR(slope, -1.0, 0.15);
}

// The four deviations beside it: each point with its interval around it and the noise it rests
// on (white phase noise recorded), and the caption saying what they measure.
TEST_F(History, TheFourDeviationsCarryIntervalsAndNoise) {
  DashboardApi api = MakeApi();
  const auto answer =
      api.Adev(Get({{"from", std::to_string(kStart)}, {"to", std::to_string(kHoldFrom)}}));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"label\":\"the receiver's 1 PPS against GPS through its own loop, "
                             "not the free-running stability of the 10 MHz output\""),
            std::string::npos);
  for (const char* key : {"adev", "mdev", "tdev", "hdev"}) {
    const auto at = answer.body.find(std::string("\"") + key + "\":[{");
    ASSERT_NE(at, std::string::npos) << key;
    const std::regex point(
        R"re(^\{"tau_s":([0-9.e+-]+),"value":([0-9.e+-]+),"terms":(\d+),"edf":([0-9.e+-]+),)re"
        R"re("low":([0-9.e+-]+),"high":([0-9.e+-]+),"noise":"([a-zA-Z ]+)","noise_measured":true,"backed":true\})re");
    std::smatch m;
    const std::string first = answer.body.substr(at + std::strlen(key) + 4);
    ASSERT_TRUE(std::regex_search(first, m, point)) << key << ": " << first.substr(0, 200);
    EXPECT_DOUBLE_EQ(std::stod(m[1]), 300) << key;
    const double value = std::stod(m[2]), low = std::stod(m[5]), high = std::stod(m[6]);
    EXPECT_LT(low, value) << key;
    EXPECT_GT(high, value) << key;
    EXPECT_GT(std::stod(m[4]), 100) << key << ": thousands of terms";
    EXPECT_EQ(m[7], "white PM") << key;
  }
}

// The longest taus of a curve rest on a stretch or two of the record: 20 days of 5-minute
// readings (5760) back the Allan deviation up to m = 512 (four terms of 1025 readings side by
// side), not at 1024 and 2048, which the curve still has.
TEST_F(History, OnlyTheTausEnoughOfTheRecordBacksAreMarkedToBeDrawn) {
  DashboardApi api = MakeApi();
  const auto answer =
      api.Adev(Get({{"from", std::to_string(kStart)}, {"to", std::to_string(kHoldFrom)}}));
  ASSERT_EQ(answer.status, 200);
  const std::size_t at = answer.body.find("\"adev\":[{");
  ASSERT_NE(at, std::string::npos);
  const std::string curve = answer.body.substr(at, answer.body.find(']', at) - at);
  const std::regex point(R"re(\{"tau_s":([0-9.e+-]+),.*?"backed":(true|false)\})re");
  std::vector<std::pair<long, bool>> backed;  // m, backed
  for (auto it = std::sregex_iterator(curve.begin(), curve.end(), point);
       it != std::sregex_iterator(); ++it) {
    backed.emplace_back(std::lround(std::stod((*it)[1]) / 300), (*it)[2] == "true");
  }
  ASSERT_EQ(backed.size(), 12u);  // m = 1, 2, 4, ... 2048
  for (const auto& [m, drawn] : backed) EXPECT_EQ(drawn, m <= 512) << "m = " << m;
}

// The recorder's analysis of the locked control as the EFC plot takes it: times in
// milliseconds, the steps and reversals, the rail's band, and the oscillator's ageing in
// fractional frequency only when the owner gave the scale (its sign the control's turned).
TEST(Ageing, TheRecordersAnalysisWithAndWithoutTheScale) {
  auto s = std::make_shared<recorder::Snapshot>();
  analysis::Ageing a;
  a.known = true;
  a.drift_percent_per_day = -0.04;
  a.drift_sigma_percent_per_day = 0.002;
  a.first_time_s = 1'790'000'000;
  a.last_time_s = 1'791'209'600.5;
  a.level_percent = 22.5;
  a.steps = {{1'790'500'000, -0.5}};
  a.reversals = {{1'790'800'000, 0.03, -0.04}};
  a.rail_percent = -100;
  a.rail_time_s = 2'056'000'000;
  a.rail_earliest_s = 2'030'000'000;
  s->ageing = std::make_shared<const analysis::Ageing>(a);
  const auto body = [&](std::optional<double> scale) {
    DashboardApi api({.name = "lab",
                      .store_path = "/nonexistent/x.sqlite",
                      .latest = [s] { return s; },
                      .efc_hz_per_percent = scale});
    const auto answer = api.Ageing(web::Request{});
    EXPECT_EQ(answer.status, 200);
    return answer.body;
  };
  const std::string scaled = body(0.01);
  for (const char* part :
       {"\"known\":true", "\"first_ms\":1790000000000", "\"last_ms\":1791209600500",
        "\"drift_percent_per_day\":-0.04",
        "\"steps\":[{\"t\":1790500000000,\"size_percent\":-0.5}]", "\"drift_before\":0.03",
        "\"rail_percent\":-100", "\"rail_ms\":2056000000000", "\"rail_earliest_ms\":2030000000000",
        "\"rail_latest_ms\":null"}) {
    EXPECT_NE(scaled.find(part), std::string::npos) << part << " in " << scaled;
  }
  const auto number = [&scaled](const std::string& key) {
    const std::size_t at = scaled.find("\"" + key + "\":");
    return at == std::string::npos ? 0.0 : std::stod(scaled.substr(at + key.size() + 3));
  };
  EXPECT_NEAR(number("ageing_ratio_per_day"), 4e-11, 1e-20);
  EXPECT_NEAR(number("ageing_sigma_ratio_per_day"), 2e-12, 1e-20);
  const std::string plain = body(std::nullopt);
  EXPECT_NE(plain.find("\"ageing_ratio_per_day\":null"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\"drift_percent_per_day\":-0.04"), std::string::npos) << plain;
  // Before the first snapshot, and before the analysis knows a trend.
  DashboardApi none({.name = "lab", .store_path = "/nonexistent/x.sqlite"});
  EXPECT_EQ(none.Ageing(web::Request{}).body, "{\"known\":false}\n");
  s->ageing = nullptr;
  EXPECT_EQ(body(0.01), "{\"known\":false}\n");
}

TEST(Snapshot, BadgeAndFigures) {
  struct Case {
    bool line_up;
    bool silent;
    recorder::ReceiverState state;
    const char* badge;
    bool stale;  // the figures are the last reply's, older than the badge
    bool shared = false;
    std::optional<std::string> not_recording = std::nullopt;
  };
  const Case cases[] = {
      {true, false, recorder::ReceiverState::kLocked, "not recording", false, false,
       "cannot record: database disk image is malformed"},
      {false, true, recorder::ReceiverState::kLocked, "not recording", true, false, "disk full"},
      {true, false, recorder::ReceiverState::kLocked, "locked", false},
      {true, false, recorder::ReceiverState::kLocked, "locked", false, true},
      {true, false, recorder::ReceiverState::kHoldover, "holdover", false},
      {true, false, recorder::ReceiverState::kPowerUp, "power-up", false},
      {true, false, recorder::ReceiverState::kRecovery, "recovery", false},
      {true, true, recorder::ReceiverState::kLocked, "silent", true},
      {false, true, recorder::ReceiverState::kLocked, "line lost", true},
      {false, false, recorder::ReceiverState::kLocked, "line lost", true},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<recorder::Snapshot>();
    s->line_up = c.line_up;
    s->silent = c.silent;
    s->state = c.state;
    s->line_shared = c.shared;
    if (c.shared) {
      s->line_holder = "tcp";
      s->line_holder_from = "127.0.0.1:40312";
    }
    s->not_recording = c.not_recording;
    s->figures.tfom = 3;
    s->utc_ms = 1'790'000'300'000;             // published now
    s->last_reply_utc_ms = 1'790'000'000'000;  // the last reply, 5 min before
    s->identity = status::Identity{"HEWLETT-PACKARD", "Z3801A", "3542A<b>", "\"1"};
    DashboardApi api(
        {.name = "lab", .store_path = "/nonexistent/x.sqlite", .latest = [s] { return s; }});
    const auto answer = api.Snapshot(web::Request{});
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find(std::string("\"state\":\"") + c.badge + "\""), std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find(R"("serial":"3542A<b>","firmware":"\"1")"), std::string::npos);
    EXPECT_NE(answer.body.find(std::string("\"last_reply_utc_ms\":1790000000000,"
                                           "\"figures_stale\":") +
                               (c.stale ? "true" : "false")),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find("\"tfom\":3,\"ffom\":null"), std::string::npos);
    EXPECT_NE(answer.body.find(c.shared ? "\"line_shared\":true" : "\"line_shared\":false"),
              std::string::npos)
        << answer.body;
    EXPECT_NE(
        answer.body.find(c.shared ? R"("line_holder":"tcp","line_holder_from":"127.0.0.1:40312")"
                                  : R"("line_holder":"velkd","line_holder_from":"")"),
        std::string::npos)
        << answer.body;
    EXPECT_NE(
        answer.body.find("\"not_recording\":" +
                         (c.not_recording ? "\"" + *c.not_recording + "\"" : std::string("null"))),
        std::string::npos)
        << answer.body;
  }
  // The holdover budget in the words the header shows, for the limit velkd counts to.
  auto held = std::make_shared<recorder::Snapshot>();
  held->state = recorder::ReceiverState::kHoldover;
  held->figures.holdover_budget_s = 5 * 3600 + 20 * 60;
  for (const auto& [limit, words] : {std::pair{1e-6, "about 5 h 20 min to \u00b11 us"},
                                     std::pair{5e-7, "about 5 h 20 min to \u00b1500 ns"}}) {
    DashboardApi api({.name = "lab",
                      .store_path = "/nonexistent/x.sqlite",
                      .latest = [held] { return held; },
                      .holdover_limit_s = limit});
    const std::string body = api.Snapshot(web::Request{}).body;
    EXPECT_NE(body.find("\"holdover_budget_s\":19200"), std::string::npos) << body;
    EXPECT_NE(body.find(std::string("\"holdover_budget_text\":\"") + words + "\""),
              std::string::npos)
        << body;
  }
  // The time service's serving state, and none without it.
  for (const bool serving : {false, true}) {
    auto s = std::make_shared<recorder::Snapshot>();
    s->line_up = true;
    DashboardApi plain(
        {.name = "lab", .store_path = "/nonexistent/x.sqlite", .latest = [s] { return s; }});
    EXPECT_NE(plain.Snapshot(web::Request{}).body.find("\"time_service\":null"), std::string::npos);
    s->time_service = recorder::TimeServiceFigures{
        .serving = serving,
        .badge = serving ? "serving time" : "time withheld: TFOM 6 above 4",
        .samples = 12,
        .host_offset_seconds = serving ? std::optional(0.5) : std::nullopt};
    DashboardApi api(
        {.name = "lab", .store_path = "/nonexistent/x.sqlite", .latest = [s] { return s; }});
    EXPECT_NE(
        api.Snapshot(web::Request{})
            .body.find(
                serving
                    ? R"("time_service":{"serving":true,"badge":"serving time","samples":12,"host_offset_s":0.5})"
                    : R"("time_service":{"serving":false,"badge":"time withheld: TFOM 6 above 4","samples":12,"host_offset_s":null})"),
        std::string::npos)
        << api.Snapshot(web::Request{}).body;
  }
  DashboardApi none({.name = "lab", .store_path = "/nonexistent/x.sqlite"});
  EXPECT_EQ(none.Snapshot(web::Request{}).body,
            "{\"name\":\"lab\",\"state\":\"unknown\",\"utc_ms\":null}\n");
  // With --mqtt the header says whether the broker is connected, asked at each request.
  bool connected = false;
  DashboardApi mqtt({.name = "lab",
                     .store_path = "/nonexistent/x.sqlite",
                     .mqtt_connected = [&connected] { return connected; }});
  EXPECT_NE(mqtt.Snapshot(web::Request{}).body.find("\"mqtt_connected\":false"), std::string::npos);
  connected = true;
  EXPECT_NE(mqtt.Snapshot(web::Request{}).body.find("\"mqtt_connected\":true"), std::string::npos);
  // No store to read: 503, and the next request tries again.
  EXPECT_EQ(none.Page(web::Request{}).status, 503);
}

}  // namespace
}  // namespace velk::dashboard
