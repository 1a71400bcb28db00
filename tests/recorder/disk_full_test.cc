// A full disk under a recording velkd, on the simulated machine: the database lives on a small
// tmpfs of its own (a private mount namespace, in a child process), filled part-way through the
// run and emptied later. Recording pauses with an event, the run goes on, recording resumes
// with an event once there is room, and nothing from before is lost.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/temp_directory.h"
#include "tests/recorder/sim_recording.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::SimDaemon;

constexpr std::string_view kSkip = "skip: ";
using testing::kStartUtc;

// Fills the file system of `path` until it takes no more.
void Fill(const std::string& path) {
  std::ofstream filler(path, std::ios::binary);
  const std::string block(64 * 1024, 'x');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
}

std::string Scenario(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string(kSkip) + "no private mount namespace (" + std::strerror(errno) + ")";
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
    return std::string(kSkip) + "cannot mount a small tmpfs (" + std::strerror(errno) + ")";
  }
  const std::string filler = folder + "/filler";
  RecorderConfig config{.device = "sim", .speed = 19200, .data_dir = folder, .name = "lab"};
  SimDaemon machine({.start_utc = kStartUtc}, kStartUtc, 19200, 1800 * kSecondNs);
  machine.At(600 * kSecondNs, [&] { Fill(filler); });
  machine.At(1200 * kSecondNs, [&] { std::filesystem::remove(filler); });
  SnapshotHolder published;
  DaemonMachine parts = machine.Machine();
  if (const int status = RunRecorder(config, parts, published); status != 0) {
    return "the run ended with " + std::to_string(status);
  }

  store::OpenResult opened = store::Store::Open(folder + "/lab.sqlite", store::OpenMode::kReadOnly);
  if (!opened.store) return "reopen: " + opened.error;
  const store::TimeMs full_ms = (kStartUtc + 600) * 1000;
  const store::TimeMs room_ms = (kStartUtc + 1200) * 1000;
  std::string events;
  store::TimeMs told_full_ms = 0;
  for (const store::EventRecord& e : opened.store->ReadEvents(0, INT64_MAX)) {
    events += e.kind + " " + e.old_value + " -> " + e.new_value + ";";
    if (e.new_value == "full") told_full_ms = e.time_ms;
  }
  if (events != "disk ok -> full;disk full -> ok;") return "events: " + events;
  // Polls may still go into room the WAL file holds already (a checkpoint let it start over)
  // until a write fails: from then on nothing until there is room again.
  if (told_full_ms < full_ms || told_full_ms > full_ms + 120'000) {
    return "told full at " + std::to_string(told_full_ms - full_ms) + " ms after the fill";
  }
  const auto before = opened.store->ReadSamples(0, full_ms);
  const auto during = opened.store->ReadSamples(told_full_ms + 1, room_ms);
  const auto after = opened.store->ReadSamples(room_ms + 10'000, INT64_MAX);
  if (before.size() < 58) return "before the disk filled: " + std::to_string(before.size());
  if (!during.empty()) return "recorded while full: " + std::to_string(during.size());
  if (after.size() < 55) return "after room came back: " + std::to_string(after.size());
  bool logged = false;
  for (const auto& entry : machine.Log()) {
    logged |=
        entry.priority == LogPriority::kError && entry.line.find("disk full") != std::string::npos;
  }
  if (!logged) return "the full disk was not logged as an error";
  return "";
}

TEST(RecorderDiskFull, RecordingPausesWithAnEventAndResumesWhenThereIsRoom) {
  harness::TempDirectory folder;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    const std::string result = Scenario(folder.Path());
    [[maybe_unused]] const ssize_t n = write(report[1], result.data(), result.size());
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (result.starts_with(kSkip)) GTEST_SKIP() << result.substr(kSkip.size());
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace velk::recorder
