#include "recorder/oscillator_watch.h"

#include <cmath>
#include <string>

namespace velk::recorder {

namespace {

constexpr double kDayS = 86400;

std::string Days(double days) {
  return std::to_string(static_cast<long>(std::lround(days))) + " days";
}

}  // namespace

void OscillatorWatch::AddControl(double time_s, double efc_percent, bool analyse) {
  const auto hour = static_cast<long>(std::floor(time_s / kAgeingBinS));
  if (bin_ && *bin_ != hour) {
    if (bin_count_ > 0) {
      bins_.push_back({bin_time_sum_ / static_cast<double>(bin_count_),
                       bin_efc_sum_ / static_cast<double>(bin_count_)});
      while (bins_.size() > kAgeingBins) bins_.pop_front();
      if (analyse) Analyse();
    }
    bin_time_sum_ = bin_efc_sum_ = 0;
    bin_count_ = 0;
  }
  bin_ = hour;
  bin_time_sum_ += time_s;
  bin_efc_sum_ += efc_percent;
  ++bin_count_;
}

void OscillatorWatch::Analyse() {
  // Hourly means are what the analysis bins anyway; one bin each.
  const std::vector<analysis::EfcReading> readings(bins_.begin(), bins_.end());
  ageing_ = analysis::AnalyseAgeing(readings, {.bin_s = kAgeingBinS});
  shown_ = ageing_.known ? std::make_shared<const analysis::Ageing>(ageing_) : nullptr;
}

std::optional<double> OscillatorWatch::AgeingPerDay() const {
  if (!ageing_.known || !options_.efc_hz_per_percent) return std::nullopt;
  return analysis::FractionalDriftPerDay(ageing_.drift_percent_per_day,
                                         *options_.efc_hz_per_percent);
}

std::vector<Event> OscillatorWatch::Observe(Snapshot& snapshot) {
  std::vector<Event> events;
  ReceiverFigures& f = snapshot.figures;
  const double now_s = static_cast<double>(snapshot.utc_ms) / 1e3;
  const bool holdover = snapshot.state == ReceiverState::kHoldover;

  if (snapshot.state == ReceiverState::kLocked && f.efc_percent) AddControl(now_s, *f.efc_percent);
  snapshot.ageing = shown_;
  if (ageing_.known) {
    f.efc_drift_percent_per_day = ageing_.drift_percent_per_day;
    if (ageing_.rail_time_s) f.efc_rail_forecast_time_s = *ageing_.rail_time_s;
    // The control takes away what the oscillator's ageing adds.
    if (const std::optional<double> control = AgeingPerDay()) {
      f.oscillator_ageing_ratio_per_day = -*control;
    }
  }

  // The holdover's own readings.
  if (holdover && !in_holdover_) {
    present_.clear();
    holdover_start_s_ = f.holdover_duration_s ? now_s - *f.holdover_duration_s : now_s;
  }
  in_holdover_ = holdover;
  double elapsed = 0;
  if (holdover) {
    elapsed = f.holdover_duration_s ? *f.holdover_duration_s : now_s - *holdover_start_s_;
    if (f.present_uncertainty_s) {
      present_.push_back({elapsed, *f.present_uncertainty_s});
      if (present_.size() > kMostUncertaintyReadings) {
        std::vector<analysis::UncertaintyReading> kept;
        for (std::size_t i = 0; i < present_.size(); i += 2) kept.push_back(present_[i]);
        present_ = std::move(kept);
      }
    }
  }
  std::optional<analysis::Budget> budget;
  if (holdover || snapshot.state == ReceiverState::kLocked) {
    budget = analysis::HoldoverBudget(
        {.limit_s = options_.holdover_limit_s,
         .elapsed_s = elapsed,
         .present = holdover ? std::span(present_) : std::span<analysis::UncertaintyReading>(),
         .predicted_24h_s = FiguresNow(snapshot).predicted_uncertainty_s,
         .ageing_per_day = AgeingPerDay()});
  }
  if (budget) f.holdover_budget_s = budget->remaining_s;

  // Events: each threshold with a band of a tenth of its limit.
  const std::string limit = analysis::DescribeLimit(options_.holdover_limit_s);
  std::optional<bool> low;
  if (!holdover || !options_.budget_warn_s) {
    if (budget_low_.End()) low = false;  // the holdover's end: told at once
  } else if (budget) {
    const double warn = *options_.budget_warn_s;
    const Reading reading = budget->remaining_s < warn          ? Reading::kBeyond
                            : budget->remaining_s >= warn * 1.1 ? Reading::kClear
                                                                : Reading::kBand;
    low = budget_low_.Observe(reading, snapshot.monotonic_ns, snapshot.utc_ms);
  }
  if (low) {
    events.push_back(MakeEvent(
        snapshot.utc_ms, EventKind::kHoldoverBudget, *low ? "ok" : "low", *low ? "low" : "ok",
        *low ? "holdover budget " +
                   analysis::DescribeBudget(budget->remaining_s, options_.holdover_limit_s)
             : "holdover budget no longer below the warning (" + limit + ")",
        *low ? LogPriority::kWarning : LogPriority::kNotice));
  }
  Reading rail_reading = Reading::kClear;  // no forecast: no end of range in sight
  if (ageing_.rail_time_s) {
    const double days = (*ageing_.rail_time_s - now_s) / kDayS;
    rail_reading = days < options_.efc_warn_days          ? Reading::kBeyond
                   : days >= options_.efc_warn_days * 1.1 ? Reading::kClear
                                                          : Reading::kBand;
  }
  if (const std::optional<bool> near =
          rail_near_.Observe(rail_reading, snapshot.monotonic_ns, snapshot.utc_ms)) {
    const std::string rail = ageing_.rail_percent > 0 ? "+100 %" : "-100 %";
    events.push_back(MakeEvent(
        snapshot.utc_ms, EventKind::kEfcRail, *near ? "far" : "near", *near ? "near" : "far",
        *near ? "oscillator control forecast to reach " + rail + " of its range in about " +
                    Days((*ageing_.rail_time_s - now_s) / kDayS)
              : "oscillator control's end of range no longer forecast within " +
                    Days(options_.efc_warn_days),
        *near ? LogPriority::kWarning : LogPriority::kNotice));
  }
  return events;
}

}  // namespace velk::recorder
