// The page on a phone's screen (390 x 844 CSS pixels), in headless Chromium, following the
// built simulator: a compact header, nothing wider than the screen (no sideways scrolling), and
// the status page drawn to fit the width, with a button that shows it at its own size within
// its frame and back. On a wide screen the status page keeps its own size and has no button.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "tests/dashboard/dashboard_run.h"
#include "tests/e2e/e2e_support.h"

namespace velk::browser {
namespace {

using namespace std::chrono_literals;

class PhoneLayout : public ::testing::Test {
 protected:
  void Open(int width, int height, bool phone) {
    ASSERT_TRUE(FillHistory(directory_, std::time(nullptr) - 60,
                            {"--days", "1", "--interval", "30", "--page-interval", "600",
                             "--holdover-at", "6", "--holdover-hours", "2"}));
    receiver_ = std::make_unique<e2e::ReceiverProcess>(directory_, std::vector<std::string>{});
    port_ = FreeLoopbackPort();
    velkd_ = std::make_unique<Velkd>(directory_, port_);
    std::string error;
    browser_ =
        OpenDrawn("http://127.0.0.1:" + std::to_string(port_) + "/", width, height, &error, phone);
    ASSERT_NE(browser_, nullptr) << error;
    // The header with the receiver's figures and a page of its own.
    ASSERT_TRUE(browser_->WaitFor(
        "return String(document.getElementById('badge').textContent === 'locked' && "
        "document.getElementById('tfom').textContent !== '-' && "
        "document.getElementById('page').textContent.length > 0);",
        60s));
  }
  std::string Of(const std::string& expression) { return Value(*browser_, expression); }
  double Number(const std::string& expression) { return std::stod(Of(expression)); }
  // Nothing on the page reaches past the screen's right edge.
  void ExpectNoSidewaysScrolling() {
    EXPECT_LE(Number("document.documentElement.scrollWidth"), Number("window.innerWidth"));
    EXPECT_EQ(Of("[...document.querySelectorAll('body *')].filter((e) => {"
                 " const r = e.getBoundingClientRect(); return r.width > 0 &&"
                 " r.right > window.innerWidth + 0.5 && !e.closest('.page-frame, .table-frame'); })"
                 ".map((e) => e.id || e.tagName).join(',')"),
              "");
  }

  e2e::TempDirectory directory_;
  std::unique_ptr<e2e::ReceiverProcess> receiver_;
  int port_ = 0;
  std::unique_ptr<Velkd> velkd_;
  std::unique_ptr<WebDriver> browser_;
};

TEST_F(PhoneLayout, APhoneHasACompactHeaderAndThePageFitsItsWidth) {
  Open(390, 844, true);
  ASSERT_EQ(Of("window.innerWidth"), "390");
  // The header: well under a fifth of the screen, with every figure still in it.
  const double header = Number("document.getElementById('header').getBoundingClientRect().height");
  EXPECT_LT(header / Number("window.innerHeight"), 0.14) << header << " px";
  EXPECT_EQ(Of("getComputedStyle(document.getElementById('tfom')).display"), "block");
  ExpectNoSidewaysScrolling();
  // The status page drawn smaller to fit: all of it within the screen, its frame not scrolling.
  const std::string page = "document.getElementById('page')";
  const std::string frame = page + ".parentNode";
  EXPECT_LE(Number(page + ".getBoundingClientRect().right"), Number("window.innerWidth"));
  EXPECT_LE(Number(frame + ".scrollWidth"), Number(frame + ".clientWidth"));
  EXPECT_LT(Number("parseFloat(getComputedStyle(" + page + ").fontSize)"), 13);
  EXPECT_GT(Number("parseFloat(getComputedStyle(" + page + ").fontSize)"), 5);
  // Its own size at a touch: it scrolls within its frame, the page around it does not.
  EXPECT_EQ(Of("document.getElementById('page-size').hidden"), "false");
  EXPECT_EQ(Of("document.getElementById('page-size').textContent"), "actual size");
  ASSERT_TRUE(browser_->Run("document.getElementById('page-size').click(); return '';"));
  EXPECT_EQ(Of("getComputedStyle(" + page + ").fontSize"), "13px");
  EXPECT_GT(Number(frame + ".scrollWidth"), Number(frame + ".clientWidth"));
  EXPECT_EQ(Of("document.getElementById('page-size').textContent"), "fit to the screen");
  ExpectNoSidewaysScrolling();
  ASSERT_TRUE(browser_->Run("document.getElementById('page-size').click(); return '';"));
  EXPECT_LT(Number("parseFloat(getComputedStyle(" + page + ").fontSize)"), 13);
  EXPECT_EQ(browser_->ConsoleLog().find("SEVERE"), std::string::npos);
}

TEST_F(PhoneLayout, AWideScreenShowsTheStatusPageAtItsOwnSize) {
  Open(1280, 1000, false);
  EXPECT_EQ(Of("getComputedStyle(document.getElementById('page')).fontSize"), "13px");
  EXPECT_EQ(Of("document.getElementById('page-size').hidden"), "true");
  ExpectNoSidewaysScrolling();
}

}  // namespace
}  // namespace velk::browser
