#include "tools/receiver/receiver_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "tools/receiver/gps_time.h"
#include "tools/receiver/noise.h"

namespace velk::receiver {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNever = std::numeric_limits<double>::infinity();
// A receiver started "locked" has been locked this long, its survey long done.
constexpr double kLongAgoS = 10 * 86400.0;
constexpr double kDayS = 86400;
// The present uncertainty never falls below this, however short the holdover.
constexpr double kPresentFloorUs = 0.05;

double Wave(std::int64_t t, double period_s, double phase) {
  return std::sin(kTwoPi * std::fmod(static_cast<double>(t), period_s) / period_s + phase);
}

bool Tracks(Phase phase) {
  return phase == Phase::kStabilising || phase == Phase::kLocked || phase == Phase::kRecovery;
}

}  // namespace

const PhaseTraits& TraitsOf(Phase phase) {
  for (const PhaseTraits& traits : kPhases) {
    if (traits.phase == phase) return traits;
  }
  return kPhases[0];
}

std::string_view ClockModeName(ClockMode mode) {
  switch (mode) {
    case ClockMode::kLocked:
      return "Locked to GPS";
    case ClockMode::kRecovery:
      return "Recovery";
    case ClockMode::kHoldover:
      return "Holdover";
    case ClockMode::kPowerUp:
      break;
  }
  return "Power-up";
}

std::optional<Phase> PhaseFromName(std::string_view name) {
  std::string lower;
  for (const char c : name)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "power-up") return Phase::kWarming;
  if (lower == "stabilizing") return Phase::kStabilising;
  for (const PhaseTraits& traits : kPhases) {
    if (traits.name == lower) return traits.phase;
  }
  return std::nullopt;
}

// Where the receiver is on its course at one moment, and the marks it has left behind.
struct ReceiverModel::Course {
  Phase phase = Phase::kLocked;
  double since = 0;
  bool antenna = true;
  std::optional<double> first_lock;
  std::optional<double> holdover_start;
  std::optional<double> holdover_end;
  bool survey_started = false;
  bool survey_done = false;
  double survey_tracked_s = 0;  // tracking time of the survey before `since`

  double SurveyS(double t) const { return survey_tracked_s + (Tracks(phase) ? t - since : 0); }

  void Enter(Phase next, double t) {
    if (Tracks(phase) && survey_started) survey_tracked_s += t - since;
    if (phase == Phase::kHoldover && next != Phase::kHoldover) holdover_end = t;
    if (next == Phase::kHoldover && phase != Phase::kHoldover) {
      holdover_start = t;
      holdover_end.reset();
    }
    if (Tracks(next) && !first_lock) first_lock = t;
    if (Tracks(next) && !survey_started && !survey_done) {
      survey_started = true;
      survey_tracked_s = 0;
    }
    if (next == Phase::kWarming) first_lock.reset();  // a fresh power-up learns again
    phase = next;
    since = t;
  }

  // When the present phase ends by itself; kNever when it waits for an event.
  double NaturalEnd() const {
    switch (phase) {
      case Phase::kWarming:
        return since + kWarmingS;
      case Phase::kAcquiring:
        return antenna ? since + kAcquiringS : kNever;
      case Phase::kStabilising:
        return since + kStabilisingS;
      case Phase::kRecovery:
        return since + kRecoveryS;
      case Phase::kLocked:
      case Phase::kHoldover:
        break;
    }
    return kNever;
  }

  void Settle(double until) {
    for (double end = NaturalEnd(); end <= until; end = NaturalEnd()) {
      switch (phase) {
        case Phase::kWarming:
          Enter(Phase::kAcquiring, end);
          break;
        case Phase::kAcquiring:
          Enter(Phase::kStabilising, end);
          break;
        default:
          Enter(Phase::kLocked, end);
          break;
      }
    }
    if (survey_started && !survey_done && SurveyS(until) >= kSurveyS) {
      survey_done = true;
      survey_started = false;
    }
  }
};

ReceiverModel::ReceiverModel(ModelConfig config)
    : config_(std::move(config)), site_(SiteFor(config_.seed)), sky_(config_.seed) {
  if (config_.oscillator) oscillator_.emplace(*config_.oscillator);
  std::stable_sort(config_.events.begin(), config_.events.end(),
                   [](const ModelEvent& a, const ModelEvent& b) { return a.at_ns < b.at_ns; });
}

ReceiverModel::Course ReceiverModel::CourseAt(double t) const {
  Course c;
  c.phase = config_.start_phase;
  switch (config_.start_phase) {
    case Phase::kWarming:
    case Phase::kAcquiring:
      break;
    case Phase::kStabilising:
      c.first_lock = 0;
      c.survey_started = true;
      break;
    case Phase::kLocked:
      c.first_lock = -kLongAgoS;
      c.survey_done = true;
      break;
    case Phase::kHoldover:
      c.first_lock = -kLongAgoS;
      c.survey_done = true;
      c.antenna = false;
      c.holdover_start = 0;
      break;
    case Phase::kRecovery:
      c.first_lock = -kLongAgoS;
      c.survey_done = true;
      c.holdover_start = -3600;
      c.holdover_end = 0;
      break;
  }
  for (const ModelEvent& event : config_.events) {
    const double at = static_cast<double>(event.at_ns) / 1e9;
    if (at > t) break;
    c.Settle(at);
    switch (event.kind) {
      case ModelEvent::Kind::kAntennaOff:
        c.antenna = false;
        if (Tracks(c.phase)) c.Enter(Phase::kHoldover, at);
        break;
      case ModelEvent::Kind::kAntennaOn:
        if (!c.antenna && c.phase == Phase::kHoldover) c.Enter(Phase::kRecovery, at);
        if (!c.antenna && c.phase == Phase::kAcquiring) c.since = at;  // starts over
        c.antenna = true;
        break;
      case ModelEvent::Kind::kPhase:
        if (event.phase == Phase::kHoldover && !c.first_lock) c.first_lock = at;
        c.Enter(event.phase, at);
        c.antenna = event.phase != Phase::kHoldover;
        break;
    }
  }
  c.Settle(t);
  return c;
}

double ReceiverModel::FreeEfc(std::int64_t t) const {
  if (oscillator_) {
    // The converter's last counts (100 % is 2^19 of them).
    return oscillator_->LockedEfcPercent(static_cast<double>(t)) +
           0.002 * Signed(Hash(config_.seed, 0xEFC, static_cast<std::uint64_t>(t)));
  }
  const auto phase = [this](std::uint64_t what) {
    return kTwoPi * Unit(Hash(config_.seed, 0xF00, what));
  };
  return 12.0 + 8.0 * Wave(t, 3 * kDayS, phase(4)) + 2.0 * Wave(t, kDayS, phase(5)) +
         0.02 * Signed(Hash(config_.seed, 0xEFC, static_cast<std::uint64_t>(t)));
}

double ReceiverModel::PredictedUs(const Course& c, double t) const {
  const double locked_for = t - *c.first_lock;
  return 8.0 + 40.0 * std::exp(-std::max(locked_for, 0.0) / kDayS) +
         0.5 * Wave(static_cast<std::int64_t>(t), 7200, 1.0);
}

ReceiverState ReceiverModel::StateAt(std::uint64_t receiver_ns) const {
  const auto second = static_cast<std::int64_t>(receiver_ns / 1'000'000'000);
  const double t = static_cast<double>(second);
  const Course c = CourseAt(t);
  const double in_phase = t - c.since;
  const std::uint64_t seed = config_.seed;
  const auto noise = [&](std::uint64_t what) {
    return Signed(Hash(seed, what, static_cast<std::uint64_t>(second)));
  };
  const auto phase_of = [&](std::uint64_t what) { return kTwoPi * Unit(Hash(seed, 0xF00, what)); };

  ReceiverState s;
  s.utc_seconds = config_.start_utc + second;
  s.phase = c.phase;
  s.mode = TraitsOf(c.phase).mode;
  s.ffom = TraitsOf(c.phase).ffom;
  s.rolled_over = config_.rolled_over;
  s.leap_pending = config_.leap_pending;
  s.gps_minus_utc_s = GpsMinusUtc(s.utc_seconds);
  const bool tracks = Tracks(c.phase) && c.antenna;

  // Holdover: the time error grows from the figure predicted when it began.
  if (c.first_lock) {
    const double from = c.phase == Phase::kHoldover ? *c.holdover_start : t;
    s.predicted_s = PredictedUs(c, from) * 1e-6;
    s.predicted_from_initial = from - *c.first_lock < kDayS;
  }
  double present_us = 0;
  if (c.phase == Phase::kHoldover) {
    s.in_holdover = true;
    s.holdover_s = second - static_cast<std::int64_t>(*c.holdover_start);
    const double days = static_cast<double>(s.holdover_s) / kDayS;
    present_us = oscillator_
                     ? kPresentFloorUs +
                           1e6 * std::fabs(oscillator_->HoldoverTimeError(*c.holdover_start, t))
                     : kPresentFloorUs + *s.predicted_s * 1e6 * (0.3 * days + 0.7 * days * days);
    s.present_s = present_us * 1e-6;
  } else if (c.holdover_start && c.holdover_end) {
    s.holdover_s = static_cast<std::int64_t>(*c.holdover_end - *c.holdover_start);
  }

  // Figures of merit.
  const double wobble = Unit(Hash(seed, 0x7F0, static_cast<std::uint64_t>(second / 10)));
  switch (c.phase) {
    case Phase::kWarming:
    case Phase::kAcquiring:
      s.tfom = 9;
      break;
    case Phase::kStabilising:
      s.tfom = static_cast<int>(std::lround(7.0 - 4.0 * std::min(in_phase / kStabilisingS, 1.0)));
      break;
    case Phase::kLocked:
      s.tfom = wobble < 0.2 ? 2 : (wobble > 0.85 ? 4 : 3);
      break;
    case Phase::kRecovery:
      s.tfom = wobble < 0.5 ? 4 : 5;
      break;
    case Phase::kHoldover:
      s.tfom = std::clamp(
          3 + static_cast<int>(std::floor(std::log10(std::max(present_us * 10, 1.0)))), 3, 9);
      break;
  }

  // The 1 PPS against GPS, measured while tracking.
  if (tracks) {
    double ns = oscillator_ ? 1e9 * oscillator_->PhaseNoise(second)
                            : 6.0 * Wave(second, 173, phase_of(1)) +
                                  3.0 * Wave(second, 41, phase_of(2)) + 0.8 * noise(0x771);
    if (c.phase == Phase::kStabilising) ns += 80.0 * std::exp(-in_phase / 300.0);
    if (c.phase == Phase::kRecovery && c.holdover_start && c.holdover_end && oscillator_) {
      // The loop pulls in the phase the holdover ran up.
      ns += 1e9 * oscillator_->HoldoverTimeError(*c.holdover_start, *c.holdover_end) *
            std::exp(-in_phase / 100.0);
    } else if (c.phase == Phase::kRecovery && c.holdover_start && c.holdover_end) {
      const double days = (*c.holdover_end - *c.holdover_start) / kDayS;
      const double error_ns = std::min(5000.0, 50.0 + 1e3 * PredictedUs(c, *c.holdover_start) *
                                                          (0.3 * days + 0.7 * days * days));
      ns += error_ns * std::exp(-in_phase / 100.0);
    }
    // The unit's counter measures to 0.1 ns.
    ns = std::round(ns * 10) / 10;
    s.time_interval_s = ns * 1e-9;
  }

  // The oscillator's control: cold at the start, steered while tracking, held in holdover.
  double efc = FreeEfc(second);
  if (c.phase == Phase::kWarming) efc += (80.0 - efc) * std::exp(-in_phase / 100.0);
  if (c.phase == Phase::kHoldover) efc = FreeEfc(static_cast<std::int64_t>(*c.holdover_start));
  s.efc_percent = std::clamp(efc, -100.0, 100.0);
  s.efc_dac = kDacMid + std::llround(s.efc_percent / 100.0 * static_cast<double>(kDacMid - 1));

  // Satellites: the highest above the mask take the channels; the rest are listed as the page
  // has room, the highest first.
  const ModelTraits& model = TraitsOf(config_.model);
  std::vector<SatelliteView> sky = sky_.AboveHorizon(site_, s.utc_seconds);
  std::sort(sky.begin(), sky.end(), [](const SatelliteView& a, const SatelliteView& b) {
    return a.elevation_deg > b.elevation_deg;
  });
  std::size_t channels = 0;
  if (tracks) channels = model.channels;
  if (c.phase == Phase::kAcquiring && c.antenna) {
    channels = std::min(model.channels, static_cast<std::size_t>(in_phase / kChannelAcquireS));
  }
  std::vector<bool> taken(sky.size(), false);
  for (std::size_t i = 0; i < sky.size() && s.tracking.size() < channels; ++i) {
    const SatelliteView& view = sky[i];
    if (view.elevation_deg < kElevationMaskDeg) continue;
    SatelliteRow row;
    row.prn = view.prn;
    row.elevation_deg = static_cast<int>(std::lround(view.elevation_deg));
    row.azimuth_deg = static_cast<int>(std::lround(view.azimuth_deg)) % 360;
    const double level = 40.0 + 110.0 * std::sin(view.elevation_deg * std::numbers::pi / 180.0) +
                         6.0 * noise(static_cast<std::uint64_t>(view.prn));
    row.signal = static_cast<int>(std::clamp(std::lround(level), 0L, 255L));
    s.tracking.push_back(row);
    taken[i] = true;
  }
  const std::size_t room = NotTrackedCapacity(model, s.tracking.size());
  const bool almanac = c.first_lock.has_value();
  const bool searching = c.phase != Phase::kWarming;
  // While acquiring, the next satellite up is the one a channel is working on.
  bool acquiring_one = c.phase == Phase::kAcquiring && c.antenna && channels < model.channels;
  // Only a channel not tracking can be attempting another satellite ("*").
  std::size_t spare = model.channels - std::min(model.channels, s.tracking.size());
  for (std::size_t i = 0; i < sky.size(); ++i) {
    const SatelliteView& view = sky[i];
    if (taken[i] || !searching || s.not_tracking.size() >= room) continue;
    SatelliteRow row;
    row.prn = view.prn;
    row.elevation_deg = static_cast<int>(std::lround(view.elevation_deg));
    row.azimuth_deg = static_cast<int>(std::lround(view.azimuth_deg)) % 360;
    if (!almanac) {
      row.elevation_deg.reset();
      row.azimuth_deg.reset();
    }
    const bool channel_free = spare > 0;
    row.attempting = channel_free && view.elevation_deg >= kElevationMaskDeg - 2 &&
                     (!tracks || view.elevation_deg < kElevationMaskDeg + 3);
    if (channel_free && acquiring_one && view.elevation_deg >= kElevationMaskDeg) {
      acquiring_one = false;
      row.acquiring = true;
      row.attempting = true;
      row.elevation_deg.reset();
      row.azimuth_deg.reset();
    }
    // A spare channel works on a satellite just risen over the mask while the others are all
    // taken: its row shows how far the acquisition has come.
    if (tracks && row.attempting && view.elevation_deg >= kElevationMaskDeg) {
      row.acquiring = true;
      row.elevation_deg.reset();
      row.azimuth_deg.reset();
    }
    if (row.attempting) --spare;
    if (row.acquiring) {
      row.acquisition_dots = Unit(Hash(seed, 0xAC0,
                                       static_cast<std::uint64_t>(second / 20) ^
                                           static_cast<std::uint64_t>(row.prn))) < 0.5
                                 ? 1
                                 : 2;
    }
    if (!almanac && !row.attempting)
      continue;  // a receiver without an almanac knows only its channels
    s.not_tracking.push_back(row);
  }
  const auto by_prn = [](const SatelliteRow& a, const SatelliteRow& b) { return a.prn < b.prn; };
  std::sort(s.tracking.begin(), s.tracking.end(), by_prn);
  std::sort(s.not_tracking.begin(), s.not_tracking.end(), by_prn);

  s.outputs_valid = c.phase != Phase::kWarming && c.phase != Phase::kAcquiring;
  s.reduced_accuracy = c.phase == Phase::kStabilising || c.phase == Phase::kRecovery ||
                       (c.phase == Phase::kHoldover && present_us > kHoldThresholdS * 1e6);
  s.gps_reference_valid = tracks && !s.tracking.empty();
  s.ocxo_ok = c.phase != Phase::kWarming;
  s.alarm = !s.outputs_valid || !s.ocxo_ok;
  s.time_known = almanac;
  s.antenna_connected = c.antenna;
  s.survey_suspended = !c.survey_done && c.survey_started && s.tracking.size() < 4;
  s.elevation_mask_deg = kElevationMaskDeg;
  s.antenna_delay_ns = config_.antenna_delay_ns;
  s.page_time = config_.page_time;
  s.lifetime_hours = 20000 + static_cast<std::int64_t>(Hash(seed, 0x11F) % 60000) + second / 3600;

  // Position: the stored one before the survey, an average converging during it, then held.
  s.survey_done = c.survey_done;
  s.latitude_deg = site_.latitude_deg;
  s.longitude_deg = site_.longitude_deg;
  s.height_m = site_.height_m;
  if (!c.survey_done) {
    double spread = 1.0;
    if (c.survey_started) {
      s.survey_percent = std::min(99.9, 100.0 * c.SurveyS(t) / kSurveyS);
      spread = 1.0 - *s.survey_percent / 100.0;
    }
    // The stored position stays put; the survey's average wanders, less and less.
    const auto minute = c.survey_started ? static_cast<std::uint64_t>(second / 60) : 0;
    s.latitude_deg += 2e-4 * spread * Signed(Hash(seed, 0x1A7, minute));
    s.longitude_deg += 2e-4 * spread * Signed(Hash(seed, 0x10E, minute));
    s.height_m += std::round(30.0 * spread * Signed(Hash(seed, 0x4E1, minute)) * 100) / 100;
  }
  return s;
}

}  // namespace velk::receiver
