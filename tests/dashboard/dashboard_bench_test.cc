// make bench: the dashboard's figures, skipped unless VELK_BENCH_OUT names a file for them.
// velkd serving 30 days of simulated history at its default poll interval (10 s, a page a
// minute): the time from navigation to the page fully drawn in headless Chromium for the 24 h
// and the 30 d range (the median of five loads each, and the month's first load, which computes
// the four deviations), the bytes of the first load, the API's answer time for a 30-day range
// of samples (the median of nine) and for the month's deviations computed (the median of
// five); and velkd's memory
// while 12 clients ask the API for random ranges of the month as fast as it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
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

// 30 days of history at velkd's default intervals, made once for the benches here; its end.
struct Month {
  TempDirectory directory;
  std::time_t end = std::time(nullptr);
  bool filled = false;
};

Month& FilledMonth() {
  static Month* month = [] {
    auto* m = new Month;
    std::tm parts{};
    gmtime_r(&m->end, &parts);
    char end_text[32];
    std::strftime(end_text, sizeof end_text, "%Y-%m-%dT%H:%M:%S", &parts);
    m->filled =
        Start({Binary("velk-fill-history"), "--data", m->directory.Path(), "--name", "lab", "--end",
               end_text, "--days", "30", "--holdover-at", "30", "--holdover-hours", "2"},
              true) == 0;
    return m;
  }();
  return *month;
}

// velkd on the month's store, with no receiver on the line: the history alone. Its pid, once
// its listener answers on `port`; -1 when it did not.
pid_t StartVelkd(const Month& month, int port) {
  const pid_t velkd = Start(
      {Binary("velkd"), "--device", month.directory.PathOf("COM1"), "--data",
       month.directory.Path(), "--name", "lab", "--listen", "127.0.0.1:" + std::to_string(port)},
      false);
  if (velkd <= 0) return -1;
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 200; ++i) {
    if (client.Get("/healthz")) return velkd;
    std::this_thread::sleep_for(50ms);
  }
  kill(velkd, SIGTERM);
  waitpid(velkd, nullptr, 0);
  return -1;
}

// VmRSS of `pid` in KiB (0 once it is gone).
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(DashboardBench, PageDrawnApiAnswerAndBytes) {
  const char* out = std::getenv("VELK_BENCH_OUT");
  if (out == nullptr) GTEST_SKIP() << "VELK_BENCH_OUT not set";
  const Month& month = FilledMonth();
  ASSERT_TRUE(month.filled);
  const std::time_t end = month.end;
  const int port = browser::FreeLoopbackPort();
  const pid_t velkd = StartVelkd(month, port);
  ASSERT_GT(velkd, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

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

  // The four deviations over the month as /api/adev computes them (each range its own, so that
  // none is the answer velkd keeps): the store's read, the phase grid, the analysis, the JSON.
  std::vector<double> adev_ms;
  for (int i = 0; i < 5; ++i) {
    const std::int64_t adev_to = to_ms - (i + 1) * 600'000 - 7;
    const std::string adev = "/api/adev?from=" + std::to_string(adev_to - 30LL * 86'400'000) +
                             "&to=" + std::to_string(adev_to);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = client.Get(adev.c_str());
    adev_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    ASSERT_TRUE(answer && answer->status == 200);
  }

  std::string error;
  auto browser = browser::WebDriver::Start(1280, 3000, &error);
  ASSERT_TRUE(browser) << error;
  // The first load of the month's range: its stability is computed for it (velkd keeps the
  // answer for the loads after it).
  browser->Open("http://127.0.0.1:" + std::to_string(port) + "/#hours=720");
  EXPECT_TRUE(browser->WaitFor("return String(document.body.dataset.drawn === '1');", 60s));
  const double first_month_ms =
      std::stod(browser->Run("return String(velkDashboard.drawnAt);").value());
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
      "dashboard: the same, first load (the deviations computed) %7.1f ms (target < 1000)\n"
      "dashboard: /api/adev for 30 days at 10 s, computed       %8.1f ms\n"
      "dashboard: /api/samples for 30 days, 1000 points         %8.1f ms (target < 50), "
      "%zu bytes\n"
      "dashboard: bytes of the first load (30 d range)          %8s\n",
      day_ms, month_ms, first_month_ms, Median(adev_ms), Median(api_ms), api_bytes, bytes.c_str());
  std::ofstream(out) << table;
  std::fputs(table, stdout);
}

// Twelve clients ask for random ranges of the month (samples at 100, 1000 or 5000 points,
// events, stability, the sky over 1 to 48 hours), each the next as soon as it has its answer,
// for a minute; velkd's resident memory is sampled five times a second, and a scraper asks
// /metrics every 100 ms beside them. The promises: under 40 MiB at the peak, and every scrape
// answered with a p99 under 10 ms.
TEST(DashboardBench, MemoryAndScrapesUnderApiLoad) {
  const char* out = std::getenv("VELK_BENCH_OUT");
  if (out == nullptr) GTEST_SKIP() << "VELK_BENCH_OUT not set";
  const Month& month = FilledMonth();
  ASSERT_TRUE(month.filled);
  const int port = browser::FreeLoopbackPort();
  const pid_t velkd = StartVelkd(month, port);
  ASSERT_GT(velkd, 0);
  std::this_thread::sleep_for(1s);
  const long baseline = ResidentKib(velkd);
  const std::int64_t to_ms = static_cast<std::int64_t>(month.end) * 1000;
  constexpr std::int64_t kMonthMs = 30LL * 86'400'000;
  const auto stop = std::chrono::steady_clock::now() + 60s;
  std::atomic<int> answered = 0;
  std::atomic<int> failed = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 12; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937_64 random(static_cast<std::uint64_t>(c) + 1);
      std::uniform_int_distribution<std::int64_t> when(0, kMonthMs);
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      while (std::chrono::steady_clock::now() < stop) {
        const std::int64_t a = to_ms - when(random);
        const std::int64_t b = to_ms - when(random);
        const std::string range =
            "from=" + std::to_string(std::min(a, b)) + "&to=" + std::to_string(std::max(a, b));
        std::string path;
        switch (random() % 4) {
          case 0:
            path =
                "/api/samples?points=" + std::to_string(std::array{100, 1000, 5000}[random() % 3]) +
                "&" + range;
            break;
          case 1:
            path = "/api/events?" + range;
            break;
          case 2:
            path = "/api/adev?" + range;
            break;
          default:
            path = "/api/sky?hours=" + std::to_string(1 + random() % 48);
        }
        const auto answer = client.Get(path.c_str());
        // 400 is an answer too: a range too long for a stability curve.
        ++(answer && (answer->status == 200 || answer->status == 400) ? answered : failed);
      }
    });
  }
  std::vector<double> scrape_ms;
  int scrapes_failed = 0;
  std::thread scraper([&] {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(20, 0);
    while (std::chrono::steady_clock::now() < stop) {
      const auto started = std::chrono::steady_clock::now();
      const auto answer = client.Get("/metrics");
      scrape_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count());
      scrapes_failed += !(answer && answer->status == 200);
      std::this_thread::sleep_for(100ms);
    }
  });
  long peak = baseline;
  while (std::chrono::steady_clock::now() < stop) {
    peak = std::max(peak, ResidentKib(velkd));
    std::this_thread::sleep_for(200ms);
  }
  for (std::thread& t : clients) t.join();
  scraper.join();
  std::sort(scrape_ms.begin(), scrape_ms.end());
  const double p99 = scrape_ms.empty() ? 0 : scrape_ms[scrape_ms.size() * 99 / 100];
  const double worst = scrape_ms.empty() ? 0 : scrape_ms.back();
  peak = std::max(peak, ResidentKib(velkd));
  kill(velkd, SIGTERM);
  waitpid(velkd, nullptr, 0);
  const double peak_mib = static_cast<double>(peak) / 1024;
  char table[768];
  std::snprintf(table, sizeof table,
                "dashboard: velkd's peak RSS, 12 API clients for 60 s     %8.1f MiB (target < 40, "
                "%s), from %.1f MiB, %d answers, %d failed\n"
                "dashboard: /metrics beside them, p99 of %zu scrapes      %8.2f ms (target < 10, "
                "%s), worst %.2f ms, %d failed\n",
                peak_mib, peak_mib < 40 ? "met" : "NOT met", static_cast<double>(baseline) / 1024,
                answered.load(), failed.load(), scrape_ms.size(), p99,
                p99 < 10 && scrapes_failed == 0 ? "met" : "NOT met", worst, scrapes_failed);
  std::ofstream(out, std::ios::app) << table;
  std::fputs(table, stdout);
  EXPECT_LT(peak_mib, 40.0);
  EXPECT_EQ(failed, 0);
  EXPECT_LT(p99, 10.0);
  EXPECT_EQ(scrapes_failed, 0);
}

}  // namespace
}  // namespace velk::e2e
