#include "dashboard/ageing_json.h"

#include <cmath>
#include <cstdint>

#include "dashboard/json.h"

namespace velk::dashboard {

namespace {

std::int64_t Ms(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * 1e3));
}

std::optional<std::int64_t> Ms(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  return Ms(*seconds);
}

}  // namespace

std::string AgeingJson(const analysis::Ageing* ageing, std::optional<double> hz_per_percent) {
  JsonWriter json;
  json.BeginObject();
  if (ageing == nullptr || !ageing->known) {
    json.Key("known").Bool(false).EndObject();
    return json.Take();
  }
  const analysis::Ageing& a = *ageing;
  json.Key("known").Bool(true);
  json.Key("first_ms").Int(Ms(a.first_time_s)).Key("last_ms").Int(Ms(a.last_time_s));
  json.Key("level_percent").Number(a.level_percent).Key("swing_percent").Number(a.swing_percent);
  json.Key("drift_percent_per_day").Number(a.drift_percent_per_day);
  json.Key("drift_sigma_percent_per_day").Number(a.drift_sigma_percent_per_day);
  std::optional<double> ageing_per_day, ageing_sigma;
  if (hz_per_percent) {
    // The control takes away what the oscillator's ageing adds.
    ageing_per_day = -analysis::FractionalDriftPerDay(a.drift_percent_per_day, *hz_per_percent);
    ageing_sigma =
        std::fabs(analysis::FractionalDriftPerDay(a.drift_sigma_percent_per_day, *hz_per_percent));
  }
  json.Key("ageing_ratio_per_day").Optional(ageing_per_day);
  json.Key("ageing_sigma_ratio_per_day").Optional(ageing_sigma);
  json.Key("steps").BeginArray();
  for (const analysis::EfcStep& step : a.steps) {
    json.BeginObject()
        .Key("t")
        .Int(Ms(step.time_s))
        .Key("size_percent")
        .Number(step.size_percent)
        .EndObject();
  }
  json.EndArray();
  json.Key("reversals").BeginArray();
  for (const analysis::EfcReversal& r : a.reversals) {
    json.BeginObject()
        .Key("t")
        .Int(Ms(r.time_s))
        .Key("drift_before")
        .Number(r.drift_before)
        .Key("drift_after")
        .Number(r.drift_after)
        .EndObject();
  }
  json.EndArray();
  json.Key("rail_percent").Number(a.rail_percent);
  json.Key("rail_ms").Optional(Ms(a.rail_time_s));
  json.Key("rail_earliest_ms").Optional(Ms(a.rail_earliest_s));
  json.Key("rail_latest_ms").Optional(Ms(a.rail_latest_s));
  json.EndObject();
  return json.Take();
}

}  // namespace velk::dashboard
