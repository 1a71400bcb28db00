// Whether a point of a stability curve rests on enough of the record to be drawn. The
// overlapping estimators count many terms at a long tau, but their terms share readings: at the
// longest taus the record holds only one or two stretches of a term's length side by side, and
// the point says little however many terms it counts. A point is backed when the record holds
// at least kLeastIndependentTerms of its terms that share no reading (for the Allan deviation,
// a record at least eight of its taus long).
#pragma once

#include <cstddef>

#include "analysis/deviations.h"

namespace velk::dashboard {

inline constexpr std::size_t kLeastIndependentTerms = 4;

// The terms of `deviation` at averaging factor m (m >= 1) that fit end to end in `slots`
// readings, none sharing a reading.
std::size_t IndependentTerms(analysis::Deviation deviation, std::size_t m, std::size_t slots);

inline bool Backed(analysis::Deviation deviation, std::size_t m, std::size_t slots) {
  return IndependentTerms(deviation, m, slots) >= kLeastIndependentTerms;
}

}  // namespace velk::dashboard
