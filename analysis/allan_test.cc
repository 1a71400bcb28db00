#include "analysis/allan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace velk::analysis {
namespace {

// The least-squares slope of log(adev) against log(tau) over the points with tau in [lo, hi].
double LogLogSlope(const std::vector<AdevPoint>& points, double lo, double hi) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (const AdevPoint& p : points) {
    if (p.tau_s < lo || p.tau_s > hi) continue;
    const double lx = std::log(p.tau_s), ly = std::log(p.adev);
    sx += lx, sy += ly, sxx += lx * lx, sxy += lx * ly;
    ++n;
  }
  EXPECT_GE(n, 3) << "too few points to fit a slope";
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

std::vector<double> WhiteNoise(std::size_t n, double sigma, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal(0.0, sigma);
  std::vector<double> v(n);
  for (double& x : v) x = normal(generator);
  return v;
}

std::vector<double> RunningSum(const std::vector<double>& v) {
  std::vector<double> sum(v.size());
  double s = 0;
  for (std::size_t i = 0; i < v.size(); ++i) sum[i] = s += v[i];
  return sum;
}

// The "1 through 9" frequency data set of the stability-analysis literature: published overlapping
// ADEV 0.7071 at tau0. A frequency ramp of slope 1 per tau0 gives exactly tau / sqrt(2) at every
// tau, and N - 2m terms from its N = 10 phase samples.
TEST(OverlappingAdev, OneThroughNineFrequencyData) {
  const std::vector<double> y = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<double> x = PhaseFromFrequency(y, 1.0);
  ASSERT_EQ(x.size(), 10u);
  const auto points = OverlappingAdev(x, 1.0, {.min_terms = 1});
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[0].adev, 0.7071, 5e-5);
  const std::size_t expected_terms[] = {8, 6, 2};
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double tau = std::pow(2.0, static_cast<double>(k));
    EXPECT_DOUBLE_EQ(points[k].tau_s, tau);
    EXPECT_NEAR(points[k].adev, tau / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(points[k].terms, expected_terms[k]);
  }
}

// Ten seconds between samples scales tau, and leaves the deviation of the same phase series
// scaled by 1/tau0 (phase in seconds over a tau ten times as long).
TEST(OverlappingAdev, TauFollowsTheSampleSpacing) {
  const std::vector<double> x =
      PhaseFromFrequency(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1.0);
  const auto at1 = OverlappingAdev(x, 1.0);
  const auto at10 = OverlappingAdev(x, 10.0);
  ASSERT_EQ(at1.size(), at10.size());
  for (std::size_t k = 0; k < at1.size(); ++k) {
    EXPECT_DOUBLE_EQ(at10[k].tau_s, 10 * at1[k].tau_s);
    EXPECT_NEAR(at10[k].adev, at1[k].adev / 10, 1e-12);
  }
}

// White phase noise of deviation s: every second difference has variance 6 s^2, so
// adev = sqrt(3) s / tau (slope -1). White frequency noise of deviation s per tau0 = 1 s:
// adev = s / sqrt(tau) (slope -1/2). Random-walk frequency noise: slope +1/2.
TEST(OverlappingAdev, NoiseTypesGiveTheirSlopesAndLevels) {
  constexpr std::size_t n = 1 << 17;
  constexpr double s = 1e-9;

  const auto white_pm = OverlappingAdev(WhiteNoise(n, s, 1), 1.0);
  EXPECT_NEAR(LogLogSlope(white_pm, 1, 1024), -1.0, 0.03);
  for (const AdevPoint& p : white_pm) {
    if (p.tau_s > 256) break;
    EXPECT_NEAR(p.adev / (std::sqrt(3.0) * s / p.tau_s), 1.0, 0.06) << "tau " << p.tau_s;
  }

  const auto white_fm = OverlappingAdev(RunningSum(WhiteNoise(n, s, 2)), 1.0);
  EXPECT_NEAR(LogLogSlope(white_fm, 1, 1024), -0.5, 0.05);
  for (const AdevPoint& p : white_fm) {
    if (p.tau_s > 256) break;
    EXPECT_NEAR(p.adev / (s / std::sqrt(p.tau_s)), 1.0, 0.08) << "tau " << p.tau_s;
  }

  const auto rw_fm = OverlappingAdev(RunningSum(RunningSum(WhiteNoise(n, s, 3))), 1.0);
  EXPECT_NEAR(LogLogSlope(rw_fm, 4, 1024), 0.5, 0.1);
}

// A missing poll removes the terms that touch it, and nothing else: the ramp's value stays exact,
// and each interior gap costs three terms per tau (as x[i], x[i+m] and x[i+2m]).
TEST(OverlappingAdev, AbsentSamplesRemoveOnlyTheTermsTouchingThem) {
  std::vector<double> x(41);  // the phase of a frequency ramp: x = i^2 / 2
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * static_cast<double>(i * i);
  x[20] = kAbsent;
  const auto points = OverlappingAdev(x, 1.0, {.min_terms = 1});
  ASSERT_FALSE(points.empty());
  for (const AdevPoint& p : points) {
    const std::size_t m = static_cast<std::size_t>(p.tau_s);
    std::size_t touching = 0;
    for (std::size_t i = 0; i + 2 * m < x.size(); ++i) {
      touching += (i == 20 || i + m == 20 || i + 2 * m == 20) ? 1 : 0;
    }
    EXPECT_EQ(p.terms, x.size() - 2 * m - touching) << "m " << m;
    EXPECT_NEAR(p.adev, p.tau_s / std::sqrt(2.0), 1e-9) << "m " << m;
  }
  EXPECT_EQ(points[0].terms, 41u - 2 - 3);
}

// Many scattered gaps (a poll lost in every seven) leave the white-noise level where it was.
TEST(OverlappingAdev, ScatteredGapsKeepTheLevel) {
  std::vector<double> x = WhiteNoise(1 << 15, 1e-9, 4);
  const auto full = OverlappingAdev(x, 1.0);
  for (std::size_t i = 3; i < x.size(); i += 7) x[i] = kAbsent;
  const auto gapped = OverlappingAdev(x, 1.0);
  ASSERT_EQ(full.size(), gapped.size());
  for (std::size_t k = 0; k < full.size() && full[k].tau_s <= 128; ++k) {
    EXPECT_LT(gapped[k].terms, full[k].terms);
    EXPECT_NEAR(gapped[k].adev / full[k].adev, 1.0, 0.05) << "tau " << full[k].tau_s;
  }
}

TEST(OverlappingAdev, LimitsAndDegenerateInput) {
  const std::vector<double> ramp = PhaseFromFrequency(std::vector<double>(1000, 1e-9), 10.0);
  struct Case {
    const char* what;
    std::vector<double> x;
    double tau0;
    AdevLimits limits;
    std::size_t points;
    double last_tau;
  };
  const std::vector<double> absent(50, kAbsent);
  const Case cases[] = {
      {"no samples", {}, 1.0, {}, 0, 0},
      {"two samples", {0, 1}, 1.0, {}, 0, 0},
      {"three samples, one term", {0, 1, 2}, 1.0, {.min_terms = 1}, 1, 1},
      {"three samples, too few terms", {0, 1, 2}, 1.0, {}, 0, 0},
      {"zero spacing", ramp, 0.0, {}, 0, 0},
      {"negative spacing", ramp, -1.0, {}, 0, 0},
      {"every sample absent", absent, 1.0, {.min_terms = 1}, 0, 0},
      // 1001 samples: m up to 256 keeps 2m < N with 489 terms; m = 512 would need 1025.
      {"up to N / 2", ramp, 10.0, {}, 9, 2560},
      {"a day at most", ramp, 600.0, {}, 8, 76800},
      {"an hour at most", ramp, 10.0, {.max_tau_s = 3600}, 9, 2560},
      {"ten minutes at most", ramp, 10.0, {.max_tau_s = 600}, 6, 320},
      {"at least 500 terms", ramp, 10.0, {.min_terms = 500}, 8, 1280},
  };
  for (const Case& c : cases) {
    const auto points = OverlappingAdev(c.x, c.tau0, c.limits);
    EXPECT_EQ(points.size(), c.points) << c.what;
    if (!points.empty() && points.size() == c.points) {
      EXPECT_DOUBLE_EQ(points.back().tau_s, c.last_tau) << c.what;
    }
    for (const AdevPoint& p : points) EXPECT_GE(p.terms, c.limits.min_terms) << c.what;
  }
}

// A frequency series converted to phase: a missing reading loses the phase from there on.
TEST(PhaseFromFrequency, RunningSumAndLostPhase) {
  const auto x = PhaseFromFrequency(std::vector<double>{1e-9, kAbsent, 2e-9}, 10.0);
  ASSERT_EQ(x.size(), 4u);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_DOUBLE_EQ(x[1], 1e-8);
  EXPECT_TRUE(std::isnan(x[2]));
  EXPECT_TRUE(std::isnan(x[3]));
}

}  // namespace
}  // namespace velk::analysis
