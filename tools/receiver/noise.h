// Deterministic noise: every "random" value on the status page is a hash of the seed and of what
// it describes (a satellite, a second of time), so a page is a pure function of seed and clock and
// nothing has to be remembered between polls.
#pragma once

#include <cstdint>

namespace velk::receiver {

// The splitmix64 finaliser: a cheap bijective mix with good avalanche.
constexpr std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

constexpr std::uint64_t Hash(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
  return Mix(Mix(Mix(seed) ^ a) ^ b);
}

// A hash mapped onto [0, 1).
constexpr double Unit(std::uint64_t hash) {
  return static_cast<double>(hash >> 11) * (1.0 / 9007199254740992.0);
}

// A hash mapped onto [-1, 1).
constexpr double Signed(std::uint64_t hash) {
  return 2.0 * Unit(hash) - 1.0;
}

}  // namespace velk::receiver
