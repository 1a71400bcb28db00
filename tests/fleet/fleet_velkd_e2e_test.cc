// A fleet end to end: three velkd, each recording its own receiver simulator, scraped by a real
// Prometheus that evaluates the example alert rules (their waiting times shortened to seconds).
// One receiver loses its antenna: Prometheus finds all three up, two locked and that one in
// holdover, and the alerts fire for it and only for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/fleet/prometheus_server.h"
#include "tests/fleet/velkd_process.h"
#include "tests/harness/exec_child.h"

#include <httplib.h>

namespace velk::fleet {
namespace {

struct Receiver {
  const char* name;
  std::vector<std::string> simulator;
};

TEST(FleetOfVelkd, OneLosesItsAntennaAndOnlyItsAlertsFire) {
  const std::array<Receiver, 3> receivers = {{
      {"lab", {"--seed", "1"}},
      {"roof", {"--seed", "2", "--antenna-off", "3"}},
      {"bench", {"--seed", "3"}},
  }};
  std::vector<harness::TempDirectory> folders(receivers.size());
  std::vector<std::unique_ptr<e2e::ReceiverProcess>> simulators;
  std::vector<std::unique_ptr<VelkdProcess>> recorders;
  std::string targets;
  std::vector<int> ports;
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    const int port = FreeLoopbackPort();
    ports.push_back(port);
    simulators.push_back(
        std::make_unique<e2e::ReceiverProcess>(folders[i], receivers[i].simulator));
    recorders.push_back(std::make_unique<VelkdProcess>(std::string(VELK_BINARY_DIR) + "/velkd",
                                                       folders[i], receivers[i].name, port));
    targets += "      - targets: ['127.0.0.1:" + std::to_string(port) +
               "']\n"
               "        labels: {receiver: " +
               receivers[i].name + "}\n";
  }
  // The example rules as they are, only waiting seconds where they wait minutes.
  const std::string alerts =
      std::regex_replace(e2e::ReadWholeFile(VELK_SOURCE_DIR "/examples/prometheus/alerts.yml"),
                         std::regex("for: [0-9]+m"), "for: 3s");
  ASSERT_NE(alerts.find("for: 3s"), std::string::npos);
  const std::string config =
      "global:\n"
      "  scrape_interval: 1s\n"
      "  scrape_timeout: 1s\n"
      "  evaluation_interval: 1s\n"
      "rule_files:\n"
      "  - alerts.yml\n"
      "scrape_configs:\n"
      "  - job_name: gpsdo\n"
      "    static_configs:\n" +
      targets;
  std::string error;
  const auto prometheus = PrometheusServer::Start(config, {{"alerts.yml", alerts}}, &error);
  ASSERT_TRUE(prometheus) << error;
  const auto logs = [&] {
    std::string all;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      all += std::string(receivers[i].name) + ":\n" +
             e2e::ReadWholeFile(folders[i].PathOf("velkd.err"));
    }
    return all + prometheus->Get("/api/v1/targets");
  };

  ASSERT_TRUE(Eventually([&] { return prometheus->Query("gpsdo_up == 1").size() == 3; },
                         std::chrono::seconds(60)))
      << logs();
  ASSERT_TRUE(Eventually(
      [&] {
        return prometheus->Query("gpsdo_sync_state{receiver=\"roof\",state=\"holdover\"} == 1")
                   .size() == 1;
      },
      std::chrono::seconds(60)))
      << logs();
  for (const char* locked : {"lab", "bench"}) {
    EXPECT_EQ(prometheus
                  ->Query(std::string("gpsdo_sync_state{state=\"locked\",receiver=\"") + locked +
                          "\"} == 1")
                  .size(),
              1u)
        << locked;
  }
  EXPECT_EQ(prometheus->Query("gpsdo_holdover == 1").size(), 1u);
  // Each velkd names its receiver in gpsdo_info as --name gave it, from its first scrape.
  const auto info = prometheus->Query("gpsdo_info");
  EXPECT_EQ(info.size(), 3u);
  for (const QueryResult& one : info) {
    EXPECT_EQ(one.labels.at("name"), one.labels.at("receiver"));
  }
  // velkd's own counters, every kind from the start; the holdover counted as its events.
  EXPECT_EQ(prometheus->Query("gpsdo_poll_errors_total{kind=\"timeout\"}").size(), 3u);
  EXPECT_EQ(prometheus->Query("gpsdo_line_reconnects_total == 0").size(), 3u);
  EXPECT_EQ(prometheus->Query("gpsdo_events_total{kind=\"sync-state\"} > 0").size(), 1u);
  // The locked receivers' satellites from their pages, one series per PRN.
  ASSERT_TRUE(Eventually(
      [&] {
        return !prometheus->Query("gpsdo_satellite_signal{receiver=\"lab\"}").empty() &&
               !prometheus->Query("gpsdo_satellite_signal{receiver=\"bench\"}").empty();
      },
      std::chrono::seconds(30)))
      << logs();

  ASSERT_TRUE(Eventually(
      [&] {
        return !prometheus->Query("ALERTS{alertname=\"GpsdoHoldover\",alertstate=\"firing\"}")
                    .empty();
      },
      std::chrono::seconds(60)))
      << prometheus->Get("/api/v1/alerts");
  const auto firing = prometheus->Query("ALERTS{alertstate=\"firing\"}");
  for (const QueryResult& alert : firing) {
    EXPECT_EQ(alert.labels.at("receiver"), "roof") << alert.labels.at("alertname");
  }
  const auto holdover = prometheus->Query("ALERTS{alertname=\"GpsdoHoldover\"}");
  ASSERT_EQ(holdover.size(), 1u);
  EXPECT_EQ(holdover[0].labels.at("receiver"), "roof");
  EXPECT_TRUE(prometheus->Query("ALERTS{receiver=~\"lab|bench\"}").empty())
      << prometheus->Get("/api/v1/alerts");

  // velkd's own scrape, in the text format, passes promtool's checks for each receiver.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    httplib::Client client("127.0.0.1", ports[i]);
    auto scrape = client.Get("/metrics", {{"Accept", "text/plain"}});
    ASSERT_TRUE(scrape && scrape->status == 200) << receivers[i].name;
    EXPECT_NE(scrape->body.find("gpsdo_sync_state{state=\""), std::string::npos) << scrape->body;
    std::string output;
    EXPECT_TRUE(PromtoolChecksMetrics(scrape->body, &output)) << receivers[i].name << ":\n"
                                                              << output << scrape->body;
  }
}

// The figures only a page gives are in every scrape, not only in those right after a page: over
// ten seconds of scrapes (a poll a second, a page every two) Prometheus holds as many points of
// the predicted uncertainty as of gpsdo_up, and the page's time says how old they are.
TEST(FleetOfVelkd, ThePageBorneFiguresAreInEveryScrape) {
  harness::TempDirectory folder;
  const int port = FreeLoopbackPort();
  e2e::ReceiverProcess simulator(folder, {});
  VelkdProcess velkd(std::string(VELK_BINARY_DIR) + "/velkd", folder, "lab", port);
  const std::string config =
      "global:\n"
      "  scrape_interval: 1s\n"
      "  scrape_timeout: 1s\n"
      "scrape_configs:\n"
      "  - job_name: gpsdo\n"
      "    static_configs:\n"
      "      - targets: ['127.0.0.1:" +
      std::to_string(port) + "']\n";
  std::string error;
  const auto prometheus = PrometheusServer::Start(config, {}, &error);
  ASSERT_TRUE(prometheus) << error;
  const auto logs = [&] {
    return e2e::ReadWholeFile(folder.PathOf("velkd.err")) + prometheus->Get("/api/v1/targets");
  };
  // Twelve seconds since the first page's figures came, scraped every second.
  ASSERT_TRUE(Eventually(
      [&] {
        return !prometheus
                    ->Query(
                        "count_over_time(gpsdo_up[30s]) >= 12 and "
                        "count_over_time(gpsdo_holdover_uncertainty_predicted_seconds[30s]) "
                        "and min_over_time(gpsdo_up[12s]) == 1 and "
                        "count_over_time(gpsdo_satellites_visible[12s]) >= 11")
                    .empty();
      },
      std::chrono::seconds(90)))
      << logs();
  const std::string window = "[10s]";
  for (const char* figure : {"gpsdo_holdover_uncertainty_predicted_seconds",
                             "gpsdo_satellites_visible", "gpsdo_date_corrected"}) {
    const auto missing =
        prometheus->Query("count_over_time(gpsdo_up" + window + ") - on(instance, job) " +
                          "count_over_time(" + figure + window + ")");
    ASSERT_EQ(missing.size(), 1u) << figure << "\n" << logs();
    EXPECT_EQ(missing[0].value, "0") << figure;
  }
  const auto age = prometheus->Query("time() - gpsdo_last_page_timestamp_seconds");
  ASSERT_EQ(age.size(), 1u) << logs();
  EXPECT_LT(std::stod(age[0].value), 5) << age[0].value;
}

double LastReply(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  auto scrape = client.Get("/metrics", {{"Accept", "text/plain"}});
  if (!scrape || scrape->status != 200) return 0;
  static const std::regex line("\ngpsdo_last_reply_timestamp_seconds ([0-9.e+]+)\n");
  std::smatch m;
  return std::regex_search(scrape->body, m, line) ? std::stod(m[1]) : 0;
}

// Clients that misbehave on velkd's listener (hundreds of idle connections, half requests,
// garbage) do not hold up recording: the receiver's replies keep coming in meanwhile, and a
// well-behaved scraper is served.
TEST(FleetOfVelkd, HostileClientsDoNotHoldUpRecording) {
  harness::TempDirectory folder;
  const int port = FreeLoopbackPort();
  e2e::ReceiverProcess simulator(folder, {});
  VelkdProcess velkd(std::string(VELK_BINARY_DIR) + "/velkd", folder, "lab", port);
  double before = 0;
  ASSERT_TRUE(Eventually([&] { return (before = LastReply(port)) > 0; }, std::chrono::seconds(60)))
      << e2e::ReadWholeFile(folder.PathOf("velkd.err"));

  std::vector<harness::UniqueFd> hostile;
  const auto connect = [port] {
    harness::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd.Reset();
    return fd;
  };
  for (int i = 0; i < 300; ++i) {
    harness::UniqueFd fd = connect();
    if (!fd.Valid()) continue;  // the backlog may refuse some: that is the point
    const char* what = i % 3 == 0   ? ""
                       : i % 3 == 1 ? "GET /metrics HTTP/1.1\r\nX-Half"
                                    : "\x16\x03\x01garbage";
    ::send(fd.Get(), what, std::strlen(what), MSG_NOSIGNAL);
    hostile.push_back(std::move(fd));
  }
  // With all of them open, the replies go on being recorded and a scraper is answered.
  ASSERT_TRUE(Eventually([&] { return LastReply(port) >= before + 3; }, std::chrono::seconds(60)))
      << e2e::ReadWholeFile(folder.PathOf("velkd.err"));
  EXPECT_EQ(e2e::ReadWholeFile(folder.PathOf("velkd.err")).find("<3>"), std::string::npos)
      << e2e::ReadWholeFile(folder.PathOf("velkd.err"));
}

}  // namespace
}  // namespace velk::fleet
