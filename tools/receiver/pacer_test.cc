/*
 * Checks the pacer on made-up nanosecond times, with no real clock and no sleeping. Drain plays a
 * whole sender, going round Allowance, Sent and NextDue until its bytes are gone, and MostInWindow
 * turns the record it returns into a peak rate. The tests on idling, stalls and speed changes then
 * call the pacer directly, each with a fresh Pacer, to pin one rule at a time.
 */
#include "tools/receiver/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace velk::receiver {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kMs = 1'000'000;

struct Send {
  std::uint64_t at_ns;
  std::size_t count;
};

// A sender on a fake clock: wakes when the pacer says (plus `lateness`, as a real sleep overshoots
// a little), sends all it is allowed, and records each write.
std::vector<Send> Drain(Pacer& pacer, std::size_t bytes, std::uint64_t byte_ns, std::uint64_t start,
                        std::uint64_t lateness = 0) {
  std::vector<Send> sends;
  std::uint64_t now = start;
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, pacer.Allowance(now, byte_ns));
    bytes -= n;
    pacer.Sent(n, now, byte_ns, bytes == 0);
    EXPECT_GT(n, 0u) << "woken at " << now << " for nothing: a sender would spin";
    // With nothing allowed, `bytes` would never shrink, so the loop ends here after the failure is
    // reported.
    if (n == 0) break;
    sends.push_back({now, n});
    now = pacer.NextDue(now, byte_ns) + lateness;
  }
  return sends;
}

// The most bytes sent in any window of `window_ns`.
std::size_t MostInWindow(const std::vector<Send>& sends, std::uint64_t window_ns) {
  std::size_t most = 0;
  std::size_t in_window = 0;
  std::deque<Send> window;
  for (const Send& s : sends) {
    window.push_back(s);
    in_window += s.count;
    // The window is half open: a send exactly `window_ns` old has left it, so two sends one second
    // apart never share a one-second window.
    while (window.front().at_ns + window_ns <= s.at_ns) {
      in_window -= window.front().count;
      window.pop_front();
    }
    most = std::max(most, in_window);
  }
  return most;
}

TEST(PacerTest, ByteTimeIsTenBitsRoundedTowardsSlow) {
  EXPECT_EQ(ByteTimeNs(9600), 1041667u);  // 1041666.67
  EXPECT_EQ(ByteTimeNs(10), kSecond);
  EXPECT_EQ(ByteTimeNs(19200), 520834u);
}

TEST(PacerTest, NeverAboveTheLineRateAndSmoothAtEverySpeed) {
  struct Case {
    std::uint64_t bits_per_second;
    std::uint64_t lateness_ns;
    std::size_t most_per_write;
  };
  // Lateness at 9600 and 19200 stays below one byte time, so writes stay single. At 115200 the
  // ceiling is 12: 11 whole byte times fit in the 1 ms of lateness, plus the byte now due.
  for (const Case c : {Case{75, 0, 1}, Case{1200, 0, 1}, Case{9600, 0, 1}, Case{9600, 80'000, 1},
                       Case{19200, 150'000, 1}, Case{115200, 60'000, 12}}) {
    Pacer pacer;
    const std::uint64_t byte_ns = ByteTimeNs(c.bits_per_second);
    const std::size_t rate = c.bits_per_second / 10;
    const std::size_t total = rate * 5 + 7;
    const auto sends = Drain(pacer, total, byte_ns, 3 * kSecond, c.lateness_ns);
    SCOPED_TRACE(c.bits_per_second);
    // The slack is one byte for the window's edge plus a millisecond's worth of catch-up: 11520 +
    // 1 + 11 at 115200 bit/s.
    EXPECT_LE(MostInWindow(sends, kSecond), rate + 1 + rate / 1000);
    std::size_t biggest = 0;
    std::uint64_t longest_gap = 0;
    for (std::size_t i = 0; i < sends.size(); ++i) {
      biggest = std::max(biggest, sends[i].count);
      if (i > 0) longest_gap = std::max(longest_gap, sends[i].at_ns - sends[i - 1].at_ns);
    }
    EXPECT_LE(biggest, c.most_per_write) << "bytes trickle, they do not burst";
    EXPECT_LE(longest_gap, std::max(byte_ns * 2, 2 * kMs)) << "and no long gap between them";
    // Late wake-ups are caught up, so the line still runs at nearly its full rate.
    const double seconds = static_cast<double>(sends.back().at_ns - sends.front().at_ns) / 1e9;
    EXPECT_LT(seconds, static_cast<double>(total) / static_cast<double>(rate) * 1.01);
  }
}

TEST(PacerTest, NoCreditSavedUpWhileIdle) {
  Pacer pacer;
  const std::uint64_t byte_ns = ByteTimeNs(9600);
  Drain(pacer, 10, byte_ns, 0);
  const std::uint64_t later = 60 * kSecond;
  EXPECT_EQ(pacer.Allowance(later, byte_ns), 1u);
  pacer.Sent(1, later, byte_ns, false);
  // The byte just sent used up the only turn, although a minute had passed without traffic.
  EXPECT_EQ(pacer.Allowance(later, byte_ns), 0u);
  EXPECT_EQ(pacer.NextDue(later, byte_ns), later + byte_ns);
}

TEST(PacerTest, LastByteStillOnTheLineHoldsBackTheNextRun) {
  Pacer pacer;
  const std::uint64_t byte_ns = ByteTimeNs(1200);
  pacer.Sent(1, kSecond, byte_ns, true);
  // The queue is empty but the byte still takes its 8,333,334 ns, so one nanosecond before that is
  // too early.
  EXPECT_EQ(pacer.Allowance(kSecond + byte_ns - 1, byte_ns), 0u);
  EXPECT_EQ(pacer.NextDue(kSecond + 1, byte_ns), kSecond + byte_ns);
}

TEST(PacerTest, LongStallCatchesUpByOneMillisecondAtMost) {
  Pacer pacer;
  const std::uint64_t byte_ns = ByteTimeNs(115200);
  pacer.Sent(1, kSecond, byte_ns, false);
  // Over 5,700 turns went by during the stall, yet only those within kMaxLateNs count.
  const std::size_t burst = pacer.Allowance(kSecond + 500 * kMs, byte_ns);
  EXPECT_EQ(burst, 1 + Pacer::kMaxLateNs / byte_ns);
}

TEST(PacerTest, SpeedChangeTakesEffectAtTheNextByte) {
  Pacer pacer;
  std::uint64_t now = kSecond;
  const std::uint64_t fast = ByteTimeNs(9600);
  const std::uint64_t slow = ByteTimeNs(1200);
  pacer.Sent(1, now, fast, false);
  now = pacer.NextDue(now, fast);
  // The wait for this turn was set by the fast byte before it; the slow byte time first shows in
  // the turn after.
  ASSERT_EQ(pacer.Allowance(now, slow), 1u);
  pacer.Sent(1, now, slow, false);
  EXPECT_EQ(pacer.NextDue(now, slow), now + slow);
}

}  // namespace
}  // namespace velk::receiver
