// A month of recording in virtual time: velkd's recorder on the simulated machine against the
// receiver simulator, with its defaults but for --keep-days (7, so that retention works through
// most of the month), a holdover every few days. At the end of each day: the resident memory of
// this process and the database file's size. Memory must stay flat; the file must stop growing
// once the days kept are full. Both are checked: from day 8 on (the days kept full, the store's
// cache warm) the last day's resident size and file may exceed day 8's by at most 10 %, or the
// run fails (exit status 1). The simulated machine keeps only the first of the bytes sent to the
// receiver, so that what grows would be velkd's.
//
//   velkd_month_bench [DAYS] [FOLDER]      (30 days; a fresh folder under /tmp)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"

namespace {

using velk::recorder::testing::kSecondNs;
using velk::recorder::testing::SimDaemon;

constexpr std::int64_t kStartUtc = 1798761600;
constexpr std::uint64_t kDayNs = 86400 * kSecondNs;
constexpr int kSettledDay = 8;        // the days kept (7) are full
constexpr double kMostGrowth = 1.10;  // after it, over the rest of the run

struct Day {
  long resident_kib = 0;
  std::uintmax_t file_bytes = 0;
};

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::uintmax_t FileBytes(const std::string& path) {
  std::error_code error;
  std::uintmax_t total = std::filesystem::file_size(path, error);
  if (error) total = 0;
  const std::uintmax_t wal = std::filesystem::file_size(path + "-wal", error);
  return total + (error ? 0 : wal);
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 30;
  std::string folder;
  if (argc > 2) {
    folder = argv[2];
  } else {
    char pattern[] = "/tmp/velkd-month-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    folder = pattern;
  }
  velk::receiver::SimulatorConfig receiver{.start_utc = kStartUtc};
  for (int day = 1; day < days; day += 3) {  // an hour without the antenna every third day
    const double at = day * 86400.0 + 43200;
    receiver.script.push_back({.at_ns = static_cast<std::uint64_t>(at * 1e9),
                               .kind = velk::receiver::ScriptEvent::Kind::kAntenna,
                               .on = false});
    receiver.script.push_back({.at_ns = static_cast<std::uint64_t>((at + 3600) * 1e9),
                               .kind = velk::receiver::ScriptEvent::Kind::kAntenna,
                               .on = true});
  }
  SimDaemon machine(std::move(receiver), kStartUtc, 9600,
                    static_cast<std::uint64_t>(days) * kDayNs);
  const std::string database = folder + "/month.sqlite";
  std::vector<std::string> lines;
  std::vector<Day> ends(static_cast<std::size_t>(days) + 1);
  for (int day = 1; day <= days; ++day) {
    machine.At(static_cast<std::uint64_t>(day) * kDayNs - 1, [&, day] {
      Day& end = ends[static_cast<std::size_t>(day)];
      end = {.resident_kib = ResidentKiB(), .file_bytes = FileBytes(database)};
      char line[160];
      std::snprintf(line, sizeof line, "  day %2d: RSS %6.2f MiB, database %6.2f MB", day,
                    end.resident_kib / 1024.0, static_cast<double>(end.file_bytes) / 1e6);
      lines.push_back(line);
    });
  }
  velk::recorder::RecorderConfig config{
      .device = "sim", .data_dir = folder, .name = "month", .keep_days = 7};
  velk::recorder::SnapshotHolder published;
  velk::DaemonMachine parts = machine.Machine();
  const int status = velk::recorder::RunRecorder(config, parts, published);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "velkd, %d days in virtual time (defaults, 9600 bit/s, --keep-days 7, an hour of "
      "holdover every third day)\n",
      days);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::printf("  peak RSS %.2f MiB; %.1f s of CPU for the run; exit status %d\n",
              usage.ru_maxrss / 1024.0,
              static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
              status);
  if (argc <= 2) std::filesystem::remove_all(folder);
  if (status != 0) return status;
  if (days <= kSettledDay) return 0;  // too short a run to say
  const Day& settled = ends[kSettledDay];
  const Day& last = ends[static_cast<std::size_t>(days)];
  const bool memory_flat = static_cast<double>(last.resident_kib) <=
                           kMostGrowth * static_cast<double>(settled.resident_kib);
  const bool file_bounded =
      static_cast<double>(last.file_bytes) <= kMostGrowth * static_cast<double>(settled.file_bytes);
  std::printf(
      "  day %d against day %d: RSS %+.1f %%, database %+.1f %% (at most +%.0f %% each): %s\n",
      days, kSettledDay,
      100.0 *
          (static_cast<double>(last.resident_kib) / static_cast<double>(settled.resident_kib) - 1),
      100.0 * (static_cast<double>(last.file_bytes) / static_cast<double>(settled.file_bytes) - 1),
      100.0 * (kMostGrowth - 1), memory_flat && file_bounded ? "flat" : "GROWING");
  return memory_flat && file_bounded ? 0 : 1;
}
