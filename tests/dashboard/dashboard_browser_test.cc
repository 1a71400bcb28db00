// velkd's dashboard in a real headless Chromium (Debian's, driven through chromedriver): the
// built velkd serving a store filled with 30 days of simulated history (velk-fill-history:
// the simulator's receiver model in virtual time, with a two-hour holdover and an hour with
// the line lost), first with no receiver on its line, then with the built simulator, which
// takes its antenna away. The tests run in order and share the one velkd and browser.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/export_text.h"
#include "store/store.h"
#include "tests/dashboard/dashboard_run.h"
#include "tests/dashboard/webdriver.h"
#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

using namespace std::chrono_literals;

// What a receiver put into its last page: markup and an ampersand, to be shown as text.
const std::string kHostileLine = "<script>document.title='taken'</script> & <b>bold</b> &amp;";

using browser::FillHistory;
using browser::Velkd;

class DashboardInBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new TempDirectory;
    // The control falls 0.04 % a day, and steps 1 % five days before the end.
    ASSERT_TRUE(FillHistory(
        *directory_, std::time(nullptr) - 60,
        {"--days",        "30",  "--interval",       "30",         "--page-interval", "600",
         "--holdover-at", "30",  "--holdover-hours", "2",          "--lost-at",       "10",
         "--lost-hours",  "1",   "--last-page-line", kHostileLine, "--ageing",        "2e-10",
         "--efc-step-at", "120", "--efc-step",       "5e-9"}));
    port_ = browser::FreeLoopbackPort();
    velkd_ = new Velkd(*directory_, port_);
    std::string error;
    browser_ = browser::WebDriver::Start(1280, 3000, &error).release();
    ASSERT_NE(browser_, nullptr) << error;
    // The page, once velkd's listener answers; each test starts from it drawn.
    for (int i = 0; i < 200 && !opened_; ++i) {
      opened_ = browser_->Open(Url()) && browser_->Run("return document.title;").value_or("") != "";
      if (!opened_) std::this_thread::sleep_for(50ms);
    }
    drawn_ = opened_ && Drawn();
  }
  static void TearDownTestSuite() {
    delete browser_;
    delete receiver_;
    delete velkd_;
    delete directory_;
  }
  void SetUp() override {
    ASSERT_NE(browser_, nullptr);
    ASSERT_TRUE(opened_) << "velkd's page did not open";
    ASSERT_TRUE(drawn_) << browser_->ConsoleLog();
  }

  static std::string Url(const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // JsonQuote turns the selector into a JavaScript string literal, so quotes inside it cannot end
  // the string early. With no value from the script the text is "(no answer)", which then shows in
  // the failed comparison.
  static std::string Text(const std::string& selector) {
    return browser_
        ->Run("return document.querySelector(" + browser::JsonQuote(selector) + ").textContent;")
        .value_or("(no answer)");
  }
  static bool Drawn() {
    return browser_->WaitFor("return String(document.body.dataset.drawn === '1');", 60s);
  }
  // The page's number at `expression` (JavaScript), as text.
  static std::string Value(const std::string& expression) {
    // The expression is pasted in as code, not quoted. Tests that need a number pass the result to
    // std::stoi, which throws on "(no answer)" and so fails the test.
    return browser_->Run("return String(" + expression + ");").value_or("(no answer)");
  }

  static TempDirectory* directory_;
  static bool opened_;
  static bool drawn_;
  static int port_;
  static Velkd* velkd_;
  // Null until TheBadgeFollowsTheReceiverLive starts the receiver, which then runs on until the
  // suite ends.
  static ReceiverProcess* receiver_;
  static browser::WebDriver* browser_;
};

TempDirectory* DashboardInBrowser::directory_ = nullptr;
bool DashboardInBrowser::opened_ = false;
bool DashboardInBrowser::drawn_ = false;
int DashboardInBrowser::port_ = 0;
Velkd* DashboardInBrowser::velkd_ = nullptr;
ReceiverProcess* DashboardInBrowser::receiver_ = nullptr;
browser::WebDriver* DashboardInBrowser::browser_ = nullptr;

TEST_F(DashboardInBrowser, LoadsWithNoConsoleErrorAndShowsTheLineLost) {
  EXPECT_TRUE(
      browser_->WaitFor("return String(document.getElementById('badge').textContent "
                        "=== 'line lost');"))
      << Text("#badge");
  EXPECT_EQ(Text("#name"), "lab");
  const std::string log = browser_->ConsoleLog();
  // SEVERE is the level chromedriver gives to console errors.
  EXPECT_EQ(log.find("SEVERE"), std::string::npos) << log;
}

TEST_F(DashboardInBrowser, TheStatusPageIsTheLastPageInTheStoreShownAsText) {
  // Read-only, because velkd has the same file open. The file's name comes from the --name given
  // to velkd and to the fill.
  auto opened = store::Store::Open(directory_->PathOf("lab.sqlite"), store::OpenMode::kReadOnly);
  ASSERT_TRUE(opened.store) << opened.error;
  const auto page = opened.store->LatestPage();
  ASSERT_TRUE(page);
  std::string expected;
  // A view into page->bytes, so `page` must stay alive and unchanged through the loop.
  std::string_view rest = page->bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A newline goes before each line but the first. The pointer check is for a page that opens
    // with a blank line: for "\r\nA\r\n" the text is still empty when "A" comes, but "A" is not at
    // the page's start, so the result is "\nA". The final line end adds nothing.
    if (!expected.empty() || line.data() != page->bytes.data()) expected += '\n';
    expected += store::PageText(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Without the hostile line in the expected text, the checks below would prove nothing about
  // markup.
  ASSERT_NE(expected.find(kHostileLine), std::string::npos);
  EXPECT_TRUE(
      browser_->WaitFor("return String(document.getElementById('page').textContent.length "
                        "> 0);"));
  EXPECT_EQ(Text("#page"), expected);
  // The markup stayed text: no element inside the page, no script run.
  EXPECT_EQ(Value("document.querySelectorAll('#page *').length"), "0");
  EXPECT_EQ(Value("document.title.includes('taken')"), "false");
  // On velk's colours, 80 columns of a fixed font.
  EXPECT_EQ(Value("getComputedStyle(document.getElementById('page')).backgroundColor"),
            "rgb(255, 255, 227)");
  EXPECT_EQ(Value("getComputedStyle(document.getElementById('page')).color"), "rgb(130, 130, 0)");
}

TEST_F(DashboardInBrowser, ThePlotsHaveDataForEveryRange) {
  for (const char* hours : {"1", "6", "24", "168", "720"}) {
    SCOPED_TRACE(hours);
    browser_->Run(std::string("document.querySelector('#ranges button[data-hours=\"") + hours +
                  "\"]').click(); return '';");
    // The counts are read after the page reports the new range; before that they could still be
    // those of the range shown last.
    ASSERT_TRUE(browser_->WaitFor(std::string("return String(document.body.dataset.range === '") +
                                  hours + "');"));
    for (const char* plot : {"plot-ti", "plot-efc", "plot-fom", "plot-unc", "plot-sats"}) {
      const std::string points = Value(std::string("velkDashboard.drawn['") + plot + "']");
      EXPECT_GT(std::stoi(points), 0) << plot;
      // 720 hours are the full 30 days, where the number of points drawn has to stay within 1000
      // however many samples the store holds.
      if (std::string(hours) == "720") {
        EXPECT_LE(std::stoi(points), 1000) << plot;
      }
    }
  }
  EXPECT_GT(std::stoi(Value("velkDashboard.drawn.adev")), 5);
  EXPECT_EQ(browser_->ConsoleLog().find("SEVERE"), std::string::npos);
}

// The ageing velkd read again from the month in its store when it started: the trend drawn
// beside the EFC, the drift in words (0.04 % a day downwards), the step five days before the
// end marked on the plot, and the forecast to -100 % with its band.
TEST_F(DashboardInBrowser, TheEfcPlotHasTheAgeingsTrendStepAndForecast) {
  browser_->Run("document.querySelector('#ranges button[data-hours=\"720\"]').click(); return '';");
  ASSERT_TRUE(browser_->WaitFor("return String(document.body.dataset.range === '720');"));
  ASSERT_EQ(Value("velkDashboard.ageing.known"), "true");
  EXPECT_GT(std::stoi(Value("velkDashboard.drawn.trend")), 100);
  EXPECT_NEAR(std::stod(Value("velkDashboard.ageing.drift_percent_per_day")), -0.04, 0.004);
  const std::string words = Text("#efc-ageing");
  EXPECT_NE(words.find("drift \u22120.04"), std::string::npos) << words;
  EXPECT_NE(words.find("reaches \u2212100 % about 20"), std::string::npos) << words;
  ASSERT_EQ(Value("velkDashboard.ageing.steps.length"), "1") << words;
  EXPECT_NEAR(std::stod(Value("velkDashboard.ageing.steps[0].size_percent")), -1.0, 0.1);
  EXPECT_NE(words.find("; step \u2212"), std::string::npos) << words;
  EXPECT_GT(std::stoi(Value("velkDashboard.drawn.forecast")), 10);
  EXPECT_EQ(Value("document.getElementById('efc-forecast').hidden"), "false");
  // The step's mark: purple over the plot's background at its time.
  const std::string pixel = Value(
      "(function () { const g = velkDashboard.plots['plot-efc']; const r = devicePixelRatio;"
      " const area = g.getArea(); const t = velkDashboard.ageing.steps[0].t;"
      " const x = Math.round(g.toDomXCoord(t) * r); const y = Math.round((area.y + 3) * r);"
      " const d = g.hidden_.getContext('2d').getImageData(x, y, 1, 1).data;"
      " return d[0] + ',' + d[1] + ',' + d[2] + ',' + d[3]; })()");
  int r = 0, g = 0, b = 0, a = 0;
  ASSERT_EQ(std::sscanf(pixel.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a), 4) << pixel;
  EXPECT_GT(a, 0);
  EXPECT_GT(b, g) << pixel;
  EXPECT_GT(r, g) << pixel;
}

TEST_F(DashboardInBrowser, TheHoldoverIsShadedOnThePlots) {
  // The 7-day range holds the holdover, 30 h to 28 h before the history's end.
  browser_->Run("document.querySelector('#ranges button[data-hours=\"168\"]').click(); return '';");
  ASSERT_TRUE(browser_->WaitFor("return String(document.body.dataset.range === '168');"));
  // Exactly one holdover, so that holdover[0] below is the simulated one. Its two entries are the
  // start and end, in milliseconds.
  ASSERT_EQ(Value("velkDashboard.samples.holdover.length"), "1");
  // A pixel of the plot's underlay in the middle of the holdover, and one a day before it.
  const std::string pixel =
      "(function (t) { const g = velkDashboard.plots['plot-ti']; const r = devicePixelRatio;"
      " const area = g.getArea(); const x = Math.round(g.toDomXCoord(t) * r);"
      " const y = Math.round((area.y + 3) * r);"
      " const d = g.hidden_.getContext('2d').getImageData(x, y, 1, 1).data;"
      " return d[0] + ',' + d[1] + ',' + d[2] + ',' + d[3]; })";
  const std::string middle =
      "(velkDashboard.samples.holdover[0][0] + "
      "velkDashboard.samples.holdover[0][1]) / 2";
  // The script scales by devicePixelRatio because the canvas is addressed in device pixels. The
  // middle lies 29 h before the history's end and the second pixel 24 h earlier, at 53 h, both
  // inside the 168 h shown.
  const std::string shaded = Value(pixel + "(" + middle + ")");
  const std::string before = Value(pixel + "(" + middle + " - 86400000)");
  EXPECT_NE(shaded, before);
  // Orange over the plot's background: red above green above blue.
  int r = 0, g = 0, b = 0, a = 0;
  // Requiring four numbers also catches "(no answer)", which would otherwise leave the zeros in
  // place.
  ASSERT_EQ(std::sscanf(shaded.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a), 4) << shaded;
  // A pixel with nothing drawn on it reads 0,0,0,0.
  EXPECT_GT(a, 0);
  EXPECT_GT(r, b) << shaded;
}

// The hour with the line lost (10 h to 9 h before the history's end) is a gap in the 24 h
// plots: a row of nulls in the plot's own data there, between drawn rows an hour apart, and no
// line drawn across it.
TEST_F(DashboardInBrowser, TheLostHourIsAGapInThePlots) {
  browser_->Run("document.querySelector('#ranges button[data-hours=\"24\"]').click(); return '';");
  ASSERT_TRUE(browser_->WaitFor("return String(document.body.dataset.range === '24');"));
  // Each null row of the 1 PPS plot: the distance between the drawn rows around it, in minutes.
  const std::string gaps = Value(
      "(function () { const g = velkDashboard.plots['plot-ti']; const out = [];"
      " for (let i = 1; i + 1 < g.numRows(); i++) {"
      "   if (g.getValue(i, 1) !== null) continue;"
      "   let a = i - 1, b = i + 1;"
      "   while (a > 0 && g.getValue(a, 1) === null) a--;"
      "   while (b + 1 < g.numRows() && g.getValue(b, 1) === null) b++;"
      "   out.push(Math.round((g.getValue(b, 0) - g.getValue(a, 0)) / 60000)); }"
      " return out.join(','); })()");
  ASSERT_FALSE(gaps.empty()) << "no gap in the 24 h plot";
  EXPECT_GE(std::stoi(gaps), 60) << gaps;
  EXPECT_EQ(gaps.find(','), std::string::npos) << gaps;  // that gap only
}

TEST_F(DashboardInBrowser, TheSkyMapDrawsTheSatellites) {
  EXPECT_GT(std::stoi(Value("velkDashboard.drawn.sky")), 3);
  EXPECT_GT(std::stoi(Value("velkDashboard.drawn.signal")), 10);
  // Coloured pixels on the canvas (the satellites), not only its grey rings.
  const std::string coloured = Value(
      "(function () { const c = document.getElementById('sky');"
      " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let n = 0;"
      " for (let i = 0; i < d.length; i += 4) {"
      "   if (d[i + 3] > 0 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1],"
      "       d[i + 2]) > 60) n++; }"
      " return n; })()");
  // A pixel counts when its largest and smallest channels differ by more than 60: a grey of
  // 130,130,130 differs by 0 and is left out, an orange of 255,165,0 differs by 255 and counts.
  EXPECT_GT(std::stoi(coloured), 200);
}

TEST_F(DashboardInBrowser, TheBadgeFollowsTheReceiverLive) {
  // velkd has been running without a receiver until now, so it has to pick up the line by itself.
  // The same folder is passed to both, which is how they meet on one device path.
  receiver_ = new ReceiverProcess(*directory_, {"--antenna-off", "25"});
  EXPECT_TRUE(browser_->WaitFor(
      "return String(document.getElementById('badge').textContent === 'locked');", 60s))
      << Text("#badge") << "\n"
      << Value("velkDashboard.live && velkDashboard.live.readyState") << " "
      << Value("velkDashboard.snapshotText.slice(0, 200)") << "\n"
      << browser_->ConsoleLog() << ReadWholeFile(directory_->PathOf("velkd.err"));
  EXPECT_NE(Text("#tfom"), "-");
  // Waiting for "locked" first and "holdover" second shows that the page follows the change live,
  // without being loaded again.
  EXPECT_TRUE(browser_->WaitFor(
      "return String(document.getElementById('badge').textContent === 'holdover');", 90s))
      << Text("#badge");
  EXPECT_EQ(Value("document.getElementById('badge').className"), "badge state-holdover");
  EXPECT_EQ(browser_->ConsoleLog().find("SEVERE"), std::string::npos);
}

// A live stream asked for on a connection of its own, never read after its head: a view open
// elsewhere (or stuck) holding one of velkd's live places.
class RawLiveClient {
 public:
  explicit RawLiveClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /api/live HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
      return;
    }
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      char byte;
      if (::poll(&p, 1, 10000) <= 0 || ::recv(fd_, &byte, 1, 0) != 1) return;
      head += byte;
    }
    streaming_ = head.starts_with("HTTP/1.1 200");
  }
  ~RawLiveClient() { ::close(fd_); }
  RawLiveClient(const RawLiveClient&) = delete;
  RawLiveClient& operator=(const RawLiveClient&) = delete;
  bool streaming() const { return streaming_; }

 private:
  int fd_;
  bool streaming_ = false;
};

// A fresh page finds every live place taken: it says so, follows the receiver by asking every
// few seconds, and takes up a stream again once a place is free.
TEST_F(DashboardInBrowser, APageWithNoLivePlaceLeftPollsSaysSoAndTriesAgain) {
  ASSERT_TRUE(browser_->Open("about:blank"));  // the page's own stream goes
  std::vector<std::unique_ptr<RawLiveClient>> others;
  for (int tries = 0; tries < 100 && others.size() < 3; ++tries) {
    auto client = std::make_unique<RawLiveClient>(port_);
    if (client->streaming()) {
      others.push_back(std::move(client));
    } else {
      std::this_thread::sleep_for(100ms);  // the page's old place not given back yet
    }
  }
  ASSERT_EQ(others.size(), 3u);
  ASSERT_TRUE(browser_->Open(Url()));
  ASSERT_TRUE(Drawn());
  EXPECT_TRUE(browser_->WaitFor(
      "return String(!document.getElementById('live-note').hidden && "
      "document.getElementById('live-note').textContent.includes('refreshing every 5 s'));"))
      << Text("#live-note");
  // Still following the receiver: the time of its last reply moves on.
  const std::string before = Text("#last-reply");
  EXPECT_TRUE(
      browser_->WaitFor("return String(document.getElementById('last-reply').textContent "
                        "!== " +
                            browser::JsonQuote(before) + ");",
                        20s))
      << before;
  EXPECT_EQ(Value("velkDashboard.live.readyState"), "2");  // refused, not reconnecting by itself
  others.clear();
  EXPECT_TRUE(
      browser_->WaitFor("return String(velkDashboard.live.readyState === 1 && "
                        "document.getElementById('live-note').hidden);",
                        40s))
      << Text("#live-note");
}

// make pictures: the README's picture of the dashboard, with the live receiver in holdover.
TEST_F(DashboardInBrowser, Picture) {
  const char* folder = std::getenv("VELK_PICTURES_DIR");
  if (folder == nullptr) GTEST_SKIP() << "VELK_PICTURES_DIR not set";
  // Seven days take in the simulated holdover as well as the live one. Run alone through a filter,
  // this test has no receiver, and the picture would show the line lost.
  browser_->Run("document.querySelector('#ranges button[data-hours=\"168\"]').click(); return '';");
  ASSERT_TRUE(browser_->WaitFor("return String(document.body.dataset.range === '168');"));
  const auto png = browser_->Screenshot();
  ASSERT_TRUE(png);
  // Binary mode keeps the PNG's bytes as they are. A picture already there is replaced.
  std::ofstream(std::string(folder) + "/velkd-dashboard.png", std::ios::binary) << *png;
}

}  // namespace
}  // namespace velk::e2e
