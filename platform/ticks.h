// The system clock tick: 1193182 / 65536 ticks per second. Tick n falls at
// n * 65536 / 1193182 s after the start, so counting never drifts.
#pragma once

#include <cstdint>

namespace velk {

inline constexpr std::uint64_t kTickNumerator = 1193182;                // ticks ...
inline constexpr std::uint64_t kTickDenominatorNs = 65536000000000ULL;  // ... per this many ns

// Whole ticks that have fallen by `ns`.
constexpr std::uint64_t TicksAt(std::uint64_t ns) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * kTickNumerator /
                                    kTickDenominatorNs);
}

// The first nanosecond at which tick `tick` has fallen.
constexpr std::uint64_t NsOfTick(std::uint64_t tick) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * kTickDenominatorNs;
  return static_cast<std::uint64_t>((scaled + kTickNumerator - 1) / kTickNumerator);
}

static_assert(TicksAt(NsOfTick(55)) == 55 && TicksAt(NsOfTick(55) - 1) == 54);
static_assert(NsOfTick(18) < 1000000000ULL && NsOfTick(19) > 1000000000ULL);

}  // namespace velk
