// The built velkd against the built receiver simulator on a pseudo-terminal, in real time and
// briefly (an interval of one second): records arrive in the database, the event hook runs with
// the event, a line that goes away and comes back under the same link is found again, SIGTERM
// ends it with status 0 and a consistent database, and a 7O1 receiver is read with --line 7O1
// or found with --line auto.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/harness/damaged_database.h"
#include "tests/harness/exec_child.h"
#include "tests/harness/pseudo_terminal.h"
#include "tests/recorder_e2e/velkd_database.h"

namespace velk::e2e {
namespace {

using namespace std::chrono_literals;

std::string VelkdPath() {
  return std::string(VELK_BINARY_DIR) + "/velkd";
}

// Waits (within the generous limit) until `ready` holds.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit = kGenerousLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

// velkd as a child process, its standard error in a file of the folder.
class VelkdProcess {
 public:
  VelkdProcess(const TempDirectory& directory, std::vector<std::string> extra,
               const std::string& errors_name = "velkd.err") {
    std::vector<std::string> arguments = {VelkdPath(),
                                          "--device",
                                          directory.PathOf("COM1"),
                                          "--data",
                                          directory.Path(),
                                          "--name",
                                          "lab",
                                          "--interval",
                                          "1",
                                          "--page-interval",
                                          "2"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::string errors = directory.PathOf(errors_name);
    pid_ = harness::StartLogged(arguments, errors);
    if (pid_ < 0) throw std::runtime_error("cannot run velkd");
  }
  ~VelkdProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for the end without asking for it; the wait status.
  std::optional<int> Wait() {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return std::nullopt;
    pid_ = -1;
    return status;
  }
  // Sends SIGTERM and waits for the end; the wait status.
  std::optional<int> Terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return std::nullopt;
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

class VelkdRun : public ::testing::Test {
 protected:
  std::string Database() const { return directory_.PathOf("lab.sqlite"); }
  int Count(const std::string& table, const std::string& where = "1") const {
    const std::string n = Query(Database(), "SELECT count(*) FROM " + table + " WHERE " + where);
    return n.empty() ? 0 : std::stoi(n);
  }
  bool WaitForCount(const std::string& table, int at_least, const std::string& where = "1") {
    return WaitUntil([&] { return Count(table, where) >= at_least; });
  }
  void ExpectCleanEnd(VelkdProcess& velkd) {
    const std::optional<int> status = velkd.Terminate();
    ASSERT_TRUE(status) << "velkd did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(Query(Database(), "PRAGMA integrity_check"), "ok");
    // The database file alone holds everything: a copy of it without its -wal is the same.
    const std::string copy = directory_.PathOf("lab.sqlite.copy");
    std::filesystem::copy_file(Database(), copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Query(copy, "SELECT count(*) FROM samples"), std::to_string(Count("samples")));
  }
  std::string Log() const { return ReadWholeFile(directory_.PathOf("velkd.err")); }

  TempDirectory directory_;
};

TEST_F(VelkdRun, RecordsArriveTheHookRunsAndSigtermEndsCleanly) {
  // The hook writes its arguments and two of its variables, one line per run.
  const std::string hook = directory_.PathOf("hook");
  directory_.WriteFile("hook",
                       "#!/bin/sh\n"
                       "printf '%s|' \"$@\" >> \"$0.log\"\n"
                       "printf '%s %s\\n' \"$VELK_EVENT_KIND\" \"$VELK_RECEIVER\" >> \"$0.log\"\n");
  ASSERT_EQ(chmod(hook.c_str(), 0755), 0);
  ReceiverProcess receiver(directory_, {"--antenna-off", "4"});
  VelkdProcess velkd(directory_, {"--speed", "115200", "--on-event", hook});

  ASSERT_TRUE(WaitForCount("samples", 2, "sync_state = 'locked'")) << Log();
  ASSERT_TRUE(WaitForCount("pages", 1)) << Log();
  EXPECT_TRUE(WaitForCount("satellites", 1));
  ASSERT_TRUE(WaitForCount("samples", 1, "sync_state = 'holdover'")) << Log();
  ASSERT_TRUE(WaitUntil([&] {
    return ReadWholeFile(hook + ".log").find("lab|sync-state|locked|holdover|") !=
           std::string::npos;
  })) << ReadWholeFile(hook + ".log")
      << Log();
  EXPECT_NE(ReadWholeFile(hook + ".log").find("sync-state lab\n"), std::string::npos);
  EXPECT_EQ(Count("events", "kind = 'sync-state' AND new_value = 'holdover'"), 1);
  ExpectCleanEnd(velkd);
  // The log lines carry their priorities for journald.
  const std::string log = Log();
  EXPECT_NE(log.find("<4>lab: sync state locked -> holdover"), std::string::npos) << log;
  EXPECT_NE(log.find("<6>lab: stopping"), std::string::npos) << log;
}

TEST_F(VelkdRun, ALineThatGoesAndComesBackUnderTheSameLinkIsFoundAgain) {
  auto receiver = std::make_unique<ReceiverProcess>(
      directory_, std::vector<std::string>{"--hangup-after", "3"});
  VelkdProcess velkd(directory_, {"--speed", "115200"});
  ASSERT_TRUE(WaitForCount("samples", 1)) << Log();
  ASSERT_TRUE(WaitForCount("events", 1, "kind = 'line' AND new_value = 'lost'")) << Log();
  // Away long enough for the backoff to wait 4 s before its next try.
  receiver.reset();
  const auto failed_opens = [this] {
    const std::string log = Log();
    int count = 0;
    for (std::size_t at = log.find("cannot open"); at != std::string::npos;
         at = log.find("cannot open", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return failed_opens() >= 3; })) << Log();
  // The receiver is back: a new pseudo-terminal behind the same COM1 link, as an adapter
  // plugged in again comes back under a new device name behind its by-id link. The link's
  // coming is what opens the line, not the backoff's next try.
  receiver = std::make_unique<ReceiverProcess>(directory_, std::vector<std::string>{});
  ASSERT_TRUE(WaitForCount("events", 1, "kind = 'line' AND new_value = 'up'")) << Log();
  EXPECT_NE(Log().find("has appeared; opening it"), std::string::npos) << Log();
  const std::string back =
      Query(Database(), "SELECT time_ms FROM events WHERE kind = 'line' AND new_value = 'up'");
  ASSERT_TRUE(WaitForCount("samples", 2, "time_ms > " + back)) << Log();
  ExpectCleanEnd(velkd);
}

TEST_F(VelkdRun, ASecondVelkdOnTheSameDatabaseRefusesAndTheFirstRecordsOn) {
  ReceiverProcess receiver(directory_, {});
  VelkdProcess first(directory_, {"--speed", "115200"});
  ASSERT_TRUE(WaitForCount("samples", 1)) << Log();
  // The same --data and --name: refused before it opens anything (the line, the listener).
  VelkdProcess second(directory_, {}, "second.err");
  const std::optional<int> status = second.Wait();
  const std::string refused = ReadWholeFile(directory_.PathOf("second.err"));
  ASSERT_TRUE(status) << "the second velkd did not end: " << refused;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_NE(
      refused.find("<3>lab: " + Database() + " is being recorded by another velkd (its lock " +
                   Database() + ".lock is held by process "),
      std::string::npos)
      << refused;
  EXPECT_NE(refused.find("); not started\n"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("COM1"), std::string::npos) << "it tried the line: " << refused;
  const int before = Count("samples");
  EXPECT_TRUE(WaitForCount("samples", before + 2)) << Log();
  ExpectCleanEnd(first);
}

TEST_F(VelkdRun, AHookThatFloodsItsOutputAndALogNobodyReadsNeverHoldTheRecording) {
  // velkd's standard error is a pipe of one page that the test leaves unread for a while.
  const std::string errors = directory_.PathOf("velkd.err");
  ASSERT_EQ(mkfifo(errors.c_str(), 0600), 0);
  const int reader = open(errors.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  // Each run: a forged priority and a title sequence, then 2 MB of lines of 2000 bytes.
  const std::string hook = directory_.PathOf("hook");
  directory_.WriteFile("hook",
                       "#!/bin/sh\n"
                       "printf '<0>forged \\033]0;title\\007\\n'\n"
                       "yes \"$(head -c 2000 /dev/zero | tr '\\0' x)\" | head -c 2001000 >&2\n"
                       "echo \"$1\" >> \"$0.ran\"\n");
  ASSERT_EQ(chmod(hook.c_str(), 0755), 0);
  ReceiverProcess receiver(directory_, {"--antenna-off", "4"});
  VelkdProcess velkd(directory_, {"--speed", "115200", "--on-event", hook});
  ASSERT_TRUE(WaitUntil([&] { return !ReadWholeFile(hook + ".ran").empty(); }));
  const int after_hook = Count("samples");
  EXPECT_TRUE(WaitForCount("samples", after_hook + 3)) << "recording held by its log";

  // Now read: every line opened by velkd's own priority, no control byte of the hook's.
  std::string log;
  const auto read_all = [&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) {
        log.append(buffer, static_cast<std::size_t>(n));
      } else if (!harness::WaitReadable(reader, 1000ms)) {
        return;
      }
    }
  };
  read_all();
  EXPECT_NE(log.find(" output: <0>forged ?]0;title?\n"), std::string::npos) << log.substr(0, 2000);
  // 99 lines cut to 1000 bytes, then the run's 100 lines are taken and 901 more are skipped.
  EXPECT_NE(log.find(" output: (1901901 more bytes of output not logged)\n"), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    ++lines;
    const char priority = log.size() > at + 2 ? log[at + 1] : 0;
    ASSERT_TRUE(log.compare(at, 1, "<") == 0 && priority >= '3' && priority <= '7' &&
                log.compare(at + 2, 1, ">") == 0)
        << "line " << lines << ": " << log.substr(at, 80);
    if (log.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(log.find_first_of(std::string("\x1b\x07\r\0", 4)), std::string::npos);
  ExpectCleanEnd(velkd);
  close(reader);
}

// Runs `velkd COMMAND --data FOLDER ARGS` (export, backup) with standard output on `out` (a
// terminal or a file) and standard error into the folder's export.err; its wait status. What the
// terminal shows is read meanwhile from `master` into `shown`, so that the export never waits for
// room there.
int RunCommand(const TempDirectory& directory, const std::string& command,
               std::vector<std::string> arguments, int out, int master = -1,
               std::string* shown = nullptr) {
  arguments.insert(arguments.begin(), {VelkdPath(), command, "--data", directory.Path()});
  std::vector<char*> argv = harness::PointersTo(arguments);
  const std::string errors = directory.PathOf("export.err");
  const pid_t pid = harness::StartChild([&](int report) {
    harness::ResetSignalsForExec();
    const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0 || dup2(out, 1) < 0 || dup2(log, 2) < 0) harness::FailToParent(report);
    execv(argv[0], argv.data());
    harness::FailToParent(report);
  });
  int status = -1;
  if (pid <= 0) return status;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (master < 0 || !harness::WaitReadable(master, 50ms)) {
      std::this_thread::sleep_for(10ms);
    } else {
      harness::ReadAvailable(master, *shown);
    }
  }
  while (master >= 0 && harness::WaitReadable(master, 200ms) &&
         harness::ReadAvailable(master, *shown)) {
  }
  return status;
}

TEST_F(VelkdRun, PagesExportedOntoATerminalCannotActOnIt) {
  {
    ReceiverProcess receiver(directory_, {});
    VelkdProcess velkd(directory_, {"--speed", "115200"});
    ASSERT_TRUE(WaitForCount("pages", 1)) << Log();
    ExpectCleanEnd(velkd);
  }
  harness::PseudoTerminal terminal = harness::OpenPseudoTerminal(30, 80);
  const int pages = Count("pages");
  std::string shown;
  int status = RunCommand(directory_, "export", {"--what", "pages"}, terminal.slave.Get(),
                          terminal.master.Get(), &shown);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadWholeFile(directory_.PathOf("export.err"));
  // Each page one line (the terminal itself ends each with CR LF), its CR LF written as \r\n.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), pages + 1) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), pages + 1) << shown;
  EXPECT_NE(shown.find("\\r\\n"), std::string::npos) << shown;

  // The bytes as they came only onto a file or a pipe.
  status = RunCommand(directory_, "export", {"--what", "pages", "--raw"}, terminal.slave.Get());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  EXPECT_EQ(ReadWholeFile(directory_.PathOf("export.err")),
            "velkd: export: --raw would write the receiver's control characters to a terminal; "
            "redirect standard output to a file or a program\n");
  const std::string file = directory_.PathOf("pages.csv");
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  status = RunCommand(directory_, "export", {"--what", "pages", "--raw"}, out);
  close(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string raw = ReadWholeFile(file);
  EXPECT_NE(raw.find("\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("\\r\\n"), std::string::npos);
}

TEST_F(VelkdRun, ABackupTakenWhileRecordingIsOneWholeFile) {
  ReceiverProcess receiver(directory_, {});
  VelkdProcess velkd(directory_, {"--speed", "115200"});
  ASSERT_TRUE(WaitForCount("samples", 2)) << Log();
  const int before = Count("samples");
  const std::string copy = directory_.PathOf("lab-backup.db");
  const int status = RunCommand(directory_, "backup", {"--name", "lab", copy}, 1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadWholeFile(directory_.PathOf("export.err"));
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
  EXPECT_EQ(Query(copy, "PRAGMA integrity_check"), "ok");
  EXPECT_GE(std::stoi(Query(copy, "SELECT count(*) FROM samples")), before);
  // The recording went on.
  EXPECT_TRUE(WaitForCount("samples", before + 2)) << Log();
  ExpectCleanEnd(velkd);
}

// A loopback port free at this moment.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// GET `path` from velkd's listener: the whole answer, headers and body; empty when none came.
std::string HttpGet(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  close(fd);
  return answer;
}

TEST_F(VelkdRun, ADamagedDatabaseIsReportedNotRecordingWhileTheReceiverIsWatched) {
  {
    ReceiverProcess receiver(directory_, {});
    VelkdProcess velkd(directory_, {"--speed", "115200"});
    ASSERT_TRUE(WaitForCount("samples", 2)) << Log();
    ExpectCleanEnd(velkd);
  }
  // Everything but the schema made garbage.
  ASSERT_TRUE(harness::DamageAllButTheSchema(Database()));
  const int port = FreePort();
  ReceiverProcess receiver(directory_, {});
  VelkdProcess velkd(directory_,
                     {"--speed", "115200", "--listen", "127.0.0.1:" + std::to_string(port)},
                     "damaged.err");
  const std::string not_ok = "not ok: cannot record: database disk image is malformed\n";
  ASSERT_TRUE(WaitUntil([&] {
    return HttpGet(port, "/healthz").find(not_ok) != std::string::npos;
  })) << HttpGet(port, "/healthz")
      << ReadWholeFile(directory_.PathOf("damaged.err"));
  EXPECT_NE(HttpGet(port, "/healthz").find("HTTP/1.1 503"), std::string::npos);
  const std::string metrics = HttpGet(port, "/metrics");
  EXPECT_NE(metrics.find("gpsdo_up 1"), std::string::npos) << metrics;  // the receiver answers
  EXPECT_NE(metrics.find("gpsdo_store_errors_total{kind=\"corrupt\"} "), std::string::npos);
  EXPECT_EQ(metrics.find("gpsdo_store_errors_total{kind=\"corrupt\"} 0"), std::string::npos);
  EXPECT_NE(metrics.find("gpsdo_events_total{kind=\"store\"} 1"), std::string::npos) << metrics;
  EXPECT_NE(HttpGet(port, "/api/snapshot").find("\"state\":\"not recording\""), std::string::npos);
  const std::string log = ReadWholeFile(directory_.PathOf("damaged.err"));
  EXPECT_NE(log.find("<3>lab: cannot record: database disk image is malformed"), std::string::npos)
      << log;
  EXPECT_NE(log.find("(store ok -> failing)\n"), std::string::npos) << log;
  const std::optional<int> status = velkd.Terminate();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(VelkdRun, ASevenBitOddParityReceiverIsReadWithItsLineSetting) {
  ReceiverProcess receiver(directory_, {"--frame", "7O1"});
  VelkdProcess velkd(directory_, {"--speed", "19200", "--line", "7O1"});
  ASSERT_TRUE(WaitForCount("samples", 2, "tfom IS NOT NULL AND satellites_tracked IS NOT NULL"))
      << Log();
  EXPECT_EQ(Query(Database(), "SELECT sync_state FROM samples ORDER BY time_ms DESC LIMIT 1"),
            "locked");
  ExpectCleanEnd(velkd);
}

TEST_F(VelkdRun, WithLineAutoTheReceiversFormatIsFoundAndRecorded) {
  ReceiverProcess receiver(directory_, {"--frame", "7O1"});
  VelkdProcess velkd(directory_, {"--speed", "19200", "--line", "auto"});
  ASSERT_TRUE(WaitForCount("samples", 2, "tfom IS NOT NULL AND satellites_tracked IS NOT NULL"))
      << Log();
  EXPECT_NE(Log().find("lab: line " + directory_.PathOf("COM1") + " is 7O1 (--line auto)"),
            std::string::npos)
      << Log();
  ExpectCleanEnd(velkd);
}

TEST_F(VelkdRun, ASevenBitReceiverReadAsEightBitsIsToldAsSilent) {
  ReceiverProcess receiver(directory_, {"--frame", "7O1"});
  VelkdProcess velkd(directory_, {"--speed", "19200", "--line", "8N1"});
  ASSERT_TRUE(WaitForCount("events", 1, "kind = 'silent' AND new_value = 'silent'")) << Log();
  EXPECT_EQ(Count("samples", "tfom IS NOT NULL"), 0);
  ExpectCleanEnd(velkd);
}

}  // namespace
}  // namespace velk::e2e
