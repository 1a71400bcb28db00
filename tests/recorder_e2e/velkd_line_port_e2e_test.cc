// velkd lending its line over TCP, end to end: the built receiver simulator on a
// pseudo-terminal, the built velkd recording it with --line-port on loopback, and a client of
// the test's own talking as a peer monitor talks to a serial server (LF-terminated commands, the
// echo off first, a time code every other command, the page). Its replies come whole, velkd
// records its pages, a write is held back, a second client is refused, the metrics and the
// dashboard's snapshot say who holds the line, and velkd polls again once it has gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/harness/exec_child.h"
#include "tests/harness/loopback_port.h"
#include "tests/recorder_e2e/velkd_database.h"

namespace velk::e2e {
namespace {

using namespace std::chrono_literals;

// A TCP connection to 127.0.0.1:port; -1 until velkd listens there.
int ConnectTo(int port) {
  const auto end = std::chrono::steady_clock::now() + kGenerousLimit;
  while (std::chrono::steady_clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// Reads from `fd` until `done` says what came is whole, or the connection ends.
template <typename Done>
std::string ReadUntil(int fd, Done done) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + kGenerousLimit;
  while (!done(got) && std::chrono::steady_clock::now() < end) {
    pollfd p{.fd = fd, .events = POLLIN};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// One command and its reply, up to and with the prompt.
std::string Ask(int fd, const std::string& command) {
  EXPECT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
  return ReadUntil(fd, [](const std::string& got) {
    return got.ends_with("scpi > ") || std::regex_search(got, std::regex("E-[0-9]+> $"));
  });
}

std::string HttpGet(int port, const std::string& path) {
  const int fd = ConnectTo(port);
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    answer = ReadUntil(fd, [](const std::string&) { return false; });
  }
  close(fd);
  return answer;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <typename Ready>
bool WaitUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kGenerousLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

TEST(LinePort, APeerMonitorTalksThroughVelkdAsThroughASerialServerWhileItRecords) {
  TempDirectory folder;
  ReceiverProcess receiver(folder, {"--speed", "115200"});
  const int web_port = harness::FreeLoopbackPort();
  const int line_port = harness::FreeLoopbackPort();
  const std::string errors = folder.PathOf("velkd.err");
  const pid_t velkd = harness::StartLogged(
      {std::string(VELK_BINARY_DIR) + "/velkd", "--device", folder.PathOf("COM1"), "--data",
       folder.Path(), "--name", "lab", "--speed", "115200", "--interval", "1", "--page-interval",
       "600", "--listen", "127.0.0.1:" + std::to_string(web_port), "--line-port",
       "127.0.0.1:" + std::to_string(line_port)},
      errors);
  ASSERT_GT(velkd, 0);
  const std::string database = folder.PathOf("lab.sqlite");
  auto count = [&](const std::string& table, const std::string& where) {
    const std::string n = Query(database, "SELECT count(*) FROM " + table + " WHERE " + where);
    return n.empty() ? 0 : std::stoi(n);
  };
  ASSERT_TRUE(WaitUntil([&] { return count("pages", "1") >= 1; })) << ReadWholeFile(errors);

  const int client = ConnectTo(line_port);
  ASSERT_GE(client, 0);
  const std::int64_t came_ms = NowMs();
  // The echo off (its own command still echoed), then the peer monitor's round.
  EXPECT_EQ(Ask(client, ":SYST:COMM:SER1:FDUP 0\n"), ":SYST:COMM:SER1:FDUP 0\r\nscpi > ");
  const std::regex time_code(R"(T1#H[0-9A-F]{8}[0-9A-F]*\r\nscpi > )");
  const std::regex number(R"([+-][0-9.]+(E[+-][0-9]+)?\r\nscpi > )");
  for (int round = 0; round < 4; ++round) {
    const std::string code = Ask(client, ":PTIM:TCOD?\n");
    EXPECT_TRUE(std::regex_match(code, time_code)) << code;
    const std::string tfom = Ask(client, ":SYNC:TFOM?\n");
    EXPECT_TRUE(std::regex_match(tfom, number)) << tfom;
  }
  const std::string page = Ask(client, ":SYST:STAT?\n");
  EXPECT_NE(page.find("Receiver Status"), std::string::npos) << page;
  EXPECT_NE(page.find("HEALTH MONITOR"), std::string::npos) << page;
  // A write is held back, and its error read back.
  EXPECT_EQ(Ask(client, ":GPS:INIT\n"), "E-203> ");
  EXPECT_EQ(Ask(client, ":SYST:ERR?\n"),
            "-203,\"Command protected; velkd held it back: the line port is read-only\"\r\n"
            "scpi > ");

  // A second client is told the line is held, and let go.
  const int second = ConnectTo(line_port);
  EXPECT_EQ(ReadUntil(second, [](const std::string&) { return false; }),
            "velkd: the receiver's line is held by another TCP client; try again later\r\n");
  close(second);

  // Who holds the line, as the metrics and the dashboard say it.
  EXPECT_NE(HttpGet(web_port, "/metrics").find("gpsdo_line_holder{holder=\"tcp\"} 1"),
            std::string::npos);
  const std::string snapshot = HttpGet(web_port, "/api/snapshot");
  EXPECT_NE(snapshot.find("\"line_holder\":\"tcp\",\"line_holder_from\":\"127.0.0.1:"),
            std::string::npos)
      << snapshot;
  // The client's page is recorded; velkd's own numbers paused meanwhile.
  ASSERT_TRUE(
      WaitUntil([&] { return count("pages", "time_ms > " + std::to_string(came_ms)) >= 1; }));
  EXPECT_EQ(
      count("samples", "efc_percent IS NOT NULL AND time_ms > " + std::to_string(came_ms + 1500)),
      0);

  close(client);
  const std::int64_t left_ms = NowMs();
  ASSERT_TRUE(WaitUntil([&] {
    return count("samples", "efc_percent IS NOT NULL AND time_ms > " + std::to_string(left_ms)) >=
           2;
  })) << ReadWholeFile(errors);
  EXPECT_TRUE(WaitUntil([&] {
    return HttpGet(web_port, "/metrics").find("gpsdo_line_holder{holder=\"velkd\"} 1") !=
           std::string::npos;
  }));
  kill(velkd, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(velkd, &status, 0), velkd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = ReadWholeFile(errors);
  for (const char* said :
       {"lab: the line is lent to a TCP client from 127.0.0.1:", "lab: TCP client from 127.0.0.1:",
        "held back a command that is not a query: \":GPS:INIT\"",
        "refused the line, held by a TCP client from 127.0.0.1:", "has gone",
        "lab: the line is velkd's again"}) {
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  }
}

}  // namespace
}  // namespace velk::e2e
