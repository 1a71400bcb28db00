// make bench: the dashboard's figures, skipped unless VELK_BENCH_OUT names a file for them.
// velkd serving 30 days of simulated history at its default poll interval (10 s, a page a
// minute): the time from navigation to the page fully drawn in headless Chromium for the 24 h
// and the 30 d range (the median of five loads each), the bytes of the first load, and the
// API's answer time for a 30-day range of samples (the median of nine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/dashboard/webdriver.h"
#include "tests/e2e/e2e_support.h"
#include "tests/harness/exec_child.h"

namespace velk::e2e {
namespace {

using namespace std::chrono_literals;

std::string Binary(const std::string& name) {
  return std::string(VELK_BINARY_DIR) + "/" + name;
}

pid_t Start(std::vector<std::string> arguments, bool wait) {
  const pid_t pid = harness::StartChild([&](int report) {
    harness::ResetSignalsForExec();
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) harness::FailToParent(report);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> argv = harness::PointersTo(arguments);
    execv(argv[0], argv.data());
    harness::FailToParent(report);
  });
  if (wait && pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
  }
  return pid;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(DashboardBench, PageDrawnApiAnswerAndBytes) {
  const char* out = std::getenv("VELK_BENCH_OUT");
  if (out == nullptr) GTEST_SKIP() << "VELK_BENCH_OUT not set";
  TempDirectory directory;
  const std::time_t end = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&end, &parts);
  char end_text[32];
  std::strftime(end_text, sizeof end_text, "%Y-%m-%dT%H:%M:%S", &parts);
  ASSERT_EQ(
      Start({Binary("velk-fill-history"), "--data", directory.Path(), "--name", "lab", "--end",
             end_text, "--days", "30", "--holdover-at", "30", "--holdover-hours", "2"},
            true),
      0);
  const int port = browser::FreeLoopbackPort();
  // No receiver on the line: the history alone.
  const pid_t velkd =
      Start({Binary("velkd"), "--device", directory.PathOf("COM1"), "--data", directory.Path(),
             "--name", "lab", "--listen", "127.0.0.1:" + std::to_string(port)},
            false);
  ASSERT_GT(velkd, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = static_cast<bool>(client.Get("/healthz"));
    if (!up) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(up);

  const std::int64_t to_ms = static_cast<std::int64_t>(end) * 1000;
  const std::string range =
      "/api/samples?points=1000&from=" + std::to_string(to_ms - 30LL * 86'400'000) +
      "&to=" + std::to_string(to_ms);
  std::vector<double> api_ms;
  std::size_t api_bytes = 0;
  for (int i = 0; i < 9; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const auto answer = client.Get(range.c_str());
    api_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    ASSERT_TRUE(answer && answer->status == 200);
    api_bytes = answer->body.size();
  }

  std::string error;
  auto browser = browser::WebDriver::Start(1280, 3000, &error);
  ASSERT_TRUE(browser) << error;
  const auto drawn = [&](const std::string& hash) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
      browser->Open("about:blank");
      browser->Open("http://127.0.0.1:" + std::to_string(port) + "/" + hash);
      EXPECT_TRUE(browser->WaitFor("return String(document.body.dataset.drawn === '1');", 60s));
      times.push_back(std::stod(browser->Run("return String(velkDashboard.drawnAt);").value()));
    }
    // Where the time went, in the last load: each request's start and end.
    std::fputs(browser
                   ->Run("return performance.getEntriesByType('resource').map((e) => "
                         "e.name.replace(/^.*\\//, '').slice(0, 40) + ' ' + "
                         "Math.round(e.startTime) + '-' + Math.round(e.responseEnd)).join('\\n');")
                   .value_or("")
                   .c_str(),
               stderr);
    std::fputs("\n", stderr);
    return Median(times);
  };
  const double day_ms = drawn("#hours=24");
  const double month_ms = drawn("#hours=720");
  // The first load's bytes: the page, its files and the API's answers, as sent.
  const std::string bytes = browser
                                ->Run(
                                    "return String(performance.getEntriesByType('navigation')"
                                    ".concat(performance.getEntriesByType('resource'))"
                                    ".reduce((n, e) => n + e.encodedBodySize, 0));")
                                .value_or("0");
  kill(velkd, SIGTERM);
  waitpid(velkd, nullptr, 0);

  char table[1024];
  std::snprintf(
      table, sizeof table,
      "dashboard: page drawn in headless Chromium, 24 h range   %8.1f ms (target < 300)\n"
      "dashboard: page drawn in headless Chromium, 30 d range   %8.1f ms (target < 1000)\n"
      "dashboard: /api/samples for 30 days, 1000 points         %8.1f ms (target < 50), "
      "%zu bytes\n"
      "dashboard: bytes of the first load (30 d range)          %8s\n",
      day_ms, month_ms, Median(api_ms), api_bytes, bytes.c_str());
  std::ofstream(out) << table;
  std::fputs(table, stdout);
}

}  // namespace
}  // namespace velk::e2e
