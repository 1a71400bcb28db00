// The sky over the simulated antenna: a GPS-like constellation of satellites on circular orbits
// (six planes at 55 degrees, half a sidereal day per revolution) seen from a fixed site on a
// spherical Earth. Good enough for plausible, slowly moving elevations and azimuths; not for
// navigation. Everything follows from the seed and the UTC second.
#pragma once

#include <cstdint>
#include <vector>

namespace velk::receiver {

struct Site {
  double latitude_deg = 0;   // north positive
  double longitude_deg = 0;  // east positive
  double height_m = 0;
};

struct SatelliteView {
  int prn = 0;
  double elevation_deg = 0;  // -90 to 90
  double azimuth_deg = 0;    // 0 to 360, from north through east
};

// A site on land-ish latitudes (between 20 and 60 degrees, north or south) chosen by the seed.
Site SiteFor(std::uint64_t seed);

class Constellation {
 public:
  static constexpr int kPlanes = 6;
  static constexpr int kSlotsPerPlane = 5;
  static constexpr int kSatellites = kPlanes * kSlotsPerPlane;

  explicit Constellation(std::uint64_t seed);

  // Every satellite above the horizon, in PRN order.
  std::vector<SatelliteView> AboveHorizon(const Site& site, std::int64_t utc_seconds) const;

 private:
  struct Orbit {
    int prn;
    double node_rad;      // right ascension of the ascending node at the epoch
    double latitude_rad;  // argument of latitude at the epoch
  };
  Orbit orbits_[kSatellites];
};

}  // namespace velk::receiver
