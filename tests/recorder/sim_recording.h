// SimRecording: the fixture of the recorder's whole runs on the simulated machine. velkd's
// recorder with its defaults at `speed` bit/s, recording into a fresh folder as "sim", against
// the receiver simulator, which starts locked at kStartUtc unless its config says otherwise, for
// `seconds` of virtual time; then the records read back read-only, as the dashboard and the
// export read them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/temp_directory.h"

namespace velk::recorder::testing {

inline constexpr std::int64_t kStartUtc = 1798761600;  // 2027-01-01T00:00:00Z

struct SimRecording {
  harness::TempDirectory data;
  RecorderConfig config;
  std::unique_ptr<SimDaemon> machine;
  SnapshotHolder published;

  SimRecording(receiver::SimulatorConfig receiver, unsigned speed, std::uint64_t seconds) {
    receiver.start_utc = kStartUtc;
    config.device = "simulated-line";
    config.speed = speed;
    config.data_dir = data.Path();
    config.name = "sim";
    machine =
        std::make_unique<SimDaemon>(std::move(receiver), kStartUtc, speed, seconds * kSecondNs);
  }

  // The recorder's whole run; its exit status. `share`: velk's side of a shared line; `port`:
  // the line port.
  int Record(ShareEnd* share = nullptr, LinePort* port = nullptr) {
    DaemonMachine parts = machine->Machine();
    if (share != nullptr) parts.share = share;
    parts.port = port;
    return RunRecorder(config, parts, published);
  }

  // The records, read-only; throws (failing the test) when they cannot be opened.
  std::unique_ptr<store::Store> Store() const {
    store::OpenResult opened =
        store::Store::Open(data.PathOf("sim.sqlite"), store::OpenMode::kReadOnly);
    if (!opened.store) throw std::runtime_error("the records: " + opened.error);
    return std::move(opened.store);
  }

  // Each event as "kind old -> new", oldest first.
  std::vector<std::string> EventLines() const {
    std::vector<std::string> lines;
    for (const store::EventRecord& e : Store()->ReadEvents(0, INT64_MAX)) {
      lines.push_back(e.kind + " " + e.old_value + " -> " + e.new_value);
    }
    return lines;
  }
};

}  // namespace velk::recorder::testing
