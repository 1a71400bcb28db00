// A real Prometheus (Debian's /usr/bin/prometheus) for the tests: started on a free loopback
// port with a configuration of the test's own and a storage directory of its own, both in a
// temporary directory; asked through its HTTP API; stopped with SIGTERM (then SIGKILL if it
// does not end) when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/temp_directory.h"

namespace velk::fleet {

inline constexpr const char* kPrometheus = "/usr/bin/prometheus";
inline constexpr const char* kPromtool = "/usr/bin/promtool";

// One series of a query's answer: its labels and its value as Prometheus wrote it ("1", "NaN").
struct QueryResult {
  std::map<std::string, std::string> labels;
  std::string value;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
int FreeLoopbackPort();

class PrometheusServer {
 public:
  // `config` is the whole prometheus.yml; `files` are written beside it (rule files). Waits
  // until /-/ready answers; null, with the reason in *error, when it does not within `ready`.
  static std::unique_ptr<PrometheusServer> Start(
      const std::string& config, const std::map<std::string, std::string>& files,
      std::string* error, std::chrono::seconds ready = std::chrono::seconds(30));
  ~PrometheusServer();
  PrometheusServer(const PrometheusServer&) = delete;
  PrometheusServer& operator=(const PrometheusServer&) = delete;

  int port() const { return port_; }
  // The body of GET `path_and_query` (e.g. "/api/v1/targets"), "" when it failed.
  std::string Get(const std::string& path_and_query) const;
  // An instant query's vector result.
  std::vector<QueryResult> Query(const std::string& promql) const;
  // What Prometheus wrote on its standard error so far (for a failing test's message).
  std::string Log() const;

 private:
  PrometheusServer(harness::TempDirectory directory, pid_t pid, int port);

  harness::TempDirectory directory_;
  pid_t pid_;
  int port_;
};

// Retries `condition` every 200 ms until it holds or `limit` has passed: for what a scraping
// Prometheus makes true in its own time. Returns whether it held.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(30));

// Runs `promtool check metrics` on `exposition`; its exit status 0 and its output in *output.
bool PromtoolChecksMetrics(const std::string& exposition, std::string* output);

// Runs a program with arguments to its end; its exit status, standard output and error in *output.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output);

}  // namespace velk::fleet
