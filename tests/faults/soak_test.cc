// The long runs: the monitor polling the receiver simulator at 19200 bit/s with a page every
// poll (UpdateSeconds 3), for SOAK_SECONDS (30 minutes unless given).
//
// SimulatedSoak runs the real Program on the simulated machine for that much virtual time,
// its line driven by the receiver simulator's own session and page generator, paced at the
// line's speed. Every received byte, LF aside, is drawn as well into a reference console,
// with the first poll's clear and each poll's return to the top-left corner; at every poll,
// and at the end, the program's screen must equal the reference, so no byte was lost, added or
// drawn out of order. It also runs, shorter, with the other tests.
//
// RealSoak runs the built monitor under a pseudo-terminal against the built simulator for that
// much wall-clock time (make soak), sampling its resident memory every minute: the samples
// must stay flat from the first minute to the last, and a poll must have gone out every three
// seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/program.h"
#include "platform/sim/sim_machine.h"
#include "platform/ticks.h"
#include "tests/faults/fault_support.h"
#include "tools/receiver/simulator.h"

namespace velk::faults {
namespace {

constexpr unsigned kLineSpeed = 19200;
constexpr std::uint64_t kPollTicks = 55;  // UpdateSeconds 3
constexpr std::uint64_t kMs = 1'000'000;
// The real simulator's seed and page clock at its start (2024-01-01T00:00:00).
constexpr std::uint64_t kReceiverSeed = 5;
constexpr std::int64_t kReceiverStartUtc = 1'704'067'200;

std::uint64_t SoakSeconds() {
  const char* given = std::getenv("SOAK_SECONDS");
  return given != nullptr ? std::strtoull(given, nullptr, 10) : 30 * 60;
}

// FNV-1a, for the figures: a checksum of everything received, LF aside.
struct Checksum {
  std::uint64_t value = 1469598103934665603ULL;
  std::uint64_t bytes = 0;
  void Add(std::uint8_t byte) {
    value = (value ^ byte) * 1099511628211ULL;
    ++bytes;
  }
};

// The cells and the cursor, which is all that received bytes change.
testing::AssertionResult SameScreen(const ScreenState& shown, const ScreenState& expected) {
  if (shown.CursorRow != expected.CursorRow || shown.CursorColumn != expected.CursorColumn) {
    return testing::AssertionFailure()
           << "cursor " << shown.CursorRow << "," << shown.CursorColumn << ", expected "
           << expected.CursorRow << "," << expected.CursorColumn;
  }
  for (int row = 1; row <= ScreenState::kRows; ++row) {
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      if (!(shown.At(row, column) == expected.At(row, column))) {
        return testing::AssertionFailure() << "cell " << row << "," << column << " holds "
                                           << int{shown.At(row, column).character} << ", expected "
                                           << int{expected.At(row, column).character};
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST(SimulatedSoak, EveryReceivedByteIsDrawnInOrder) {
  const std::uint64_t seconds = SoakSeconds();
  sim::SimMachine machine;
  machine.PutSettings("1", std::to_string(kLineSpeed), "3", "0", "HP");
  // Ends between two pages: just before the poll that would follow the last one.
  const std::uint64_t polls_expected =
      std::max<std::uint64_t>(1, TicksAt(seconds * 1000 * kMs) / kPollTicks);
  machine.host.RequestEndAt(NsOfTick((polls_expected + 1) * kPollTicks) - 10 * kMs);

  receiver::SimulatorConfig config;
  config.seed = 11;
  config.start_utc = 1'700'000'000;
  receiver::Simulator receiver(config);
  std::uint64_t receiver_ns = 0;

  sim::SimDisplay reference_display;
  sim::SimOutput reference_output;
  Console reference(reference_display, reference_output);
  reference.SetScreenMode();

  Platform platform = machine.platform();
  Program program(platform);
  Checksum received;
  std::uint64_t line_feeds = 0;
  std::uint64_t polls = 0;
  std::uint64_t pages_compared = 0;
  std::uint8_t last_sent = 0;

  machine.Line().OnByteWritten([&](const sim::SentByte& sent) {
    // A ':' after a CR opens a status query: the poll is under way, everything received
    // before it has been drawn, and what comes from now on is drawn from the top-left corner.
    if (sent.byte == ':' && last_sent == '\r') {
      if (polls > 0) {
        EXPECT_TRUE(SameScreen(program.console().Screen(), reference.Screen()))
            << "at poll " << polls;
        ++pages_compared;
      }
      if (polls == 0) reference.ClearScreen();
      reference.PlaceCursor(1, 1);
      ++polls;
    }
    last_sent = sent.byte;

    // The receiver hears the byte and says whatever it has to say until it waits for more.
    receiver.Received(std::string(1, static_cast<char>(sent.byte)));
    std::uint64_t now = std::max(sent.ns, receiver_ns);
    for (;;) {
      receiver.Advance(now);
      const std::string bytes(receiver.LineBytes(now, kLineSpeed));
      if (!bytes.empty()) {
        machine.Line().Deliver(now, bytes);
        receiver.LineSent(bytes.size(), now, kLineSpeed);
        for (const char byte : bytes) {
          if (byte == '\n') {
            ++line_feeds;
            continue;
          }
          received.Add(static_cast<std::uint8_t>(byte));
          reference.PrintText(std::string_view(&byte, 1));
        }
      }
      const std::optional<std::uint64_t> wake = receiver.NextWake(now, kLineSpeed, false);
      if (!wake) break;
      now = *wake;
    }
    receiver_ns = now;
  });

  EXPECT_EQ(program.Run(), 0);
  EXPECT_TRUE(SameScreen(program.console().Screen(), reference.Screen())) << "at the end";
  EXPECT_EQ(polls, polls_expected);
  EXPECT_EQ(pages_compared + 1, polls_expected);
  std::string queries = "*CLS\r";
  for (std::uint64_t i = 0; i < polls; ++i) queries += ":SYST:STAT?\r";
  EXPECT_EQ(machine.Line().SentText(), queries);

  std::printf(
      "simulated soak: %llu virtual s, %llu polls, %llu bytes drawn (+%llu LF), "
      "checksum %016llx\n",
      static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(polls),
      static_cast<unsigned long long>(received.bytes), static_cast<unsigned long long>(line_feeds),
      static_cast<unsigned long long>(received.value));
  RecordProperty("polls", std::to_string(polls));
  RecordProperty("bytes", std::to_string(received.bytes));
}

// Resident memory in KiB, from /proc/PID/status; 0 when the process has gone.
std::uint64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The status queries the receiver logged, and when the last one ended (seconds since its
// start). Its log has one read a line, "SECONDS BYTES", with CR written as \r.
struct LoggedQueries {
  std::uint64_t count = 0;
  double last_end_s = 0;
};

LoggedQueries QueriesLogged(const std::string& log_path) {
  constexpr std::string_view kQuery = ":SYST:STAT?\\r";
  std::ifstream log(log_path);
  std::string line;
  std::string bytes;
  LoggedQueries queries;
  while (std::getline(log, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    bytes += line.substr(blank + 1);
    if (bytes.size() >= kQuery.size() && bytes.ends_with(kQuery)) {
      ++queries.count;
      queries.last_end_s = std::strtod(line.c_str(), nullptr);
    }
  }
  return queries;
}

// The simulator's page for a query that ended at `query_end_s`: composed for half a second,
// so made at about that moment plus half a second; the second before and after are taken too.
std::vector<std::vector<std::string>> PagesNear(double query_end_s) {
  receiver::StatusBoard board(kReceiverSeed, kReceiverStartUtc);
  std::vector<std::vector<std::string>> pages;
  const auto second = static_cast<std::int64_t>(query_end_s + 0.5);
  for (std::int64_t s = std::max<std::int64_t>(0, second - 1); s <= second + 1; ++s) {
    pages.push_back(board.PageAt(static_cast<std::uint64_t>(s) * 1'000'000'000ULL));
  }
  return pages;
}

// The page drawn under the echoed query, from row 2.
bool ShowsPage(const harness::VirtualTerminal& screen, const std::vector<std::string>& page) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (screen.RowText(static_cast<int>(i) + 2).substr(0, page[i].size()) != page[i]) {
      return false;
    }
  }
  return true;
}

TEST(RealSoak, MemoryStaysFlatAndPollsKeepComing) {
  using std::chrono::steady_clock;
  const std::uint64_t seconds = SoakSeconds();
  harness::TempDirectory directory =
      harness::DirectoryWithSettings(SettingsFile(std::to_string(kLineSpeed), "3"));
  const std::string log_path = directory.PathOf("receiver.log");
  Receiver receiver(directory.Path(), {"--seed", std::to_string(kReceiverSeed), "--start-time",
                                       "2024-01-01T00:00:00", "--log", log_path});
  harness::SessionOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  harness::TerminalSession session(options);
  const auto start = steady_clock::now();
  ASSERT_TRUE(session.WaitForText("Receiver Status")) << session.Screen().Text();

  std::vector<std::uint64_t> samples;  // KiB, one a minute
  const auto end = start + std::chrono::seconds(seconds);
  for (auto next = start + std::chrono::minutes(1); next <= end; next += std::chrono::minutes(1)) {
    // Reading the terminal all the while, so that the monitor never waits on it.
    session.WaitFor([&](const harness::VirtualTerminal&) { return steady_clock::now() >= next; },
                    std::chrono::minutes(2));
    ASSERT_TRUE(session.Running());
    samples.push_back(ResidentKiB(session.Pid()));
    std::printf("soak minute %zu: VmRSS %llu KiB\n", samples.size(),
                static_cast<unsigned long long>(samples.back()));
    std::fflush(stdout);
  }
  session.WaitFor([&](const harness::VirtualTerminal&) { return steady_clock::now() >= end; },
                  std::chrono::minutes(2));
  EXPECT_FALSE(session.Screen().Contains(std::string(kHitAnyKey))) << session.Screen().Text();
  // The last page the simulator sent is on the screen once it has all come, byte for byte.
  const bool shows_last_page = session.WaitFor([&](const harness::VirtualTerminal& screen) {
    for (const auto& page : PagesNear(QueriesLogged(log_path).last_end_s)) {
      if (ShowsPage(screen, page)) return true;
    }
    return false;
  });
  EXPECT_TRUE(shows_last_page) << session.Screen().Text();
  const double elapsed = std::chrono::duration<double>(steady_clock::now() - start).count();
  const std::uint64_t queries = QueriesLogged(log_path).count;

  session.Send("\x1b");
  ASSERT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(session.Settings(), session.SettingsBeforeStart());

  // A poll every 55 ticks (3.0209 s), give or take the one under way at either end.
  const double expected = elapsed / (55.0 * 65536.0 / 1193182.0);
  EXPECT_NEAR(static_cast<double>(queries), expected, 2.0);
  if (!samples.empty()) {
    const std::uint64_t first = samples.front();
    const std::uint64_t most = *std::max_element(samples.begin(), samples.end());
    // Flat: no more than a few pages of the allocator's slack between the first minute and
    // any later one.
    EXPECT_LE(most - first, 256u) << "VmRSS grew from " << first << " KiB to " << most << " KiB";
    std::printf(
        "real soak: %.0f s, %llu polls, VmRSS first minute %llu KiB, last %llu KiB, "
        "most %llu KiB\n",
        elapsed, static_cast<unsigned long long>(queries), static_cast<unsigned long long>(first),
        static_cast<unsigned long long>(samples.back()), static_cast<unsigned long long>(most));
  }
}

}  // namespace
}  // namespace velk::faults
