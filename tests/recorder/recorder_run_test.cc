// velkd's whole run on the simulated machine, in virtual time: the recorder against the
// receiver simulator, its records read back from the real SQLite file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/temp_directory.h"
#include "tests/recorder/sim_daemon.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::SimDaemon;

constexpr std::int64_t kStartUtc = 1798761600;  // 2027-01-01T00:00:00Z
constexpr unsigned kSpeed = 19200;

struct SimRun {
  harness::TempDirectory data;
  RecorderConfig config;
  std::unique_ptr<SimDaemon> machine;
  SnapshotHolder published;
  int status = -1;

  SimRun(receiver::SimulatorConfig receiver, std::uint64_t seconds) {
    receiver.start_utc = kStartUtc;
    config.device = "/dev/serial/by-id/simulated";
    config.speed = kSpeed;
    config.data_dir = data.Path();
    config.name = "sim";
    machine =
        std::make_unique<SimDaemon>(std::move(receiver), kStartUtc, kSpeed, seconds * kSecondNs);
  }
  void Go() {
    DaemonMachine parts = machine->Machine();
    status = RunRecorder(config, parts, published);
  }
  std::unique_ptr<store::Store> Store() const {
    store::OpenResult opened =
        store::Store::Open(data.PathOf("sim.sqlite"), store::OpenMode::kReadOnly);
    EXPECT_NE(opened.store, nullptr) << opened.error;
    return std::move(opened.store);
  }
  std::vector<std::string> EventLines() const {
    std::vector<std::string> lines;
    for (const store::EventRecord& e : Store()->ReadEvents(0, INT64_MAX)) {
      lines.push_back(e.kind + " " + e.old_value + " -> " + e.new_value);
    }
    return lines;
  }
};

TEST(RecorderRun, TenMinutesLockedGiveASampleEveryIntervalAndAPageEveryMinute) {
  SimRun run({}, 600);
  run.Go();
  EXPECT_EQ(run.status, 0);
  const auto store = run.Store();
  const std::vector<store::Sample> samples = store->ReadSamples(0, INT64_MAX);
  EXPECT_GE(samples.size(), 59u);
  EXPECT_LE(samples.size(), 61u);
  EXPECT_GE(store->ReadPages(0, INT64_MAX).size(), 9u);
  for (const store::Sample& s : samples) {
    EXPECT_EQ(s.sync_state, "locked");
    EXPECT_EQ(s.outputs_valid, true);
  }
  EXPECT_EQ(run.EventLines(), std::vector<std::string>{});
  EXPECT_EQ(run.machine->ReadyCount(), 1);
  EXPECT_EQ(run.machine->StoppingCount(), 1);
  for (const auto& entry : run.machine->Log())
    std::printf("%d %s\n", int(entry.priority), entry.line.c_str());
}

}  // namespace
}  // namespace velk::recorder
