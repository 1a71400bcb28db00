// The range the history opens on, in headless Chromium, for records of different lengths: a
// record shorter than a day fills the plots ("all", from its first sample to its newest), a
// longer one opens on the last day, and a range asked in the address is kept. The history says
// since when velkd has been recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>

#include "store/store.h"
#include "tests/dashboard/dashboard_run.h"
#include "tests/e2e/e2e_support.h"

namespace velk::browser {
namespace {

struct FirstViewCase {
  const char* name;
  const char* days;      // of history, ending a minute ago
  const char* address;   // after the page's path
  const char* range;     // the range chosen
  double minutes_shown;  // the plots' span
};

void PrintTo(const FirstViewCase& c, std::ostream* out) {
  *out << c.name;
}

class FirstView : public ::testing::TestWithParam<FirstViewCase> {};

TEST_P(FirstView, OpensOnTheRangeThatFitsTheRecord) {
  const FirstViewCase& c = GetParam();
  e2e::TempDirectory directory;
  ASSERT_TRUE(FillHistory(directory, std::time(nullptr) - 60,
                          {"--days", c.days, "--interval", "30", "--page-interval", "600"}));
  std::int64_t first_ms = 0;
  {
    auto opened = store::Store::Open(directory.PathOf("lab.sqlite"), store::OpenMode::kReadOnly);
    ASSERT_TRUE(opened.store) << opened.error;
    const auto oldest = opened.store->OldestSampleTime();
    ASSERT_TRUE(oldest);
    first_ms = *oldest;
  }
  const int port = FreeLoopbackPort();
  Velkd velkd(directory, port);
  std::string error;
  const auto browser =
      OpenDrawn("http://127.0.0.1:" + std::to_string(port) + "/" + c.address, 1280, 1400, &error);
  ASSERT_NE(browser, nullptr) << error;

  EXPECT_EQ(Value(*browser, "document.body.dataset.range"), c.range);
  EXPECT_EQ(Value(*browser, "document.querySelector('#ranges button.chosen').dataset.hours"),
            c.range);
  const std::string window = Value(*browser,
                                   "velkDashboard.plots['plot-ti'].xAxisRange()[0] + ',' + "
                                   "velkDashboard.plots['plot-ti'].xAxisRange()[1]");
  double from = 0, to = 0;
  ASSERT_EQ(std::sscanf(window.c_str(), "%lf,%lf", &from, &to), 2) << window;
  EXPECT_NEAR((to - from) / 60000, c.minutes_shown, 2) << window;
  if (std::string(c.range) == "all") {
    EXPECT_NEAR(from, static_cast<double>(first_ms), 1000) << "the record's first sample";
  }
  // "recording since" the first sample, in UTC as the page writes times.
  const std::string since = UtcText(static_cast<std::time_t>(first_ms / 1000));
  EXPECT_EQ(Value(*browser, "document.getElementById('recording-since').textContent"),
            "recording since " + since.substr(0, 10) + " " + since.substr(11) + " UTC");
  EXPECT_EQ(browser->ConsoleLog().find("SEVERE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Records, FirstView,
    ::testing::Values(
        // 28.8 minutes recorded, and velkd's own minute since: all of it, not a sliver of a day.
        FirstViewCase{"HalfAnHour", "0.02", "", "all", 29.8},
        FirstViewCase{"ThreeDays", "3", "", "24", 24 * 60},
        FirstViewCase{"HalfAnHourAskedForSixHours", "0.02", "#hours=6", "6", 6 * 60}),
    [](const ::testing::TestParamInfo<FirstViewCase>& param) { return param.param.name; });

}  // namespace
}  // namespace velk::browser
