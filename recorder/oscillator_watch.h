// OscillatorWatch: velkd's own figures of the oscillator, from each poll's snapshot in turn.
//   - The ageing: the EFC while locked, in hourly means over the last 30 days
//     (analysis/ageing.h), analysed again as each hour closes; its drift and rail forecast go
//     into the snapshot's efc_drift_percent_per_day and efc_rail_forecast_time_s (and with the
//     EFC's scale its oscillator_ageing_ratio_per_day), the analysis whole into its `ageing`
//     (the dashboard's trend, steps and forecast; shown() for snapshots made without a poll).
//   - The holdover budget (analysis/holdover_budget.h) at every poll: in holdover from the
//     receiver's present uncertainty readings of this holdover, its prediction (the last
//     page's, between pages too) and, when the owner gave the EFC's scale
//     (--efc-hz-per-percent), the ageing; while locked the budget a holdover starting now would
//     have (prediction and ageing alone).
//   - Events: the budget falling below --budget-warn in holdover (and back above it by a tenth,
//     or at once at the holdover's end), and the rail forecast coming within --efc-warn-days
//     (and leaving it by a tenth). Both are thresholds (held_condition.h): told once they
//     have held for the hold, the tenth their band.
// A velkd started again is given the locked control the store holds of the last 30 days first
// (Seed, then SeedDone), so that it carries on with the trend it had rather than weeks of
// learning again. Owns its readings; holds nothing of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/ageing.h"
#include "analysis/holdover_budget.h"
#include "recorder/events.h"
#include "recorder/held_condition.h"
#include "recorder/snapshot.h"

namespace velk::recorder {

struct OscillatorOptions {
  double holdover_limit_s = 1e-6;
  std::optional<double> budget_warn_s = 3600;
  double efc_warn_days = 180;
  std::optional<double> efc_hz_per_percent;
  std::uint64_t hold_ns = kDefaultEventHoldNs;
};

inline constexpr double kAgeingBinS = 3600;
inline constexpr std::size_t kAgeingBins = 30 * 24;
// Present-uncertainty readings kept for one holdover; past this every other one is let go.
inline constexpr std::size_t kMostUncertaintyReadings = 4096;

class OscillatorWatch {
 public:
  explicit OscillatorWatch(OscillatorOptions options)
      : options_(options),
        budget_low_(options.hold_ns, false),
        rail_near_(options.hold_ns, false) {}

  // The locked control recorded before this run, one reading at a time, oldest first (POSIX
  // seconds, percent), in place of the readings the watch would have had; analysed once, at
  // SeedDone.
  void Seed(double time_s, double efc_percent) { AddControl(time_s, efc_percent, false); }
  void SeedDone() { Analyse(); }

  // The latest analysis that knows a trend, as the snapshots carry it; null before.
  std::shared_ptr<const analysis::Ageing> shown() const { return shown_; }

  // Fills the snapshot's own oscillator figures; the events they make.
  std::vector<Event> Observe(Snapshot& snapshot);

 private:
  // Adds a reading to its hour; a closed hour is analysed again when `analyse`.
  void AddControl(double time_s, double efc_percent, bool analyse = true);
  void Analyse();
  std::optional<double> AgeingPerDay() const;

  OscillatorOptions options_;
  std::deque<analysis::EfcReading> bins_;  // hourly means of the locked control
  std::optional<long> bin_;                // the open hour's index
  double bin_time_sum_ = 0, bin_efc_sum_ = 0;
  std::size_t bin_count_ = 0;
  analysis::Ageing ageing_;
  std::shared_ptr<const analysis::Ageing> shown_;  // ageing_ as the snapshots carry it

  bool in_holdover_ = false;
  std::optional<double> holdover_start_s_;
  std::vector<analysis::UncertaintyReading> present_;
  HeldCondition budget_low_;
  HeldCondition rail_near_;
};

}  // namespace velk::recorder
