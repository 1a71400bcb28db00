// The API's history reads: downsampled samples with their periods, events, the sky, stability.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/allan.h"
#include "analysis/noise_type.h"
#include "analysis/stability.h"
#include "dashboard/api.h"
#include "dashboard/holdover_history.h"
#include "dashboard/json.h"
#include "dashboard/phase_grid.h"
#include "dashboard/query.h"
#include "dashboard/stability_backing.h"
#include "store/store.h"

namespace velk::dashboard {

namespace {

// The series the page plots (kPlotted in their rows), by their figures' names.
constexpr std::size_t kPlottedCount = [] {
  std::size_t count = 0;
  for (std::size_t i = 0; i < store::kSeriesCount; ++i) {
    count += (store::Series{i}.row().view & kPlotted) != 0;
  }
  return count;
}();
constexpr auto kPlottedSeries = [] {
  std::array<store::Series, kPlottedCount> plotted{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < store::kSeriesCount; ++i) {
    if (store::Series{i}.row().view & kPlotted) plotted[n++] = store::Series{i};
  }
  return plotted;
}();
constexpr store::Series kHoldover = store::Series::Of(&ReceiverFigures::holdover);

web::Response BadRequest(const std::string& why) {
  return JsonError(400, why);
}

web::Response Unreadable() {
  return JsonError(503, "the history cannot be read now");
}

// The end of a range left open: just after the newest sample, else now.
std::int64_t DataEnd(const store::Store& store, const DashboardSources& sources) {
  if (const std::optional<store::Sample> newest = store.LatestSample()) return newest->time_ms + 1;
  return sources.now_ms ? sources.now_ms() : 0;
}

using Period = std::pair<std::int64_t, std::int64_t>;

void WritePeriods(JsonWriter& json, std::string_view key, const std::vector<Period>& periods) {
  json.Key(key).BeginArray();
  for (const auto& [start, end] : periods) json.BeginArray().Int(start).Int(end).EndArray();
  json.EndArray();
}

// Holdover periods: runs of adjacent buckets in which any sample was in holdover.
std::vector<Period> HoldoverPeriods(const std::vector<store::SampleBucket>& buckets) {
  std::vector<Period> periods;
  const store::SampleBucket* previous = nullptr;
  for (const store::SampleBucket& b : buckets) {
    const auto& hold = b[kHoldover];
    const bool in = hold && hold->max > 0;
    if (in) {
      if (previous && !periods.empty() && previous->end_ms == b.start_ms &&
          periods.back().second == previous->last_ms) {
        periods.back().second = b.last_ms;
      } else {
        periods.emplace_back(b.first_ms, b.last_ms);
      }
    }
    previous = in ? &b : nullptr;
  }
  return periods;
}

// Periods with the line lost or the receiver silent, from the events that open and close them
// ("line" up -> lost -> up, "silent" replying -> silent -> replying). A period open at either
// end of the range is cut there.
std::vector<Period> LostPeriods(const std::vector<store::EventRecord>& events,
                                const TimeRange& range) {
  std::vector<Period> periods;
  bool open = false;
  std::int64_t opened_at = 0;
  bool seen = false;
  for (const store::EventRecord& e : events) {
    const bool starts = (e.kind == "line" && e.new_value == "lost") ||
                        (e.kind == "silent" && e.new_value == "silent");
    const bool ends = (e.kind == "line" && e.old_value == "lost") ||
                      (e.kind == "silent" && e.old_value == "silent");
    if (starts && !open) {
      open = true;
      opened_at = e.time_ms;
    }
    if (ends) {
      if (open) {
        periods.emplace_back(opened_at, e.time_ms);
      } else if (!seen) {
        periods.emplace_back(range.from_ms, e.time_ms);
      }
      open = false;
    }
    seen = seen || starts || ends;
  }
  if (open) periods.emplace_back(opened_at, range.to_ms);
  return periods;
}

// A plotted row: a bucket, or (null) a gap in the record, at time t.
struct Row {
  const store::SampleBucket* bucket;
  std::int64_t t;
};

// The buckets as rows, with a gap row wherever the record has a gap (the line lost, the
// receiver silent, velkd stopped): two samples further apart than a bucket and than three of
// the record's own sample intervals (the median spacing of its samples). The plot then breaks
// its line there instead of drawing a value that was never measured.
std::vector<Row> RowsWithGaps(const std::vector<store::SampleBucket>& buckets) {
  std::vector<std::int64_t> spacings;
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const store::SampleBucket& b = buckets[i];
    if (b.samples > 1) spacings.push_back((b.last_ms - b.first_ms) / (b.samples - 1));
    if (i > 0) spacings.push_back(b.first_ms - buckets[i - 1].last_ms);
  }
  std::int64_t spacing = 0;
  if (!spacings.empty()) {
    const auto middle = spacings.begin() + static_cast<long>(spacings.size() / 2);
    std::nth_element(spacings.begin(), middle, spacings.end());
    spacing = *middle;
  }
  const std::int64_t width =
      buckets.empty() ? 0 : buckets.front().end_ms - buckets.front().start_ms;
  std::vector<Row> rows;
  rows.reserve(buckets.size());
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const store::SampleBucket& b = buckets[i];
    if (i > 0) {
      const std::int64_t apart = b.first_ms - buckets[i - 1].last_ms;
      if (apart > std::max(width, 3 * spacing)) {
        rows.push_back({nullptr, buckets[i - 1].last_ms + apart / 2});
      }
    }
    // Each bucket drawn at the middle of its samples.
    rows.push_back({&b, b.first_ms + (b.last_ms - b.first_ms) / 2});
  }
  return rows;
}

void WriteEvent(JsonWriter& json, const store::EventRecord& e) {
  json.BeginObject()
      .Key("t")
      .Int(e.time_ms)
      .Key("kind")
      .String(e.kind)
      .Key("old")
      .String(e.old_value)
      .Key("new")
      .String(e.new_value)
      .Key("text")
      .String(e.text)
      .EndObject();
}

}  // namespace

web::Response DashboardApi::Samples(const web::Request& request) {
  const Parsed<std::int64_t> points =
      IntegerParam(request.params, "points", 1, kMostPoints, kDefaultPoints);
  if (!points.value) return BadRequest(points.error);
  return WithStore([&](store::Store& store) {
    const Parsed<TimeRange> range = RangeParams(request.params, DataEnd(store, sources_), kDayMs);
    if (!range.value) return BadRequest(range.error);
    const int parts = static_cast<int>(*points.value);
    // The store keeps ten-minute rollups beside the samples, so a month comes in milliseconds.
    const auto buckets = store.ReadSampleBuckets(range.value->from_ms, range.value->to_ms, parts);
    if (!store.read_error().empty()) return Unreadable();
    const auto events = store.ReadEvents(range.value->from_ms, range.value->to_ms);
    if (!store.read_error().empty()) return Unreadable();
    JsonWriter json;
    json.BeginObject().Key("from").Int(range.value->from_ms).Key("to").Int(range.value->to_ms);
    json.Key("bucket_ms")
        .Int(buckets.empty() ? 0 : buckets.front().end_ms - buckets.front().start_ms);
    const std::vector<Row> rows = RowsWithGaps(buckets);
    json.Key("t").BeginArray();
    for (const Row& row : rows) json.Int(row.t);
    json.EndArray();
    json.Key("samples").BeginArray();
    for (const Row& row : rows) json.Int(row.bucket ? row.bucket->samples : 0);
    json.EndArray();
    json.Key("series").BeginObject();
    for (const store::Series plotted : kPlottedSeries) {
      json.Key(plotted.row().name).BeginObject();
      const auto column = [&](std::string_view key, double store::SeriesStats::*field) {
        json.Key(key).BeginArray();
        for (const Row& row : rows) {
          const std::optional<store::SeriesStats> none;
          const auto& stats = row.bucket ? (*row.bucket)[plotted] : none;
          if (stats) {
            json.Number((*stats).*field);
          } else {
            json.Null();
          }
        }
        json.EndArray();
      };
      column("min", &store::SeriesStats::min);
      column("max", &store::SeriesStats::max);
      column("mean", &store::SeriesStats::mean);
      json.EndObject();
    }
    json.EndObject();
    WritePeriods(json, "holdover", HoldoverPeriods(buckets));
    WritePeriods(json, "line_lost", LostPeriods(events, *range.value));
    return JsonResponse(json.EndObject().Take() + "\n");
  });
}

web::Response DashboardApi::Events(const web::Request& request) {
  return WithStore([&](store::Store& store) {
    const Parsed<TimeRange> range = RangeParams(request.params, DataEnd(store, sources_), kDayMs);
    if (!range.value) return BadRequest(range.error);
    // The newest kMostEvents of the range, kept as they come.
    std::deque<store::EventRecord> kept;
    bool cut = false;
    const bool read = store.VisitEvents(range.value->from_ms, range.value->to_ms,
                                        [&](const store::EventRecord& e) {
                                          kept.push_back(e);
                                          if (kept.size() > kMostEvents) {
                                            kept.pop_front();
                                            cut = true;
                                          }
                                          return true;
                                        });
    if (!read) return Unreadable();
    JsonWriter json;
    json.BeginObject().Key("from").Int(range.value->from_ms).Key("to").Int(range.value->to_ms);
    json.Key("truncated").Bool(cut).Key("events").BeginArray();
    for (const auto& e : kept) WriteEvent(json, e);
    json.EndArray();
    return JsonResponse(json.EndObject().Take() + "\n");
  });
}

web::Response DashboardApi::Sky(const web::Request& request) {
  const Parsed<std::int64_t> hours = IntegerParam(request.params, "hours", 1, kMostSkyHours, 6);
  if (!hours.value) return BadRequest(hours.error);
  return WithStore([&](store::Store& store) {
    const std::optional<store::PageRecord> page = store.LatestPage();
    if (!store.read_error().empty()) return Unreadable();
    JsonWriter json;
    json.BeginObject();
    if (!page) {
      json.Key("time_ms").Null().Key("now").BeginArray().EndArray();
      json.Key("tracks").BeginObject().EndObject();
      return JsonResponse(json.EndObject().Take() + "\n");
    }
    const std::int64_t end = page->time_ms + 1;
    std::vector<store::SatelliteObservation> rows;
    bool cut = false;
    const bool read = store.VisitSatellites(end - *hours.value * kHourMs, end,
                                            [&](const store::SatelliteObservation& o) {
                                              rows.push_back(o);
                                              cut = rows.size() >= kMostSkyRows;
                                              return !cut;
                                            });
    if (!read) return Unreadable();
    const std::int64_t newest = rows.empty() ? page->time_ms : rows.back().time_ms;
    json.Key("time_ms").Int(newest).Key("hours").Int(*hours.value).Key("truncated").Bool(cut);
    json.Key("now").BeginArray();
    for (const auto& o : rows) {
      if (o.time_ms != newest) continue;
      json.BeginObject().Key("prn").Int(o.prn).Key("tracked").Bool(o.tracked);
      json.Key("attempting").Bool(o.attempting);
      json.Key("el").Optional(o.elevation_deg).Key("az").Optional(o.azimuth_deg);
      json.Key("signal").Optional(o.signal).EndObject();
    }
    json.EndArray();
    // Tracks: per satellite, [time, elevation, azimuth, signal] where the position was known.
    std::map<int, std::vector<const store::SatelliteObservation*>> tracks;
    for (const auto& o : rows) {
      if (o.elevation_deg && o.azimuth_deg) tracks[o.prn].push_back(&o);
    }
    json.Key("tracks").BeginObject();
    for (const auto& [prn, track] : tracks) {
      json.Key(std::to_string(prn)).BeginArray();
      for (const auto* o : track) {
        json.BeginArray().Int(o->time_ms).Int(*o->elevation_deg).Int(*o->azimuth_deg);
        json.Optional(o->signal).EndArray();
      }
      json.EndArray();
    }
    json.EndObject();
    return JsonResponse(json.EndObject().Take() + "\n");
  });
}

web::Response DashboardApi::Holdovers(const web::Request& request) {
  return WithStore([&](store::Store& store) {
    const Parsed<TimeRange> range =
        RangeParams(request.params, DataEnd(store, sources_), 30 * kDayMs);
    if (!range.value) return BadRequest(range.error);
    const auto records = ReadHoldovers(store, range.value->from_ms, range.value->to_ms);
    if (!records) return Unreadable();
    JsonWriter json;
    json.BeginObject().Key("from").Int(range.value->from_ms).Key("to").Int(range.value->to_ms);
    json.Key("holdovers").BeginArray();
    for (const analysis::HoldoverRecord& r : *records) {
      json.BeginObject().Key("start_ms").Int(r.start_ms).Key("end_ms").Int(r.end_ms);
      json.Key("duration_s").Number(r.duration_s).Key("cause").String(r.cause);
      json.Key("predicted_s").Optional(r.predicted_s).Key("actual_s").Optional(r.actual_s);
      json.Key("ratio").Optional(r.ratio()).EndObject();
    }
    json.EndArray();
    const analysis::ScorecardSummary summary = analysis::Summarise(*records);
    json.Key("summary").BeginObject();
    json.Key("holdovers").Int(static_cast<std::int64_t>(summary.holdovers));
    json.Key("scored").Int(static_cast<std::int64_t>(summary.scored));
    json.Key("within").Int(static_cast<std::int64_t>(summary.within));
    json.Key("ratio").Optional(summary.ratio).Key("spread").Optional(summary.spread);
    json.EndObject();
    return JsonResponse(json.EndObject().Take() + "\n");
  });
}

web::Response DashboardApi::Adev(const web::Request& request) {
  return WithStore([&](store::Store& store) {
    const Parsed<TimeRange> range =
        RangeParams(request.params, DataEnd(store, sources_), 7 * kDayMs);
    if (!range.value) return BadRequest(range.error);
    const std::optional<store::Sample> newest = store.LatestSample();
    const std::int64_t newest_ms = newest ? newest->time_ms : 0;
    std::unique_lock adev_lock(adev_mutex_);
    if (!last_adev_.body.empty() && last_adev_.from_ms == range.value->from_ms &&
        last_adev_.to_ms == range.value->to_ms &&
        // the same readings: none since, or none that could fall in the range
        (last_adev_.newest_ms == newest_ms || last_adev_.newest_ms >= range.value->to_ms)) {
      return JsonResponse(last_adev_.body);
    }
    adev_lock.unlock();
    std::vector<TimedReading> readings;
    bool too_many = false;
    const bool read = store.VisitTimeInterval(range.value->from_ms, range.value->to_ms,
                                              [&](std::int64_t t, std::optional<double> ti) {
                                                readings.push_back({t, ti});
                                                too_many = readings.size() > kMostPhaseSlots;
                                                return !too_many;
                                              });
    if (!read) return Unreadable();
    const PhaseGrid grid = too_many ? PhaseGrid{} : MakePhaseGrid(readings, kMostPhaseSlots);
    if (too_many || (grid.step_s > 0 && grid.phase.empty())) {
      return BadRequest("too many readings in the range: choose a shorter one");
    }
    const std::vector<analysis::AdevPoint> curve =
        grid.step_s > 0 ? analysis::OverlappingAdev(grid.phase, grid.step_s)
                        : std::vector<analysis::AdevPoint>{};
    JsonWriter json;
    json.BeginObject().Key("from").Int(range.value->from_ms).Key("to").Int(range.value->to_ms);
    json.Key("tau0_s")
        .Number(grid.step_s)
        .Key("readings")
        .Int(static_cast<std::int64_t>(grid.readings));
    json.Key("points").BeginArray();
    for (const auto& p : curve) {
      json.BeginObject().Key("tau_s").Number(p.tau_s).Key("adev").Number(p.adev);
      json.Key("terms").Int(static_cast<std::int64_t>(p.terms)).EndObject();
    }
    json.EndArray();
    // The four deviations, each point with its interval and the noise it rests on.
    const analysis::StabilityOptions options;
    const analysis::Stability stability =
        grid.step_s > 0 ? analysis::AnalyseStability(grid.phase, grid.step_s, options)
                        : analysis::Stability{};
    json.Key("label").String(kStabilityLabel);
    json.Key("confidence").Number(options.confidence);
    json.Key("deviations").BeginObject();
    for (analysis::Deviation d : analysis::kEveryDeviation) {
      json.Key(analysis::DeviationKey(d)).BeginArray();
      for (const analysis::StabilityPoint& p : stability.Of(d)) {
        json.BeginObject().Key("tau_s").Number(p.tau_s).Key("value").Number(p.value);
        json.Key("terms").Int(static_cast<std::int64_t>(p.terms)).Key("edf").Number(p.edf);
        json.Key("low").Number(p.low).Key("high").Number(p.high);
        json.Key("noise").String(analysis::NoiseName(p.alpha));
        json.Key("noise_measured").Bool(p.noise_measured);
        // Drawn only where enough of the record stands behind it (stability_backing.h).
        const auto m = static_cast<std::size_t>(std::llround(p.tau_s / grid.step_s));
        json.Key("backed").Bool(Backed(d, m, stability.samples)).EndObject();
      }
      json.EndArray();
    }
    json.EndObject();
    std::string body = json.EndObject().Take() + "\n";
    adev_lock.lock();
    last_adev_ = {range.value->from_ms, range.value->to_ms, newest_ms, body};
    return JsonResponse(std::move(body));
  });
}

}  // namespace velk::dashboard
