// PollCheck with nothing due, the check made before almost every step of the program. On a
// host with the alarm it is flag tests; on one without, a clock read and a comparison. The
// fixed clock isolates the timer's own work; the monotonic one adds the clock read the Linux
// host would make.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

#include "control/poll_timer.h"

namespace velk::bench {
namespace {

class FixedClockHost final : public Host {
 public:
  explicit FixedClockHost(bool alarm) : has_alarm_(alarm) {}
  std::uint64_t NowNs() override { return 1'000'000; }
  void Wait(const WaitRequest&) override {}
  bool EndRequested() const override { return false; }
  void SetBackground(BackgroundWork*) override {}
  void GiveBackHooks() override {}
  // The alarm lowers the flag until its time, which a fixed clock never reaches.
  void SetAlarm(std::uint64_t at_ns) override {
    if (has_alarm_) alarm_.store(at_ns <= NowNs());
  }

 private:
  bool has_alarm_;
};

// A host without an alarm whose clock is CLOCK_MONOTONIC, read as the Linux host reads it.
class MonotonicHost final : public Host {
 public:
  std::uint64_t NowNs() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
  }
  void Wait(const WaitRequest&) override {}
  bool EndRequested() const override { return false; }
  void SetBackground(BackgroundWork*) override {}
  void GiveBackHooks() override {}
};

class NoPoll final : public PollHandler {
 public:
  void PollStatus() override { ++polls; }
  int polls = 0;
};

void RunChecks(benchmark::State& state, Host& host) {
  NoPoll handler;
  PollTimer timer(host);
  timer.ArmPollTimer(3600.0f, handler);  // an hour: nothing falls due while this runs
  timer.StartPollTimer();
  for (auto _ : state) {
    timer.PollCheck(false);
    benchmark::ClobberMemory();
  }
  if (handler.polls != 0) state.SkipWithError("a poll ran");
  state.SetItemsProcessed(state.iterations());
}

void BM_PollCheckNothingDueAlarm(benchmark::State& state) {
  FixedClockHost host(true);
  RunChecks(state, host);
}
BENCHMARK(BM_PollCheckNothingDueAlarm);

void BM_PollCheckNothingDueNoAlarm(benchmark::State& state) {
  FixedClockHost host(false);
  RunChecks(state, host);
}
BENCHMARK(BM_PollCheckNothingDueNoAlarm);

void BM_PollCheckNothingDueMonotonicClock(benchmark::State& state) {
  MonotonicHost host;
  RunChecks(state, host);
}
BENCHMARK(BM_PollCheckNothingDueMonotonicClock);

}  // namespace
}  // namespace velk::bench
