// What the time service costs the line, in virtual time: velkd's recorder on the simulated
// machine against the receiver simulator (a Z3801A), the page every 60 s, without and with
// --time-service, at 9600 and 19200 bit/s, an hour each. How long a poll waits for the time
// code in flight depends on where in the receiver's second it falls, so the numbers are asked
// every 10.1 s rather than 10 s: the polls fall on every point of the second in turn.
//
// Figures: the time codes asked and the samples served per minute; the line time the time code
// takes per minute in each direction (the bytes with it less the bytes without, ten bits to a
// character); how late the numbers (a poll without the page) and the page are after the time
// they were due (the poll's time on its grid from the connection), p50 and the largest, without
// and with the time service.
//
//   velkd_time_bench [FOLDER]      (a fresh folder under /tmp)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "store/store.h"

namespace {

using velk::recorder::testing::kSecondNs;
using velk::recorder::testing::SimDaemon;

constexpr std::int64_t kStartUtc = 1798761600;  // 2027-01-01T00:00:00Z
constexpr std::uint64_t kRunNs = 3600 * kSecondNs;
constexpr double kIntervalS = 10.1;

// The simulated machine's lines, each open's time kept: the polls' grid starts there.
class TimedLines final : public velk::LineOpener {
 public:
  explicit TimedLines(SimDaemon& machine) : machine_(machine) {}
  velk::LineOpen Open(const velk::LineRequest& request) override {
    velk::LineOpen opened = machine_.Open(request);
    if (opened.device) opened_ns.push_back(machine_.NowNs());
    return opened;
  }
  std::unique_ptr<velk::DeviceWatch> Watch(const std::string& path) override {
    return machine_.Watch(path);
  }
  std::vector<std::uint64_t> opened_ns;

 private:
  SimDaemon& machine_;
};

// Takes every sample and counts it.
class CountingOutputs final : public velk::TimeOutputs {
 public:
  velk::TimeOutputOpen OpenChronySocket(const std::string&) override {
    return {std::make_unique<Counting>(*this), {}, {}};
  }
  velk::TimeOutputOpen OpenSharedMemory(int) override {
    return {std::make_unique<Counting>(*this), {}, {}};
  }
  std::uint64_t samples = 0;

 private:
  class Counting final : public velk::TimeOutput {
   public:
    explicit Counting(CountingOutputs& all) : all_(all) {}
    velk::TimeDelivery Deliver(const velk::TimeSample&) override {
      ++all_.samples;
      return {true, {}};
    }
    std::string Describe() const override { return "counting"; }

   private:
    CountingOutputs& all_;
  };
};

struct Totals {
  double minutes = 0;
  std::uint64_t to_receiver = 0;
  std::uint64_t from_receiver = 0;
  std::uint64_t codes_asked = 0;
  std::uint64_t samples = 0;
  std::vector<double> numbers_late_s;  // each poll without the page
  std::vector<double> page_late_s;     // each poll with it
};

std::uint64_t Count(const std::string& text, const std::string& what) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

void RunOnce(const std::string& folder, unsigned speed, bool time_service, Totals& totals) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  SimDaemon machine(velk::receiver::SimulatorConfig{.start_utc = kStartUtc}, kStartUtc, speed,
                    kRunNs);
  velk::recorder::RecorderConfig config{.device = "sim",
                                        .speed = speed,
                                        .interval_s = kIntervalS,
                                        .data_dir = folder,
                                        .name = "time"};
  config.time_service = time_service;
  if (time_service) config.chrony_sock = "/run/chrony.velkd.sock";
  CountingOutputs outputs;
  TimedLines lines(machine);
  velk::recorder::SnapshotHolder published;
  const velk::DaemonMachine simulated = machine.Machine();
  velk::DaemonMachine parts{.host = simulated.host,
                            .lines = lines,
                            .log = simulated.log,
                            .notifier = simulated.notifier,
                            .time = &outputs};
  if (velk::recorder::RunRecorder(config, parts, published) != 0) {
    std::fprintf(stderr, "velkd_time_bench: the recorder failed\n");
    std::exit(1);
  }
  const velk::store::OpenResult opened =
      velk::store::Store::Open(folder + "/time.sqlite", velk::store::OpenMode::kReadOnly);
  if (!opened.store) {
    std::fprintf(stderr, "velkd_time_bench: %s\n", opened.error.c_str());
    std::exit(1);
  }
  std::set<std::int64_t> page_times;
  for (const velk::store::PageRecord& page : opened.store->ReadPages(0, INT64_MAX)) {
    page_times.insert(page.time_ms);
  }
  if (lines.opened_ns.size() != 1) {
    std::fprintf(stderr, "velkd_time_bench: the line was opened %zu times\n",
                 lines.opened_ns.size());
    std::exit(1);
  }
  // The samples' times are the host's clock in ms as each poll ended.
  const double grid_s = static_cast<double>(lines.opened_ns.front()) / 1e9;
  for (const velk::store::Sample& sample : opened.store->ReadSamples(0, INT64_MAX)) {
    const double since = static_cast<double>(sample.time_ms - kStartUtc * 1000) / 1000 - grid_s;
    if (since < kIntervalS) continue;  // the first poll, after the identity and the settings
    const double late_s = since - std::floor(since / kIntervalS) * kIntervalS;
    (page_times.contains(sample.time_ms) ? totals.page_late_s : totals.numbers_late_s)
        .push_back(late_s);
  }
  totals.minutes += static_cast<double>(kRunNs) / 60e9;
  totals.to_receiver += machine.BytesToReceiver();
  totals.from_receiver += machine.BytesFromReceiver();
  totals.codes_asked += Count(machine.ReceiverGot(), ":PTIM:TCOD?");
  totals.samples += outputs.samples;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

double Largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char pattern[] = "/tmp/velkd-time-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    folder = pattern;
  }
  std::printf(
      "velkd --time-service in virtual time (Z3801A, numbers every %.1f s, the page every 60 s, "
      "%d min each)\n",
      kIntervalS, static_cast<int>(kRunNs / 60 / kSecondNs));
  for (const unsigned speed : {9600U, 19200U}) {
    Totals off;
    Totals on;
    RunOnce(folder + "/run", speed, false, off);
    RunOnce(folder + "/run", speed, true, on);
    // Without the time service each poll asks the time code too (a figure of its own); the
    // bytes one code takes are what the extra codes added, ten bits to a character (8N1 and 7O1
    // alike), and the line time of all of them is that many codes' worth.
    const double extra_codes = static_cast<double>(on.codes_asked - off.codes_asked);
    const auto code_s = [&](std::uint64_t with, std::uint64_t without) {
      return (static_cast<double>(with) - static_cast<double>(without)) / extra_codes * 10 / speed;
    };
    const double from_s = code_s(on.from_receiver, off.from_receiver);
    const double to_s = code_s(on.to_receiver, off.to_receiver);
    const double codes_a_minute = static_cast<double>(on.codes_asked) / on.minutes;
    std::printf(
        "  %u bit/s: %.1f time codes a minute (%.1f without the time service, one a poll), %.1f "
        "samples served\n",
        speed, codes_a_minute, static_cast<double>(off.codes_asked) / off.minutes,
        static_cast<double>(on.samples) / on.minutes);
    std::printf(
        "    line time of the time code: %.1f ms from the receiver and %.1f ms to it a code; "
        "%.2f s (%.1f %%) and %.2f s (%.1f %%) a minute\n",
        from_s * 1e3, to_s * 1e3, from_s * codes_a_minute, from_s * codes_a_minute / 60 * 100,
        to_s * codes_a_minute, to_s * codes_a_minute / 60 * 100);
    std::printf(
        "    numbers after they were due: p50 %.3f s without, %.3f s with (%+.3f s); largest %.3f "
        "s, %.3f s\n",
        Percentile(off.numbers_late_s, 0.5), Percentile(on.numbers_late_s, 0.5),
        Percentile(on.numbers_late_s, 0.5) - Percentile(off.numbers_late_s, 0.5),
        Largest(off.numbers_late_s), Largest(on.numbers_late_s));
    std::printf(
        "    page after it was due: p50 %.3f s without, %.3f s with (%+.3f s); largest %.3f s, "
        "%.3f s\n",
        Percentile(off.page_late_s, 0.5), Percentile(on.page_late_s, 0.5),
        Percentile(on.page_late_s, 0.5) - Percentile(off.page_late_s, 0.5),
        Largest(off.page_late_s), Largest(on.page_late_s));
  }
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
