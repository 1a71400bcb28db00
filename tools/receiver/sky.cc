#include "tools/receiver/sky.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

#include "tools/receiver/noise.h"

namespace velk::receiver {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr double kOrbitRadiusKm = 26560.0;
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kInclinationRad = 55.0 * kDegree;
constexpr double kOrbitPeriodS = 43082.05;  // half a sidereal day
constexpr double kEarthRotationRadPerS = 7.2921151467e-5;
constexpr int kPrnCount = 32;

// Reduces an angle of any size to [0, 2 pi) before it meets sin/cos, so that large epoch
// seconds lose no precision.
double Wrap(double rad) {
  const double wrapped = std::fmod(rad, 2 * kPi);
  return wrapped < 0 ? wrapped + 2 * kPi : wrapped;
}

// The angle turned in `seconds` by something that turns once every `period_s`. Whole turns are
// taken off first so that epoch seconds near 2e9 still give sub-microradian precision.
double Advance(std::int64_t seconds, double period_s) {
  const double periods = std::floor(static_cast<double>(seconds) / period_s);
  const double rest = static_cast<double>(seconds) - periods * period_s;
  return 2 * kPi * rest / period_s;
}

}  // namespace

Site SiteFor(std::uint64_t seed) {
  Site site;
  const double latitude = 20.0 + 40.0 * Unit(Hash(seed, 0x517E, 1));
  site.latitude_deg = (Hash(seed, 0x517E, 2) & 1) ? latitude : -latitude;
  site.longitude_deg = -180.0 + 360.0 * Unit(Hash(seed, 0x517E, 3));
  site.height_m = std::round(10.0 + 400.0 * Unit(Hash(seed, 0x517E, 4)));
  return site;
}

Constellation::Constellation(std::uint64_t seed) {
  // Thirty of the thirty-two PRNs fly, in an order the seed shuffles.
  std::array<int, kPrnCount> prns{};
  std::iota(prns.begin(), prns.end(), 1);
  for (int i = kPrnCount - 1; i > 0; --i) {
    const auto j = static_cast<int>(Hash(seed, 0x5A7, static_cast<std::uint64_t>(i)) %
                                    static_cast<std::uint64_t>(i + 1));
    std::swap(prns[static_cast<std::size_t>(i)], prns[static_cast<std::size_t>(j)]);
  }
  const double plane_offset = 2 * kPi * Unit(Hash(seed, 0x91A, 0));
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int slot = 0; slot < kSlotsPerPlane; ++slot) {
      const int index = plane * kSlotsPerPlane + slot;
      const double jitter = 0.3 * Signed(Hash(seed, 0x510, static_cast<std::uint64_t>(index)));
      orbits_[index] = Orbit{
          prns[static_cast<std::size_t>(index)],
          Wrap(plane_offset + plane * kPi / 3),
          Wrap(slot * 2 * kPi / kSlotsPerPlane + plane * 0.4 + jitter),
      };
    }
  }
}

std::vector<SatelliteView> Constellation::AboveHorizon(const Site& site,
                                                       std::int64_t utc_seconds) const {
  const double phi = site.latitude_deg * kDegree;
  const double lambda = site.longitude_deg * kDegree;
  const double observer[3] = {kEarthRadiusKm * std::cos(phi) * std::cos(lambda),
                              kEarthRadiusKm * std::cos(phi) * std::sin(lambda),
                              kEarthRadiusKm * std::sin(phi)};
  const double orbit_turn = Advance(utc_seconds, kOrbitPeriodS);
  const double earth_turn = Advance(utc_seconds, 2 * kPi / kEarthRotationRadPerS);

  std::vector<SatelliteView> views;
  for (const Orbit& orbit : orbits_) {
    const double u = Wrap(orbit.latitude_rad + orbit_turn);
    const double node = Wrap(orbit.node_rad - earth_turn);  // the node as the Earth turns under it
    const double sat[3] = {
        kOrbitRadiusKm * (std::cos(u) * std::cos(node) -
                          std::sin(u) * std::cos(kInclinationRad) * std::sin(node)),
        kOrbitRadiusKm * (std::cos(u) * std::sin(node) +
                          std::sin(u) * std::cos(kInclinationRad) * std::cos(node)),
        kOrbitRadiusKm * std::sin(u) * std::sin(kInclinationRad),
    };
    const double d[3] = {sat[0] - observer[0], sat[1] - observer[1], sat[2] - observer[2]};
    const double east = -std::sin(lambda) * d[0] + std::cos(lambda) * d[1];
    const double north = -std::sin(phi) * std::cos(lambda) * d[0] -
                         std::sin(phi) * std::sin(lambda) * d[1] + std::cos(phi) * d[2];
    const double up = std::cos(phi) * std::cos(lambda) * d[0] +
                      std::cos(phi) * std::sin(lambda) * d[1] + std::sin(phi) * d[2];
    const double elevation = std::atan2(up, std::hypot(east, north)) / kDegree;
    if (elevation <= 0) continue;
    double azimuth = std::atan2(east, north) / kDegree;
    if (azimuth < 0) azimuth += 360.0;
    views.push_back({orbit.prn, elevation, azimuth});
  }
  std::sort(views.begin(), views.end(),
            [](const SatelliteView& a, const SatelliteView& b) { return a.prn < b.prn; });
  return views;
}

}  // namespace velk::receiver
