// ReceiverFigures: every figure velkd reads from a receiver, once, as one plain value; and
// kFigureRows, the one table that says what each figure is and where it goes.
//
// A figure is a std::optional: absent (no reply, error -230, a page cut short) is never zero.
// Its name is the same everywhere: the field, the store's column, the dashboard's JSON key, the
// export's field; its unit is in its name (`_s` seconds, `_percent`) and its row. The readers
// fill the value, the snapshot carries it whole, the store writes and reads it whole and
// /metrics exposes it whole; each of them walks kFigureRows (ForEachFigure) instead of naming
// the figures, so that adding one is a field here and its row below, and nothing else. The
// build fails when a field has no row, or a row names a field twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace velk {

struct ReceiverFigures {
  std::optional<bool> outputs_valid;
  std::optional<int> tfom;
  std::optional<int> ffom;
  std::optional<double> pps_ti_s;
  std::optional<double> efc_percent;
  std::optional<std::int64_t> efc_dac;
  std::optional<bool> holdover;
  std::optional<double> holdover_duration_s;
  std::optional<double> predicted_uncertainty_s;
  std::optional<double> present_uncertainty_s;
  std::optional<int> satellites_tracked;
  std::optional<int> satellites_visible;
  std::optional<bool> alarm_lamp;
  std::optional<bool> gps_lock_lamp;
  std::optional<bool> holdover_lamp;
  std::optional<bool> gps_reference_valid;
  std::optional<int> leap_seconds;
  std::optional<bool> date_corrected;
  // velkd's own figures of the oscillator, from the ones above (recorder/oscillator_watch.h).
  std::optional<double> holdover_budget_s;
  std::optional<double> efc_drift_percent_per_day;
  std::optional<double> efc_rail_forecast_time_s;
  std::optional<double> last_holdover_duration_s;
  std::optional<double> oscillator_ageing_ratio_per_day;
  friend bool operator==(const ReceiverFigures&, const ReceiverFigures&) = default;
};

// A field of ReceiverFigures: the kinds of figure there are (a flag, a count, a number).
using FigureField =
    std::variant<std::optional<bool> ReceiverFigures::*, std::optional<int> ReceiverFigures::*,
                 std::optional<std::int64_t> ReceiverFigures::*,
                 std::optional<double> ReceiverFigures::*>;

enum class FigureUnit { kNone, kSeconds, kPercent, kPercentPerDay, kRatioPerDay };

// What a unit asks of the figure's name, and what its metric is: Prometheus wants base units,
// so a percentage is exposed as a ratio (the figure divided by metric_divisor).
struct FigureUnitInfo {
  FigureUnit unit;
  std::string_view name_suffix;  // the figure's name ends with it
  std::string_view metric_unit;  // the metric's unit, and its name's suffix after `_`
  double metric_divisor;
};

inline constexpr auto kFigureUnits = std::to_array<FigureUnitInfo>({
    {FigureUnit::kNone, "", "", 1},
    {FigureUnit::kSeconds, "_s", "seconds", 1},
    {FigureUnit::kPercent, "_percent", "ratio", 100},
    {FigureUnit::kPercentPerDay, "_percent_per_day", "ratio_per_day", 100},
    {FigureUnit::kRatioPerDay, "_ratio_per_day", "ratio_per_day", 1},
});

constexpr const FigureUnitInfo& UnitInfo(FigureUnit unit) {
  return kFigureUnits[static_cast<std::size_t>(unit)];
}

// Where the dashboard shows a figure, as bits.
enum FigureView : unsigned {
  kStoredOnly = 0,
  kSeries = 1,    // summed in the store's ten-minute rollups: a series of the downsampled reads
  kPlotted = 2,   // and a series of the dashboard's /api/samples (needs kSeries)
  kSnapshot = 4,  // in the dashboard's /api/snapshot
};

// Where a figure comes from, and so how often it is new.
enum class FigureSource {
  kPoll,  // every poll: the numeric queries (or velkd's own figures made from them)
  kPage,  // only with the status page: asked with it, or read from the page itself
};

struct FigureRow {
  FigureField field;
  std::string_view name;  // the store's column, the dashboard's key, the export's field
  FigureUnit unit = FigureUnit::kNone;
  unsigned view = kStoredOnly;  // FigureView bits
  std::string_view metric;      // its /metrics gauge, "" for none
  std::string_view help;        // one line for people: the metric's # HELP
  // A page-borne figure is new once a page interval: between pages the live views (/metrics,
  // the dashboard's snapshot, MQTT) show the last page poll's (WithPageFigures), with that
  // poll's time. The store keeps one asked with the page in the sample of the poll that asked
  // it; the page's own (read from its text) are the health model's latest page, in every
  // snapshot as the page's mode is (recorder/health.h).
  FigureSource source = FigureSource::kPoll;
};

// In the store's column order: a new figure goes at the end (its column is added to the samples
// of a database made before it, and is absent there).
inline constexpr auto kFigureRows = std::to_array<FigureRow>({
    {&ReceiverFigures::outputs_valid, "outputs_valid", FigureUnit::kNone, kSeries | kSnapshot,
     "gpsdo_outputs_valid", "1 while the synchronization summary says the outputs are valid"},
    {&ReceiverFigures::tfom, "tfom", FigureUnit::kNone, kSeries | kPlotted | kSnapshot,
     "gpsdo_tfom", "Time figure of merit, 0-9: the 1 PPS accuracy class (lower is better)"},
    {&ReceiverFigures::ffom, "ffom", FigureUnit::kNone, kSeries | kPlotted | kSnapshot,
     "gpsdo_ffom",
     "Frequency figure of merit: 0 PLL stabilised, 1 stabilising, 2 holdover, 3 unlocked"},
    {&ReceiverFigures::pps_ti_s, "pps_ti_s", FigureUnit::kSeconds, kSeries | kPlotted | kSnapshot,
     "gpsdo_pps_time_interval_seconds",
     "Filtered interval from the GPS 1 PPS to the oscillator's 1 PPS"},
    {&ReceiverFigures::efc_percent, "efc_percent", FigureUnit::kPercent,
     kSeries | kPlotted | kSnapshot, "gpsdo_efc_ratio",
     "Oscillator control voltage relative to its range, -1 to 1"},
    {&ReceiverFigures::efc_dac, "efc_dac", FigureUnit::kNone, kSeries, "",
     "Oscillator control as the count of its DAC", FigureSource::kPage},
    {&ReceiverFigures::holdover, "holdover", FigureUnit::kNone, kSeries | kSnapshot,
     "gpsdo_holdover", "1 while the receiver is in holdover"},
    {&ReceiverFigures::holdover_duration_s, "holdover_duration_s", FigureUnit::kSeconds,
     kSeries | kSnapshot, "gpsdo_holdover_duration_seconds",
     "Time in the present holdover (absent outside one)"},
    {&ReceiverFigures::predicted_uncertainty_s, "predicted_uncertainty_s", FigureUnit::kSeconds,
     kSeries | kPlotted | kSnapshot, "gpsdo_holdover_uncertainty_predicted_seconds",
     "Predicted time error after a day of holdover", FigureSource::kPage},
    {&ReceiverFigures::present_uncertainty_s, "present_uncertainty_s", FigureUnit::kSeconds,
     kSeries | kPlotted | kSnapshot, "", "Estimated time error now, in holdover"},
    {&ReceiverFigures::satellites_tracked, "satellites_tracked", FigureUnit::kNone,
     kSeries | kPlotted | kSnapshot, "gpsdo_satellites_tracked", "Satellites being tracked"},
    {&ReceiverFigures::satellites_visible, "satellites_visible", FigureUnit::kNone,
     kSeries | kSnapshot, "gpsdo_satellites_visible",
     "Satellites on the status page, tracked or not", FigureSource::kPage},
    {&ReceiverFigures::alarm_lamp, "alarm_lamp", FigureUnit::kNone, kStoredOnly, "gpsdo_alarm",
     "1 while the front-panel alarm lamp is lit"},
    {&ReceiverFigures::gps_lock_lamp, "gps_lock_lamp", FigureUnit::kNone, kStoredOnly, "",
     "1 while the front-panel GPS lock lamp is lit"},
    {&ReceiverFigures::holdover_lamp, "holdover_lamp", FigureUnit::kNone, kStoredOnly, "",
     "1 while the front-panel holdover lamp is lit"},
    {&ReceiverFigures::gps_reference_valid, "gps_reference_valid", FigureUnit::kNone, kStoredOnly,
     "", "1 while the GPS reference is valid"},
    {&ReceiverFigures::leap_seconds, "leap_seconds", FigureUnit::kNone, kStoredOnly, "",
     "GPS-UTC: the leap seconds since GPS time began", FigureSource::kPage},
    {&ReceiverFigures::date_corrected, "date_corrected", FigureUnit::kNone, kStoredOnly,
     "gpsdo_date_corrected", "1 while the receiver's date is corrected for a GPS week rollover",
     FigureSource::kPage},
    {&ReceiverFigures::holdover_budget_s, "holdover_budget_s", FigureUnit::kSeconds,
     kSeries | kPlotted | kSnapshot, "gpsdo_holdover_budget_seconds",
     "Time until the holdover's time error passes --holdover-limit (while locked: were GPS "
     "lost now), from the receiver's uncertainty figures and the recorded ageing"},
    {&ReceiverFigures::efc_drift_percent_per_day, "efc_drift_percent_per_day",
     FigureUnit::kPercentPerDay, kSeries | kSnapshot, "gpsdo_efc_drift_ratio_per_day",
     "The oscillator control's drift while locked (the ageing it compensates), of its range per "
     "day"},
    {&ReceiverFigures::efc_rail_forecast_time_s, "efc_rail_forecast_time_s", FigureUnit::kSeconds,
     kSnapshot, "gpsdo_efc_rail_forecast_timestamp_seconds",
     "When the oscillator control's trend reaches the end of its range, POSIX seconds"},
    {&ReceiverFigures::last_holdover_duration_s, "last_holdover_duration_s", FigureUnit::kSeconds,
     kSeries | kSnapshot, "gpsdo_last_holdover_duration_seconds",
     "Length of the last holdover, once it has ended (0 when there was none)"},
    {&ReceiverFigures::oscillator_ageing_ratio_per_day, "oscillator_ageing_ratio_per_day",
     FigureUnit::kRatioPerDay, kSeries | kSnapshot, "gpsdo_oscillator_ageing_ratio_per_day",
     "The oscillator's ageing in fractional frequency per day: the control's drift through "
     "--efc-hz-per-percent, its sign turned (absent without the scale)"},
});

inline constexpr std::size_t kFigureCount = kFigureRows.size();

// Calls visit(row, member) for each row in the table's order, `member` the row's field as a
// typed pointer to member (figures.*member is the figure), unrolled at compile time.
template <typename Visit>
constexpr void ForEachFigure(Visit&& visit) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (visit(kFigureRows[I], std::get<kFigureRows[I].field.index()>(kFigureRows[I].field)), ...);
  }
  (std::make_index_sequence<kFigureCount>{});
}

// The figure of row `index` as a number (a flag as 0 or 1); absent when it is.
inline std::optional<double> FigureNumber(const ReceiverFigures& figures, std::size_t index) {
  return std::visit(
      [&figures](auto member) -> std::optional<double> {
        const auto& figure = figures.*member;
        if (!figure) return std::nullopt;
        return static_cast<double>(*figure);
      },
      kFigureRows[index].field);
}

// `figures` with each page-borne figure it lacks taken from `page` (the last page's): the figures
// as they stand now, for the live views.
inline ReceiverFigures WithPageFigures(ReceiverFigures figures, const ReceiverFigures& page) {
  ForEachFigure([&](const FigureRow& row, auto member) {
    if (row.source == FigureSource::kPage && !(figures.*member)) figures.*member = page.*member;
  });
  return figures;
}

// The page-borne figures of `figures`, the others absent.
inline ReceiverFigures PageFiguresOf(const ReceiverFigures& figures) {
  ReceiverFigures page;
  ForEachFigure([&](const FigureRow& row, auto member) {
    if (row.source == FigureSource::kPage) page.*member = figures.*member;
  });
  return page;
}

// The row of a field; a field without one does not compile.
consteval std::size_t FigureIndex(FigureField field) {
  for (std::size_t i = 0; i < kFigureCount; ++i) {
    if (kFigureRows[i].field == field) return i;
  }
  throw "this field of ReceiverFigures has no row in kFigureRows";
}

namespace figures_check {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Converts to any std::optional, to count the fields of an aggregate of them.
struct AnyOptional {
  template <typename T>
  requires IsOptional<T>::value operator T() const;
};

// How many fields ReceiverFigures has: the most AnyOptionals it can be made of. A field that is
// not a std::optional stops the count short, so it fails the check below too.
template <typename T, typename... Fields>
consteval std::size_t FieldCount() {
  if constexpr (requires { T{Fields{}..., AnyOptional{}}; }) {
    return FieldCount<T, Fields..., AnyOptional>();
  } else {
    return sizeof...(Fields);
  }
}

consteval bool EachFieldOnce() {
  for (std::size_t i = 0; i < kFigureCount; ++i) {
    for (std::size_t j = i + 1; j < kFigureCount; ++j) {
      if (kFigureRows[i].field == kFigureRows[j].field) return false;
      if (kFigureRows[i].name == kFigureRows[j].name) return false;
    }
  }
  return true;
}

consteval bool RowsAreWhole() {
  for (const FigureRow& row : kFigureRows) {
    const FigureUnitInfo& unit = UnitInfo(row.unit);
    if (row.name.empty() || row.help.empty()) return false;
    if (!row.name.ends_with(unit.name_suffix)) return false;
    if ((row.view & kPlotted) && !(row.view & kSeries)) return false;
    if (!row.metric.empty() && !unit.metric_unit.empty() &&
        !row.metric.ends_with(unit.metric_unit)) {
      return false;
    }
  }
  return true;
}

}  // namespace figures_check

static_assert(figures_check::FieldCount<ReceiverFigures>() == kFigureCount,
              "every field of ReceiverFigures is a std::optional with its row in kFigureRows");
static_assert(figures_check::EachFieldOnce(), "a field or a name twice in kFigureRows");
static_assert(figures_check::RowsAreWhole(),
              "a row without a name or help, a name without its unit's suffix, a plotted figure "
              "that is no series, or a metric not named for its unit");
static_assert(
    [] {
      for (std::size_t i = 0; i < kFigureUnits.size(); ++i) {
        if (static_cast<std::size_t>(kFigureUnits[i].unit) != i) return false;
      }
      return true;
    }(),
    "kFigureUnits in FigureUnit's order");

}  // namespace velk
