// velk_stability_bench: the time to compute the stability of a month's phase record as the
// dashboard does it: 30 days of 1 PPS readings at velkd's 10 s poll (259200 slots, a reading
// lost here and there and one hour-long gap), the four overlapping deviations at every octave
// with their noise types, degrees of freedom and intervals (analysis::AnalyseStability). The
// best and the median of seven runs; the run fails (exit status 1) when the median passes the
// promise of 200 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "analysis/stability.h"

namespace {

constexpr double kTau0 = 10;
constexpr std::size_t kSlots = 30 * 8640;
constexpr double kTargetMs = 200;

// White phase noise of 3 ns and a random walk of frequency small enough to stay below it at a
// day, as a locked receiver's 1 PPS shows; absent readings as NaN.
std::vector<double> MonthOfPhase() {
  std::mt19937_64 random(25);
  std::normal_distribution<double> white(0, 3e-9);
  std::normal_distribution<double> walk(0, 2e-14);
  std::uniform_real_distribution<double> lost(0, 1);
  std::vector<double> x(kSlots);
  double frequency = 0, phase = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    frequency += walk(random);
    phase += frequency * kTau0;
    x[i] = phase + white(random);
    if (lost(random) < 0.001) x[i] = velk::analysis::kAbsent;
  }
  std::fill(x.begin() + 12 * 8640, x.begin() + 12 * 8640 + 360, velk::analysis::kAbsent);
  return x;
}

}  // namespace

int main() {
  const std::vector<double> phase = MonthOfPhase();
  std::vector<double> ms;
  std::size_t points = 0;
  for (int run = 0; run < 7; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const velk::analysis::Stability s = velk::analysis::AnalyseStability(phase, kTau0);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    points = 0;
    for (const auto& curve : s.curves) points += curve.size();
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf(
      "stability: four deviations over 30 days at 10 s (%zu slots)  %8.1f ms (target < %.0f), "
      "best %.1f ms, %zu points\n",
      kSlots, median, kTargetMs, ms.front(), points);
  if (median > kTargetMs) {
    std::printf("stability: the median passed its target of %.0f ms\n", kTargetMs);
    return 1;
  }
  return 0;
}
