// The header while the line is lost, in headless Chromium: velkd follows the built simulator
// until the header shows its figures, then the simulator goes away. The figures stay as the
// last reply left them, greyed, with the time of that reply (the one /metrics gives), until a
// receiver answers again.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "tests/dashboard/dashboard_run.h"
#include "tests/e2e/e2e_support.h"

namespace velk::browser {
namespace {

using namespace std::chrono_literals;

class StaleHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FillHistory(directory_, std::time(nullptr) - 60, {"--days", "0.05"}));
    port_ = FreeLoopbackPort();
    velkd_ = std::make_unique<Velkd>(directory_, port_);
    ASSERT_TRUE(velkd_->running());
    std::string error;
    browser_ = OpenDrawn("http://127.0.0.1:" + std::to_string(port_) + "/", 1280, 900, &error);
    ASSERT_NE(browser_, nullptr) << error;
  }
  std::string Text(const std::string& id) {
    return Value(*browser_, "document.getElementById('" + id + "').textContent");
  }
  bool WaitForBadge(const std::string& badge) {
    return browser_->WaitFor(
        "return String(document.getElementById('badge').textContent === '" + badge + "');", 60s);
  }
  std::string Colour(const std::string& id) {
    return Value(*browser_, "getComputedStyle(document.getElementById('" + id + "')).color");
  }

  e2e::TempDirectory directory_;
  int port_ = 0;
  std::unique_ptr<Velkd> velkd_;
  std::unique_ptr<WebDriver> browser_;
};

TEST_F(StaleHeader, TheLastRepliesFiguresAreGreyedAsOfTheirTimeUntilTheReceiverAnswers) {
  auto receiver = std::make_unique<e2e::ReceiverProcess>(directory_, std::vector<std::string>{});
  ASSERT_TRUE(WaitForBadge("locked")) << Text("badge");
  ASSERT_TRUE(
      browser_->WaitFor("return String(document.getElementById('tfom').textContent "
                        "!== '-');"));
  EXPECT_EQ(Value(*browser_, "document.getElementById('figures').classList.contains('stale')"),
            "false");
  EXPECT_EQ(Value(*browser_, "document.getElementById('as-of').hidden"), "true");
  const std::string live_colour = Colour("tfom");

  receiver.reset();  // the line goes with it
  ASSERT_TRUE(WaitForBadge("line lost")) << Text("badge");
  const std::string tfom = Text("tfom");
  EXPECT_NE(tfom, "-") << "the last figures are still shown";
  EXPECT_EQ(Value(*browser_, "document.getElementById('figures').classList.contains('stale')"),
            "true");
  // Greyed, each of the receiver's figures; the time of the last reply stays as it is.
  for (const char* id : {"outputs", "tfom", "ffom", "satellites", "holdover", "budget"}) {
    EXPECT_NE(Colour(id), live_colour) << id;
  }
  EXPECT_EQ(Colour("last-reply"), live_colour);

  // "as of HH:MM:SS UTC": the last reply's time, which /metrics gives too.
  EXPECT_EQ(Value(*browser_, "document.getElementById('as-of').hidden"), "false");
  const std::string as_of = Text("as-of");
  ASSERT_TRUE(
      browser_->Run("window.metricsText = null; fetch('/metrics').then((r) => r.text())"
                    ".then((t) => { window.metricsText = t; }); return '';"));
  ASSERT_TRUE(browser_->WaitFor("return String(window.metricsText !== null);"));
  const std::string metric = Value(
      *browser_,
      "(/^gpsdo_last_reply_timestamp_seconds(\\{[^}]*\\})? (\\S+)$/m.exec(window.metricsText) "
      "|| [])[2]");
  ASSERT_NE(metric, "undefined") << Value(*browser_, "window.metricsText.slice(0, 2000)");
  const std::time_t reply = static_cast<std::time_t>(std::floor(std::stod(metric)));
  const std::string reply_text = UtcText(reply);  // YYYY-MM-DDTHH:MM:SS
  EXPECT_EQ(as_of, "as of " + reply_text.substr(11) + " UTC");
  EXPECT_EQ(Text("last-reply"), reply_text.substr(0, 10) + " " + reply_text.substr(11) + " UTC");

  // A receiver on the line again: the figures are its own, no longer greyed.
  receiver = std::make_unique<e2e::ReceiverProcess>(directory_, std::vector<std::string>{});
  ASSERT_TRUE(WaitForBadge("locked")) << Text("badge");
  EXPECT_TRUE(
      browser_->WaitFor("return String(document.getElementById('as-of').hidden && "
                        "!document.getElementById('figures').classList"
                        ".contains('stale'));"));
  EXPECT_EQ(Colour("tfom"), live_colour);
  EXPECT_EQ(browser_->ConsoleLog().find("SEVERE"), std::string::npos);
}

}  // namespace
}  // namespace velk::browser
