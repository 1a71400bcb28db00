#include "tests/fleet/prometheus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "tests/harness/exec_child.h"

namespace velk::fleet {

namespace {

bool Exited(pid_t pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The labels of one result's "metric" object: {"__name__":"gpsdo_up","receiver":"a"}. Label
// values are unescaped for \" and \\ only, which is all the tests' values hold.
std::map<std::string, std::string> ParseLabels(const std::string& object) {
  std::map<std::string, std::string> labels;
  static const std::regex pair(R"re("([A-Za-z_][A-Za-z0-9_]*)":"((?:[^"\\]|\\.)*)")re");
  for (std::sregex_iterator it(object.begin(), object.end(), pair), end; it != end; ++it) {
    std::string value;
    const std::string raw = (*it)[2];
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        ++i;
        value += raw[i] == 'n' ? '\n' : raw[i];
      } else {
        value += raw[i];
      }
    }
    labels[(*it)[1]] = value;
  }
  return labels;
}

}  // namespace

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

std::unique_ptr<PrometheusServer> PrometheusServer::Start(
    const std::string& config, const std::map<std::string, std::string>& files, std::string* error,
    std::chrono::seconds ready) {
  harness::TempDirectory directory;
  directory.WriteFile("prometheus.yml", config);
  for (const auto& [name, content] : files) directory.WriteFile(name, content);
  const int port = FreeLoopbackPort();
  std::vector<std::string> args = {
      kPrometheus,
      "--config.file=" + directory.PathOf("prometheus.yml"),
      "--storage.tsdb.path=" + directory.PathOf("data"),
      "--web.listen-address=127.0.0.1:" + std::to_string(port),
      "--log.level=warn",
  };
  const std::string log = directory.PathOf("prometheus.log");
  const pid_t pid = harness::StartChild([&](int report) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
      harness::FailToParent(report);
    }
    if (chdir(directory.Path().c_str()) != 0) harness::FailToParent(report);
    harness::ResetSignalsForExec();
    std::vector<char*> argv = harness::PointersTo(args);
    execv(argv[0], argv.data());
    harness::FailToParent(report);
  });
  if (pid < 0) {
    if (error) *error = std::string("cannot start ") + kPrometheus + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<PrometheusServer> server(new PrometheusServer(std::move(directory), pid, port));
  const bool up = Eventually(
      [&] {
        httplib::Client client("127.0.0.1", port);
        auto r = client.Get("/-/ready");
        return r && r->status == 200;
      },
      ready);
  if (!up) {
    if (error) *error = "Prometheus did not get ready; its log:\n" + server->Log();
    return nullptr;
  }
  return server;
}

PrometheusServer::PrometheusServer(harness::TempDirectory directory, pid_t pid, int port)
    : directory_(std::move(directory)), pid_(pid), port_(port) {}

PrometheusServer::~PrometheusServer() {
  ::kill(pid_, SIGTERM);
  if (!Exited(pid_, std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    Exited(pid_, std::chrono::seconds(10));
  }
}

std::string PrometheusServer::Get(const std::string& path_and_query) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  auto r = client.Get(path_and_query);
  return r && r->status == 200 ? r->body : std::string();
}

std::vector<QueryResult> PrometheusServer::Query(const std::string& promql) const {
  const std::string body =
      Get("/api/v1/query?query=" + httplib::detail::encode_query_param(promql));
  std::vector<QueryResult> results;
  static const std::regex item(R"re(\{"metric":(\{[^{}]*\}),"value":\[[0-9.e+-]+,"([^"]*)"\]\})re");
  for (std::sregex_iterator it(body.begin(), body.end(), item), end; it != end; ++it) {
    results.push_back({.labels = ParseLabels((*it)[1]), .value = (*it)[2]});
  }
  return results;
}

std::string PrometheusServer::Log() const {
  std::ifstream file(directory_.PathOf("prometheus.log"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

int RunProgram(const std::vector<std::string>& argv_in, const std::string& input,
               std::string* output) {
  harness::TempDirectory directory;
  directory.WriteFile("input", input);
  const std::string in_path = directory.PathOf("input");
  const std::string out_path = directory.PathOf("output");
  std::vector<std::string> args = argv_in;
  const pid_t pid = harness::StartChild([&](int report) {
    const int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
      harness::FailToParent(report);
    }
    harness::ResetSignalsForExec();
    std::vector<char*> argv = harness::PointersTo(args);
    execv(argv[0], argv.data());
    harness::FailToParent(report);
  });
  if (pid < 0) {
    if (output) *output = "cannot start " + args[0] + ": " + std::strerror(errno);
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) {
    std::ifstream file(out_path);
    std::stringstream text;
    text << file.rdbuf();
    *output = text.str();
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PromtoolChecksMetrics(const std::string& exposition, std::string* output) {
  return RunProgram({kPromtool, "check", "metrics"}, exposition, output) == 0;
}

}  // namespace velk::fleet
