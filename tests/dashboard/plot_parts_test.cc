// The history plots' parts, in headless Chromium, over a store of 12 hours of simulated history
// with a holdover of two hours ending four hours before its end: the present holdover
// uncertainty drawn where the receiver was in holdover, the legends, the axes in UTC, the sky
// map's colour scale, the deviations' error bars and backed taus, and the "loading" notes while
// the data is on the way.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "tests/dashboard/dashboard_run.h"
#include "tests/e2e/e2e_support.h"

namespace velk::browser {
namespace {

using namespace std::chrono_literals;

class PlotParts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FillHistory(directory_, std::time(nullptr) - 60,
                            {"--days", "0.5", "--interval", "30", "--page-interval", "600",
                             "--holdover-at", "6", "--holdover-hours", "2"}));
    port_ = FreeLoopbackPort();
    velkd_ = std::make_unique<Velkd>(directory_, port_);
    ASSERT_TRUE(velkd_->running());
    std::string error;
    browser_ =
        OpenDrawn("http://127.0.0.1:" + std::to_string(port_) + "/#hours=24", 1280, 3000, &error);
    ASSERT_NE(browser_, nullptr) << error;
  }
  std::string Of(const std::string& expression) { return Value(*browser_, expression); }

  e2e::TempDirectory directory_;
  int port_ = 0;
  std::unique_ptr<Velkd> velkd_;
  std::unique_ptr<WebDriver> browser_;
};

// The present uncertainty (:SYNC:HOLD:TUNC:PRES?) is a series of the uncertainty plot, drawn in
// the holdover and nowhere else (the receiver gives none while locked).
TEST_F(PlotParts, ThePresentHoldoverUncertaintyIsDrawnInTheHoldover) {
  ASSERT_EQ(Of("velkDashboard.plots['plot-unc'].getLabels().join(',')"), "time,Present,Predicted");
  ASSERT_EQ(Of("velkDashboard.samples.holdover.length"), "1");
  // Rows of the plot with a present value: inside the holdover, never outside it.
  const std::string counts =
      Of("(function () { const g = velkDashboard.plots['plot-unc'];"
         " const [from, to] = velkDashboard.samples.holdover[0]; let inside = 0, outside = 0;"
         " for (let i = 0; i < g.numRows(); i++) {"
         "   const v = g.getValue(i, 1); if (v === null || v[1] === null || isNaN(v[1])) continue;"
         "   const t = g.getValue(i, 0); if (t >= from - 60000 && t <= to + 60000) inside++;"
         "   else outside++; }"
         " return inside + ',' + outside; })()");
  int inside = 0, outside = 0;
  ASSERT_EQ(std::sscanf(counts.c_str(), "%d,%d", &inside, &outside), 2) << counts;
  EXPECT_GT(inside, 50) << counts;  // two hours of 30 s polls, bucketed
  EXPECT_EQ(outside, 0) << counts;
  // In microseconds, growing through the holdover.
  const std::string rise =
      Of("(function () { const g = velkDashboard.plots['plot-unc']; const seen = [];"
         " for (let i = 0; i < g.numRows(); i++) { const v = g.getValue(i, 1);"
         "   if (v !== null && v[1] !== null && !isNaN(v[1])) seen.push(v[1]); }"
         " return seen[0] + ',' + seen[seen.length - 1]; })()");
  double first = 0, last = 0;
  ASSERT_EQ(std::sscanf(rise.c_str(), "%lf,%lf", &first, &last), 2) << rise;
  EXPECT_GT(last, first) << rise;
  EXPECT_LT(last, 1000) << rise << ": microseconds, not seconds or nanoseconds";
}

// Every series of a plot with more than one in its legend, in the colour the plot draws it;
// every time axis says UTC.
TEST_F(PlotParts, LegendsNameTheSeriesInTheirColoursAndTheTimeAxesSayUtc) {
  struct Case {
    const char* plot;
    const char* names;
  };
  for (const Case& c : {Case{"plot-fom", "TFOM,FFOM"}, Case{"plot-unc", "Present,Predicted"},
                        Case{"plot-adev", "ADEV,MDEV,TDEV (s),HDEV"}}) {
    SCOPED_TRACE(c.plot);
    const std::string legend = "document.getElementById('" + std::string(c.plot) +
                               "').parentNode.querySelector('.plot-legend')";
    ASSERT_EQ(Of(legend + " !== null"), "true");
    EXPECT_EQ(Of("[..." + legend + ".querySelectorAll('.item')].map((i) => i.textContent)"),
              c.names);
    // Each swatch's colour is its series' colour in the plot.
    const std::string graph = std::string(c.plot) == "plot-adev"
                                  ? "velkDashboard.adevPlot"
                                  : "velkDashboard.plots['" + std::string(c.plot) + "']";
    EXPECT_EQ(Of("(function () { const probe = document.createElement('span');"
                 " document.body.append(probe); const want = " +
                 graph +
                 ".getColors().map((c) => { probe.style.color = c;"
                 " return getComputedStyle(probe).color; }); probe.remove();"
                 " const got = [..." +
                 legend +
                 ".querySelectorAll('.swatch')].map((s) => getComputedStyle(s).backgroundColor);"
                 " return String(want.join(';') === got.join(';') && got.length > 1); })()"),
              "true");
  }
  for (const char* plot : {"plot-ti", "plot-efc", "plot-fom", "plot-unc", "plot-sats"}) {
    EXPECT_EQ(
        Of(std::string("document.querySelector('#") + plot + " .dygraph-xlabel').textContent"),
        "time (UTC)")
        << plot;
  }
  EXPECT_EQ(browser_->ConsoleLog().find("SEVERE"), std::string::npos);
}

// The sky map's colour scale runs from red (no signal) to green (the scale's top), as the
// satellites are drawn, with the scale's unit beside it.
TEST_F(PlotParts, TheSkyMapHasItsColourScale) {
  const std::string top = Of("velkDashboard.drawn.skyScaleTop");
  ASSERT_TRUE(top == "50" || top == "255") << top;
  const std::string pixel =
      "(function (x) { const d = document.getElementById('sky-scale').getContext('2d')"
      ".getImageData(x, 6, 1, 1).data; return d[0] + ',' + d[1] + ',' + d[2]; })";
  int r = 0, g = 0, b = 0;
  ASSERT_EQ(std::sscanf(Of(pixel + "(9)").c_str(), "%d,%d,%d", &r, &g, &b), 3);
  EXPECT_GT(r, 2 * g) << "the bottom of the scale is red";
  ASSERT_EQ(std::sscanf(Of(pixel + "(246)").c_str(), "%d,%d,%d", &r, &g, &b), 3);
  EXPECT_GT(g, 2 * r) << "its top is green";
}

// The deviations: each point with its interval as a bar around it, and no point at a tau the
// record cannot back (12 hours: the Allan deviation's taus up to an eighth of it).
TEST_F(PlotParts, TheDeviationsHaveErrorBarsAndOnlyBackedTaus) {
  const std::string adev = "velkDashboard.adevPlot";
  ASSERT_GT(std::stoi(Of(adev + ".numRows()")), 5);
  EXPECT_EQ(Of("(function () { const g = " + adev +
               "; for (let i = 0; i < g.numRows(); i++) {"
               " const v = g.getValue(i, 1); if (v === null) continue;"
               " if (!(v[0] < v[1] && v[1] < v[2])) return 'row ' + i + ': ' + v; }"
               " return 'bars'; })()"),
            "bars");
  const double longest = std::stod(Of(adev + ".getValue(" + adev + ".numRows() - 1, 0)"));
  EXPECT_LE(longest * 8, 12 * 3600) << longest;
  EXPECT_GE(longest * 16, 12 * 3600) << longest << ": the backed taus are all there";
}

// While a range's samples are on the way the history says "loading"; once they are drawn the
// note goes. (The page's fetch is held back here until the test lets it go.)
TEST_F(PlotParts, TheHistorySaysLoadingWhileItsDataIsOnTheWay) {
  EXPECT_EQ(Of("document.getElementById('history-loading').hidden"), "true");
  ASSERT_TRUE(browser_->Run(
      "const plain = window.fetch; window.held = [];"
      " window.fetch = function (path, options) {"
      "   if (!String(path).startsWith('/api/samples')) return plain(path, options);"
      "   return new Promise((resolve) => window.held.push(() => resolve(plain(path, options))));"
      " };"
      " document.querySelector('#ranges button[data-hours=\"6\"]').click(); return '';"));
  ASSERT_TRUE(browser_->WaitFor("return String(window.held.length >= 1);"));
  EXPECT_EQ(Of("document.getElementById('history-loading').hidden"), "false");
  EXPECT_EQ(Of("getComputedStyle(document.getElementById('history-loading')).display"), "inline");
  EXPECT_EQ(Of("document.getElementById('history-loading').textContent"), "loading\u2026");
  ASSERT_TRUE(browser_->Run("window.held.forEach((go) => go()); return '';"));
  EXPECT_TRUE(
      browser_->WaitFor("return String(document.body.dataset.range === '6' && "
                        "document.getElementById('history-loading').hidden);"));
  EXPECT_EQ(Of("getComputedStyle(document.getElementById('history-loading')).display"), "none");
}

}  // namespace
}  // namespace velk::browser
