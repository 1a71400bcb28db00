// velk-fill-history: a velkd database filled with days of a simulated receiver's history, as
// velkd would have recorded it, for the dashboard's tests, pictures and benchmarks. The
// simulator's receiver model gives the state at each poll in virtual time (numbers every
// --interval seconds, a status page and its satellites every --page-interval); the antenna can
// be taken away for a holdover and the line lost for a while, with the events velkd tells.
// With --ageing the receiver's oscillator is one of known truth (tools/receiver/oscillator.h:
// the EFC at 0.05 Hz per percent, 3 ns of white phase noise), with a jump of its frequency by
// FRACTION at --efc-step-at.
//
//   velk-fill-history --data DIR [--name NAME] --end YYYY-MM-DDTHH:MM:SS [--days N]
//       [--interval S] [--page-interval S] [--seed N] [--holdover-at HOURS_BEFORE_END
//       --holdover-hours H] [--lost-at HOURS_BEFORE_END --lost-hours H] [--last-page-line TEXT]
//       [--ageing PER_DAY [--efc-step-at HOURS_BEFORE_END --efc-step FRACTION]]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/receiver_figures.h"
#include "core/receiver_state.h"
#include "store/export.h"
#include "store/store.h"
#include "tools/receiver/civil_time.h"
#include "tools/receiver/receiver_model.h"
#include "tools/receiver/status_page.h"

namespace {

using velk::receiver::ClockMode;
using velk::receiver::ReceiverState;
using velk::store::TimeMs;

struct Options {
  std::string data = ".";
  std::string name = "gpsdo";
  std::int64_t end_utc = 0;
  double days = 30;
  int interval_s = 10;
  int page_interval_s = 60;
  std::uint64_t seed = 1;
  double holdover_at_h = -1;
  double holdover_h = 0;
  double lost_at_h = -1;
  double lost_h = 0;
  std::string last_page_line;
  std::optional<double> ageing_per_day;
  double step_at_h = -1;
  double step = 0;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  bool have_end = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--data") {
      o.data = value;
    } else if (key == "--name") {
      o.name = value;
    } else if (key == "--end") {
      const auto utc = velk::receiver::ParseUtc(value);
      if (!utc) return std::nullopt;
      o.end_utc = *utc;
      have_end = true;
    } else if (key == "--days") {
      o.days = std::atof(value);
    } else if (key == "--interval") {
      o.interval_s = std::atoi(value);
    } else if (key == "--page-interval") {
      o.page_interval_s = std::atoi(value);
    } else if (key == "--seed") {
      o.seed = std::strtoull(value, nullptr, 10);
    } else if (key == "--holdover-at") {
      o.holdover_at_h = std::atof(value);
    } else if (key == "--holdover-hours") {
      o.holdover_h = std::atof(value);
    } else if (key == "--lost-at") {
      o.lost_at_h = std::atof(value);
    } else if (key == "--lost-hours") {
      o.lost_h = std::atof(value);
    } else if (key == "--ageing") {
      o.ageing_per_day = std::atof(value);
    } else if (key == "--efc-step-at") {
      o.step_at_h = std::atof(value);
    } else if (key == "--efc-step") {
      o.step = std::atof(value);
    } else if (key == "--last-page-line") {
      o.last_page_line = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || !have_end || o.days <= 0 || o.interval_s < 1 || o.page_interval_s < 1) {
    return std::nullopt;
  }
  return o;
}

// The state velkd's health model would name for the model's mode.
std::string StateName(ClockMode mode) {
  velk::ReceiverState state = velk::ReceiverState::kUnknown;
  switch (mode) {
    case ClockMode::kLocked:
      state = velk::ReceiverState::kLocked;
      break;
    case ClockMode::kRecovery:
      state = velk::ReceiverState::kRecovery;
      break;
    case ClockMode::kHoldover:
      state = velk::ReceiverState::kHoldover;
      break;
    case ClockMode::kPowerUp:
      state = velk::ReceiverState::kPowerUp;
      break;
  }
  return std::string(velk::StateName(state));
}

// The figures velkd would have read from the model's receiver.
velk::ReceiverFigures FiguresOf(const ReceiverState& s) {
  return velk::ReceiverFigures{
      .outputs_valid = s.outputs_valid,
      .tfom = s.tfom,
      .ffom = s.ffom,
      .pps_ti_s = s.time_interval_s,
      .efc_percent = s.efc_percent,
      .efc_dac = s.efc_dac,
      .holdover = s.in_holdover,
      .holdover_duration_s = static_cast<double>(s.holdover_s),
      .predicted_uncertainty_s = s.predicted_s,
      .present_uncertainty_s = s.present_s,
      .satellites_tracked = static_cast<int>(s.tracking.size()),
      .satellites_visible = static_cast<int>(s.tracking.size() + s.not_tracking.size()),
      .alarm_lamp = s.alarm,
      .gps_lock_lamp = !s.in_holdover && s.mode == ClockMode::kLocked,
      .holdover_lamp = s.in_holdover,
      .gps_reference_valid = s.gps_reference_valid,
      .leap_seconds = s.gps_minus_utc_s,
      .date_corrected = false,
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = Parse(argc, argv);
  if (!parsed) {
    std::fputs(
        "usage: velk-fill-history --data DIR [--name NAME] --end YYYY-MM-DDTHH:MM:SS "
        "[--days N] [--interval S] [--page-interval S] [--seed N] [--holdover-at H "
        "--holdover-hours H] [--lost-at H --lost-hours H] [--last-page-line TEXT] "
        "[--ageing PER_DAY [--efc-step-at H --efc-step FRACTION]]\n",
        stderr);
    return 2;
  }
  const Options& o = *parsed;
  const std::int64_t span_s = static_cast<std::int64_t>(o.days * 86400);
  const std::int64_t start_utc = o.end_utc - span_s;
  velk::receiver::ModelConfig model_config{.seed = o.seed, .start_utc = start_utc};
  const auto at_ns = [&](double hours_before_end) {
    return static_cast<std::uint64_t>((span_s - hours_before_end * 3600) * 1e9);
  };
  if (o.holdover_at_h >= 0) {
    using Kind = velk::receiver::ModelEvent::Kind;
    model_config.events.push_back({.at_ns = at_ns(o.holdover_at_h), .kind = Kind::kAntennaOff});
    model_config.events.push_back(
        {.at_ns = at_ns(o.holdover_at_h - o.holdover_h), .kind = Kind::kAntennaOn});
  }
  if (o.ageing_per_day) {
    model_config.oscillator = velk::receiver::OscillatorConfig{.seed = o.seed,
                                                               .ageing_per_day = *o.ageing_per_day,
                                                               .white_pm_s = 3e-9,
                                                               .centre_percent = 12};
    if (o.step_at_h >= 0) {
      model_config.oscillator->jump = o.step;
      model_config.oscillator->jump_at_s = static_cast<double>(span_s) - o.step_at_h * 3600;
    }
  }
  const velk::receiver::ReceiverModel model(model_config);

  auto opened = velk::store::Store::Open(velk::store::DatabaseFile(o.data, o.name));
  if (!opened.store) {
    std::fprintf(stderr, "velk-fill-history: %s\n", opened.error.c_str());
    return 1;
  }
  velk::store::Store& store = *opened.store;
  const std::int64_t lost_from = o.lost_at_h >= 0 ? at_ns(o.lost_at_h) / 1'000'000'000 : -1;
  const std::int64_t lost_to = lost_from + static_cast<std::int64_t>(o.lost_h * 3600);
  std::string last_state;
  bool line_lost = false;
  for (std::int64_t t = 0; t < span_s; t += o.interval_s) {
    const TimeMs time_ms = (start_utc + t) * 1000;
    const bool lost = lost_from >= 0 && t >= lost_from && t < lost_to;
    if (lost != line_lost) {
      line_lost = lost;
      const velk::store::EventRecord e =
          lost ? velk::store::EventRecord{time_ms, "line", "up", "lost", "line lost"}
               : velk::store::EventRecord{time_ms, "line", "lost", "up", "line back"};
      if (!store.WriteEvents({e}).ok()) return 1;
    }
    if (lost) continue;
    const ReceiverState state = model.StateAt(static_cast<std::uint64_t>(t) * 1'000'000'000);
    velk::store::PollRecord poll;
    poll.sample = {
        .time_ms = time_ms, .sync_state = StateName(state.mode), .figures = FiguresOf(state)};
    if (*poll.sample.sync_state != last_state) {
      if (!last_state.empty()) {
        poll.events.push_back({time_ms, "sync-state", last_state, *poll.sample.sync_state,
                               "clock mode " + last_state + " -> " + *poll.sample.sync_state});
      }
      last_state = *poll.sample.sync_state;
    }
    const bool last = t + o.interval_s >= span_s;
    if (t % o.page_interval_s == 0 || last) {
      std::string bytes;
      for (const std::string& line : velk::receiver::ComposeStatusPage(state)) {
        bytes += line + "\r\n";
      }
      if (last && !o.last_page_line.empty()) bytes += o.last_page_line + "\r\n";
      poll.page = velk::store::PageRecord{time_ms, bytes, true};
      for (const auto& row : state.tracking) {
        poll.satellites.push_back({.time_ms = time_ms,
                                   .prn = row.prn,
                                   .tracked = true,
                                   .elevation_deg = row.elevation_deg,
                                   .azimuth_deg = row.azimuth_deg,
                                   .signal = row.signal});
      }
      for (const auto& row : state.not_tracking) {
        poll.satellites.push_back({.time_ms = time_ms,
                                   .prn = row.prn,
                                   .elevation_deg = row.elevation_deg,
                                   .azimuth_deg = row.azimuth_deg,
                                   .attempting = row.attempting});
      }
    }
    const auto written = store.WritePoll(poll);
    if (!written.ok()) {
      std::fprintf(stderr, "velk-fill-history: %s\n", written.error.c_str());
      return 1;
    }
  }
  return 0;
}
