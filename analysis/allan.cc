#include "analysis/allan.h"

#include <cmath>

namespace velk::analysis {

namespace {

struct Sum {
  double squares = 0;
  std::size_t terms = 0;
};

Sum SecondDifferences(std::span<const double> x, std::size_t m) {
  Sum sum;
  const std::size_t last = x.size() - 2 * m;  // terms for i in [0, last)
  for (std::size_t i = 0; i < last; ++i) {
    const double d = x[i + 2 * m] - 2 * x[i + m] + x[i];
    if (std::isnan(d)) continue;  // a term touching an absent sample
    sum.squares += d * d;
    ++sum.terms;
  }
  return sum;
}

}  // namespace

std::vector<AdevPoint> OverlappingAdev(std::span<const double> phase_s, double tau0_s,
                                       AdevLimits limits) {
  std::vector<AdevPoint> points;
  if (!(tau0_s > 0) || phase_s.size() < 3) return points;
  for (std::size_t m = 1; 2 * m < phase_s.size(); m *= 2) {
    const double tau = static_cast<double>(m) * tau0_s;
    if (tau > limits.max_tau_s) break;
    const Sum sum = SecondDifferences(phase_s, m);
    if (sum.terms == 0 || sum.terms < limits.min_terms) continue;
    const double variance = sum.squares / (2 * tau * tau * static_cast<double>(sum.terms));
    points.push_back({.tau_s = tau, .adev = std::sqrt(variance), .terms = sum.terms});
  }
  return points;
}

std::vector<double> PhaseFromFrequency(std::span<const double> frequency, double tau0_s) {
  std::vector<double> phase;
  phase.reserve(frequency.size() + 1);
  double x = 0;
  phase.push_back(x);
  for (double y : frequency) {
    x += y * tau0_s;  // NaN stays NaN: the phase is lost from a missing reading on
    phase.push_back(x);
  }
  return phase;
}

}  // namespace velk::analysis
