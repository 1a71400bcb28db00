#include "tools/receiver/status_page.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "tools/receiver/civil_time.h"
#include "tools/receiver/noise.h"

namespace velk::receiver {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// What each clock mode means for the rest of the page.
struct ModeTraits {
  ClockMode mode;
  std::string_view name;
  bool outputs_valid;
  bool measures_pps;  // a 1PPS time interval against GPS exists
  int ffom;
  std::string_view pps_state;
  std::string_view oven;
  std::string_view gps;
  std::string_view alarm;
};

constexpr std::array<ModeTraits, 4> kModeTraits{{
    {ClockMode::kLocked, "Locked", true, true, 0, "synchronised to UTC", "OK", "OK", "none"},
    {ClockMode::kRecovery, "Recovery", true, true, 1, "steering back to UTC", "OK", "OK", "none"},
    {ClockMode::kHoldover, "Holdover", true, false, 2, "free running (holdover)", "OK", "NO SIGNAL",
     "GPS reference lost, holding over"},
    {ClockMode::kPowerUp, "Power-up", false, false, 3, "not synchronised", "WARMING", "OK",
     "oscillator warming up, outputs not valid"},
}};

const ModeTraits& TraitsOf(ClockMode mode) {
  for (const ModeTraits& traits : kModeTraits) {
    if (traits.mode == mode) return traits;
  }
  return kModeTraits[0];
}

// printf into a line, blank-padded to the page width. Never cut: a line that came out too long
// is a layout fault that the tests are there to catch.
[[gnu::format(printf, 1, 2)]] std::string Line(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string line(buffer, static_cast<std::size_t>(std::clamp(n, 0, 255)));
  if (line.size() < kPageWidth) line.append(kPageWidth - line.size(), ' ');
  return line;
}

// `left`, then `right` ending at the page's last column.
std::string Spread(std::string_view left, std::string_view right) {
  std::string line(left);
  const std::size_t used = left.size() + right.size();
  line.append(used < kPageWidth ? kPageWidth - used : 1, ' ');
  line += right;
  return line;
}

double Wave(std::int64_t t, double period_s, double phase) {
  return std::sin(kTwoPi * std::fmod(static_cast<double>(t), period_s) / period_s + phase);
}

// "N 48:51:29.76" or "E 002:17:40.03": degrees, minutes, seconds to hundredths.
std::string Angle(double degrees, char positive, char negative, int degree_digits) {
  const auto centi = static_cast<long long>(std::llround(std::fabs(degrees) * 360000.0));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c %0*lld:%02lld:%02lld.%02lld",
                degrees < 0 ? negative : positive, degree_digits, centi / 360000, centi / 6000 % 60,
                centi / 100 % 60, centi % 100);
  return buffer;
}

struct Tracked {
  SatelliteView view;
  int carrier_to_noise;  // dB-Hz; 0 for one not tracked
};

std::string SatelliteCell(const Tracked* sat) {
  if (sat == nullptr) return std::string(20, ' ');
  char buffer[48];
  char cn[16] = " --";
  if (sat->carrier_to_noise > 0) std::snprintf(cn, sizeof cn, "%3d", sat->carrier_to_noise);
  std::snprintf(buffer, sizeof buffer, "%3d  %4d  %4d  %3s", sat->view.prn,
                static_cast<int>(std::lround(sat->view.elevation_deg)),
                static_cast<int>(std::lround(sat->view.azimuth_deg)) % 360, cn);
  return buffer;
}

}  // namespace

std::string_view ClockModeName(ClockMode mode) {
  return TraitsOf(mode).name;
}

std::optional<ClockMode> ClockModeFromName(std::string_view name) {
  for (const ModeTraits& traits : kModeTraits) {
    if (traits.name.size() != name.size()) continue;
    const bool same = std::equal(name.begin(), name.end(), traits.name.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
    if (same) return traits.mode;
  }
  return std::nullopt;
}

StatusPage::StatusPage(std::uint64_t seed) : seed_(seed), site_(SiteFor(seed)), sky_(seed) {}

std::vector<std::string> StatusPage::Compose(const PageConditions& c) const {
  const ModeTraits& traits = TraitsOf(c.mode);
  const std::int64_t t = c.utc_seconds;
  const std::int64_t in_mode = std::max<std::int64_t>(c.mode_seconds, 0);
  const auto phase = [this](std::uint64_t what) { return kTwoPi * Unit(Hash(seed_, 0xF00, what)); };

  // Figures of merit: TFOM wanders between neighbours while locked and climbs in holdover.
  const double wobble = Unit(Hash(seed_, 0x7F0, static_cast<std::uint64_t>(t / 10)));
  int tfom = 3;
  switch (c.mode) {
    case ClockMode::kLocked:
      tfom = wobble < 0.2 ? 2 : (wobble > 0.85 ? 4 : 3);
      break;
    case ClockMode::kRecovery:
      tfom = wobble < 0.5 ? 4 : 5;
      break;
    case ClockMode::kHoldover:
      tfom = static_cast<int>(std::min<std::int64_t>(9, 4 + in_mode / 900));
      break;
    case ClockMode::kPowerUp:
      tfom = 9;
      break;
  }

  char interval[24] = "        --";
  if (traits.measures_pps) {
    double ns = 6.0 * Wave(t, 173, phase(1)) + 3.0 * Wave(t, 41, phase(2)) +
                0.8 * Signed(Hash(seed_, 0x771, static_cast<std::uint64_t>(t)));
    if (c.mode == ClockMode::kRecovery)
      ns += 250.0 * std::exp(-static_cast<double>(in_mode) / 240.0);
    std::snprintf(interval, sizeof interval, "%+8.1f ns", ns);
  }

  double predicted_us = 0.40 + 0.05 * Wave(t, 7200, phase(3));
  if (c.mode == ClockMode::kHoldover) predicted_us += 1.2e-4 * static_cast<double>(in_mode);
  predicted_us = std::min(predicted_us, 999.99);  // the field's width
  char predicted[16] = "    --";
  if (c.mode != ClockMode::kPowerUp)
    std::snprintf(predicted, sizeof predicted, "%6.2f", predicted_us);

  char elapsed[64] = "--";
  if (c.mode == ClockMode::kHoldover) {
    const std::int64_t shown = std::min<std::int64_t>(in_mode, 999 * 3600 + 3599);
    std::snprintf(elapsed, sizeof elapsed, "%lld:%02lld:%02lld",
                  static_cast<long long>(shown / 3600), static_cast<long long>(shown / 60 % 60),
                  static_cast<long long>(shown % 60));
  }

  // Acquisition: the highest satellites above the mask take the eight channels.
  std::vector<SatelliteView> sky = sky_.AboveHorizon(site_, t);
  std::sort(sky.begin(), sky.end(), [](const SatelliteView& a, const SatelliteView& b) {
    return a.elevation_deg > b.elevation_deg;
  });
  std::size_t channels = kSatelliteRows;
  if (c.mode == ClockMode::kHoldover) channels = 0;
  if (c.mode == ClockMode::kPowerUp) {
    channels = static_cast<std::size_t>(std::clamp<std::int64_t>((in_mode - 45) / 15, 0, 8));
  }
  std::vector<Tracked> tracking;
  std::vector<Tracked> not_tracking;
  for (const SatelliteView& view : sky) {
    if (view.elevation_deg >= kElevationMaskDeg && tracking.size() < channels) {
      const double level =
          33.0 + 17.0 * std::sin(view.elevation_deg * std::numbers::pi / 180.0) +
          Signed(Hash(seed_, static_cast<std::uint64_t>(view.prn), static_cast<std::uint64_t>(t)));
      tracking.push_back({view, static_cast<int>(std::lround(level))});
    } else {
      not_tracking.push_back({view, 0});
    }
  }
  const std::size_t not_tracking_count = not_tracking.size();
  if (not_tracking.size() > kSatelliteRows) not_tracking.resize(kSatelliteRows);
  const auto by_prn = [](const Tracked& a, const Tracked& b) { return a.view.prn < b.view.prn; };
  std::sort(tracking.begin(), tracking.end(), by_prn);
  std::sort(not_tracking.begin(), not_tracking.end(), by_prn);

  double efc = 48.0 + 6.0 * Wave(t, 86400, phase(4)) +
               0.05 * Signed(Hash(seed_, 0xEFC, static_cast<std::uint64_t>(t)));
  if (c.mode == ClockMode::kPowerUp)
    efc = std::max(efc, 100.0 - static_cast<double>(in_mode) / 6.0);

  const CivilTime utc = ToCivil(t);
  std::string modes;
  for (const ClockMode mode : kClockModes) {
    modes += mode == c.mode ? ">> " : "   ";
    std::string name(ClockModeName(mode));
    name.resize(12, ' ');
    modes += name;
  }

  std::vector<std::string> page;
  page.reserve(kPageLines);
  page.push_back(
      Spread("VELK SIMULATED GPS TIME & FREQUENCY REFERENCE    Receiver status", "[ Active ]"));
  page.push_back(std::string(kPageWidth, '='));
  page.push_back(
      Spread("SYNCHRONISATION", traits.outputs_valid ? "Outputs: valid" : "Outputs: NOT VALID"));
  page.push_back(Line("  Clock mode   %s", modes.c_str()));
  page.push_back(Line("  Reference    TFOM %d    FFOM %d         1PPS time interval %s", tfom,
                      traits.ffom, interval));
  page.push_back(Line("  Holdover     threshold 1.00 us   predicted %s us/24 h   elapsed %s",
                      predicted, elapsed));
  page.push_back(std::string(kPageWidth, '-'));
  page.push_back(
      Line("ACQUISITION    tracking %2zu    not tracking %2zu    elevation mask %.0f deg",
           tracking.size(), not_tracking_count, kElevationMaskDeg));
  page.push_back(Line("  %-39s%s", "Tracking", "Not tracking"));
  page.push_back(Line("  %-39s%s", "PRN  Elev  Azim  C/N", "PRN  Elev  Azim  C/N"));
  for (std::size_t row = 0; row < kSatelliteRows; ++row) {
    const std::string left = SatelliteCell(row < tracking.size() ? &tracking[row] : nullptr);
    const std::string right =
        SatelliteCell(row < not_tracking.size() ? &not_tracking[row] : nullptr);
    page.push_back(Line("  %-39s%s", left.c_str(), right.c_str()));
  }
  page.push_back(Line("  UTC %02d:%02d:%02d  %04d-%02d-%02d          1PPS %s", utc.hour, utc.minute,
                      utc.second, utc.year, utc.month, utc.day,
                      std::string(traits.pps_state).c_str()));
  page.push_back(Line("  Position  %s  %s  height %+.1f m (surveyed)",
                      Angle(site_.latitude_deg, 'N', 'S', 2).c_str(),
                      Angle(site_.longitude_deg, 'E', 'W', 3).c_str(), site_.height_m));
  page.push_back(std::string(kPageWidth, '-'));
  page.push_back(Line("HEALTH MONITOR  supply OK  oven %s  oscillator OK  EFC %5.1f %%  GPS %s",
                      std::string(traits.oven).c_str(), efc, std::string(traits.gps).c_str()));
  page.push_back(Line("ALARMS  %s", std::string(traits.alarm).c_str()));
  return page;
}

}  // namespace velk::receiver
