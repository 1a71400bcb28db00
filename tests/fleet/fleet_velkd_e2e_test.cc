// A fleet end to end: three velkd, each recording its own receiver simulator, scraped by a real
// Prometheus that evaluates the example alert rules (their waiting times shortened to seconds).
// One receiver loses its antenna: Prometheus finds all three up, two locked and that one in
// holdover, and the alerts fire for it and only for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/fleet/prometheus_server.h"
#include "tests/harness/exec_child.h"

#include <httplib.h>

namespace velk::fleet {
namespace {

// velkd as a child process, its standard error in velkd.err in its folder.
class VelkdProcess {
 public:
  VelkdProcess(const harness::TempDirectory& directory, const std::string& name, int port) {
    std::vector<std::string> arguments = {std::string(VELK_BINARY_DIR) + "/velkd",
                                          "--device",
                                          directory.PathOf("COM1"),
                                          "--data",
                                          directory.Path(),
                                          "--name",
                                          name,
                                          "--interval",
                                          "1",
                                          "--page-interval",
                                          "2",
                                          "--speed",
                                          "115200",
                                          "--listen",
                                          "127.0.0.1:" + std::to_string(port)};
    const std::string errors = directory.PathOf("velkd.err");
    pid_ = harness::StartChild([&](int report) {
      harness::ResetSignalsForExec();
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (null < 0 || log < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(log, 2) < 0) {
        harness::FailToParent(report);
      }
      std::vector<char*> argv = harness::PointersTo(arguments);
      execv(argv[0], argv.data());
      harness::FailToParent(report);
    });
    if (pid_ < 0) throw std::runtime_error("cannot run velkd");
  }
  ~VelkdProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                    std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  VelkdProcess(const VelkdProcess&) = delete;
  VelkdProcess& operator=(const VelkdProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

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
    recorders.push_back(std::make_unique<VelkdProcess>(folders[i], receivers[i].name, port));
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
  EXPECT_EQ(prometheus->Query("gpsdo_info").size(), 3u);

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

}  // namespace
}  // namespace velk::fleet
