#include "tools/receiver/simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/receiver/civil_time.h"

namespace velk::receiver {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kMs = 1'000'000;
constexpr unsigned kBps = 9600;

struct Received {
  std::string bytes;
  std::vector<std::uint64_t> at_ns;  // when each byte went
  bool hung_up = false;
  std::uint64_t ended_ns = 0;
};

// The event loop on a fake clock: runs from `from` until `until` or until nothing more is due,
// always jumping straight to the next due time.
void Drive(Simulator& sim, Received& line, std::uint64_t from, std::uint64_t until,
           unsigned bps = kBps) {
  std::uint64_t now = from;
  while (now <= until) {
    sim.Advance(now);
    const std::string_view reply = sim.LineBytes(now, bps);
    line.bytes += reply;
    line.at_ns.insert(line.at_ns.end(), reply.size(), now);
    sim.LineSent(reply.size(), now, bps);
    const std::string_view flood = sim.FloodBytes(now);
    line.bytes += flood;
    line.at_ns.insert(line.at_ns.end(), flood.size(), now);
    sim.FloodSent(flood.size(), now);
    line.ended_ns = now;
    if (sim.HangUpDue(now)) {
      line.hung_up = true;
      return;
    }
    const auto wake = sim.NextWake(now, bps, false);
    if (!wake) return;
    now = *wake;
  }
}

SimulatorConfig Config() {
  SimulatorConfig config;
  config.seed = 4;
  config.start_utc = *ParseUtc("2024-03-15T12:00:00");
  return config;
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(SimulatorTest, NothingIsDueUntilTheMonitorAsks) {
  Simulator sim(Config());
  sim.Advance(0);
  EXPECT_FALSE(sim.NextWake(0, kBps, false));
}

TEST(SimulatorTest, PollIsAnsweredAfterComposingAtTheLineSpeed) {
  Simulator sim(Config());
  sim.Received(":SYST:STAT?\r");
  Received line;
  Drive(sim, line, 9800 * kMs, 60 * kSecond);
  ASSERT_TRUE(line.bytes.starts_with(":SYST:STAT?\r\n"));
  ASSERT_TRUE(line.bytes.ends_with("\r\nscpi > "));
  EXPECT_EQ(Count(line.bytes, "\r\n"), 1 + kPageLines);
  // Composed half a second after the query, so at 12:00:10 on the page clock.
  EXPECT_NE(line.bytes.find("UTC 12:00:10 15 Mar 2024"), std::string::npos);
  const std::size_t page_start = line.bytes.find("-----");
  EXPECT_GE(line.at_ns[page_start], 10300 * kMs);
  // And then no faster than 960 bytes per second.
  const std::size_t page_bytes = line.bytes.size() - page_start;
  EXPECT_GE(line.ended_ns - line.at_ns[page_start], (page_bytes - 1) * ByteTimeNs(kBps));
  EXPECT_FALSE(sim.NextWake(line.ended_ns, kBps, false)) << "idle again";
}

TEST(SimulatorTest, SameSeedAndStartGiveTheSameBytes) {
  Received first;
  Received second;
  for (Received* line : {&first, &second}) {
    Simulator sim(Config());
    sim.Received(":SYST:STAT?\r");
    Drive(sim, *line, 0, 60 * kSecond);
  }
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(first.at_ns, second.at_ns);
}

TEST(SimulatorTest, HangsUpInTheMiddleOfTheChosenPage) {
  SimulatorConfig config = Config();
  config.hangup_after_pages = 2;
  Simulator sim(std::move(config));
  Received line;
  sim.Received(":SYST:STAT?\r");
  Drive(sim, line, 0, 5 * kSecond);
  EXPECT_FALSE(line.hung_up);
  EXPECT_EQ(Count(line.bytes, "Self Test"), 1u);
  sim.Received(":SYST:STAT?\r");
  Drive(sim, line, 5 * kSecond, 60 * kSecond);
  ASSERT_TRUE(line.hung_up);
  const std::size_t second_page = line.bytes.rfind("----- Receiver Status") - 25;
  ASSERT_NE(second_page, std::string::npos);
  const std::size_t page_bytes = kPageLines * (kPageWidth + 2);
  EXPECT_EQ(line.bytes.size() - second_page, page_bytes / 2);
  EXPECT_EQ(Count(line.bytes, "Self Test"), 1u) << "the second page's end never went";
}

TEST(SimulatorTest, HangsUpAtTheSetTime) {
  SimulatorConfig config = Config();
  config.hangup_after_ns = 7 * kSecond;
  Simulator sim(std::move(config));
  EXPECT_EQ(sim.NextWake(0, kBps, false), 7 * kSecond);
  EXPECT_FALSE(sim.HangUpDue(7 * kSecond - 1));
  EXPECT_TRUE(sim.HangUpDue(7 * kSecond));
}

TEST(SimulatorTest, ScriptSendsAndSwitchesModeOnTime) {
  SimulatorConfig config = Config();
  config.script = ParseScript(
                      "at 1.5 send HELLO\\r\\n\n"
                      "at 2 mode holdover\n")
                      .events;
  Simulator sim(std::move(config));
  Received line;
  Drive(sim, line, 0, 2500 * kMs);
  ASSERT_EQ(line.bytes, "HELLO\r\n");
  EXPECT_EQ(line.at_ns.front(), 1500 * kMs);
  sim.Received(":SYST:STAT?\r");
  Drive(sim, line, 3000 * kMs, 60 * kSecond);
  EXPECT_NE(line.bytes.find(">> Holdover"), std::string::npos);
  EXPECT_NE(line.bytes.find("Holdover Duration: 0m 1s "), std::string::npos)
      << "in holdover since 2 s";
}

TEST(SimulatorTest, FloodKeepsItsOwnRateWhateverTheLineSpeed) {
  SimulatorConfig config = Config();
  config.flood_bytes_per_second = 5000;
  Simulator sim(std::move(config));
  Received line;
  Drive(sim, line, 0, 2 * kSecond, 1200);
  EXPECT_GE(line.bytes.size(), 9990u);
  EXPECT_LE(line.bytes.size(), 10001u + 5);
  ASSERT_TRUE(line.bytes.starts_with("FLOOD 00000001 "));
  const std::size_t first_end = line.bytes.find("\r\n");
  EXPECT_EQ(first_end, 62u);
  for (std::size_t i = 0; i < first_end; ++i)
    EXPECT_TRUE(line.bytes[i] >= 32 && line.bytes[i] < 127);
}

}  // namespace
}  // namespace velk::receiver
