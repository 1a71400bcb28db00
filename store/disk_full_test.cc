// A full disk: the store is given a small tmpfs of its own (in a private mount namespace, so
// nothing outside the test sees it) and writes until it is full. It must say so, keep every
// poll it had, stay sound, and write again once there is room.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

using testing::CrashPollTime;
using testing::MakePoll;
using testing::TempFolder;

constexpr std::string_view kSkip = "skip: ";

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string text = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return text;
}

// The stored polls are exactly those that were acknowledged, each whole.
std::string CheckPolls(const Store& store, const std::vector<int>& written) {
  const std::vector<Sample> samples = store.ReadSamples(0, CrashPollTime(1 << 30));
  if (samples.size() != written.size()) {
    return "polls written " + std::to_string(written.size()) + ", stored " +
           std::to_string(samples.size());
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    const int n = written[i];
    const PollRecord poll = MakePoll(CrashPollTime(n), n, true);
    const TimeMs t = poll.sample.time_ms;
    if (samples[i] != poll.sample || store.ReadPages(t, t + 1) != std::vector{*poll.page} ||
        store.ReadSatellites(t, t + 1) != poll.satellites ||
        store.ReadEvents(t, t + 1) != poll.events) {
      return "poll " + std::to_string(n) + " is not whole";
    }
  }
  return "";
}

// Runs in a child of its own: takes a private mount namespace, mounts an 8 MiB tmpfs on
// `mount_point`, and plays the full disk through. Returns "" when all was well, "skip: why"
// when the machine does not allow the mount, else what went wrong.
std::string FullDiskScenario(const std::string& mount_point) {
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string(kSkip) +
           "no private mount namespace here (unshare: " + std::strerror(errno) +
           "); run as root to test a full disk";
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8m,mode=0700") != 0) {
    return std::string(kSkip) + "cannot mount a small tmpfs (" + std::strerror(errno) + ")";
  }
  const std::string filler = mount_point + "/filler";
  std::ofstream(filler) << std::string(2 * 1024 * 1024, 'x');
  const std::string path = mount_point + "/lab.sqlite";

  OpenResult opened = Store::Open(path);
  if (!opened.store) return "open: " + opened.error;
  Store& store = *opened.store;
  std::vector<int> written;
  int n = 0;
  WriteResult full;
  for (; n < 100'000; ++n) {
    full = store.WritePoll(MakePoll(CrashPollTime(n), n, true));
    if (!full.ok()) break;
    written.push_back(n);
  }
  if (full.ok()) return "the disk never filled";
  if (full.status != WriteStatus::kDiskFull) return "not reported as a full disk: " + full.error;
  if (written.size() < 50) return "full after only " + std::to_string(written.size()) + " polls";
  // Still full: more tries fail the same way, or go in whole; nothing half-written either way.
  for (int i = 0; i < 5; ++i) {
    ++n;
    const WriteResult again = store.WritePoll(MakePoll(CrashPollTime(n), n, true));
    if (again.ok()) {
      written.push_back(n);
    } else if (again.status != WriteStatus::kDiskFull) {
      return "a later write on the full disk: " + again.error;
    }
  }
  if (std::string problem = CheckPolls(store, written); !problem.empty()) {
    return "while full: " + problem;
  }
  if (const std::string check = IntegrityCheck(path); check != "ok") {
    return "integrity while full: " + check;
  }

  std::filesystem::remove(filler);  // room again
  for (int i = 0; i < 40; ++i) {
    ++n;
    const WriteResult result = store.WritePoll(MakePoll(CrashPollTime(n), n, true));
    if (!result.ok())
      return "after room came back, poll " + std::to_string(n) + ": " + result.error;
    written.push_back(n);
  }
  if (std::string problem = CheckPolls(store, written); !problem.empty()) {
    return "after room came back: " + problem;
  }
  opened.store.reset();
  if (const std::string check = IntegrityCheck(path); check != "ok") {
    return "integrity at the end: " + check;
  }
  return "";
}

TEST(StoreDiskFull, SaysSoKeepsEverythingAndWritesAgainWhenThereIsRoom) {
  TempFolder folder;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    const std::string result = FullDiskScenario(folder.path());
    [[maybe_unused]] const ssize_t ignored = write(report[1], result.data(), result.size());
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char buffer[512];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) result.append(buffer, got);
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  if (result.starts_with(kSkip)) GTEST_SKIP() << result.substr(kSkip.size());
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace velk::store
