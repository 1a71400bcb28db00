#include "web/metric_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velk::web {
namespace {

// "name_unit": the name ends in the unit after an underscore.
bool EndsWithUnit(std::string_view name, std::string_view unit) {
  return name.size() > unit.size() && name.ends_with(unit) &&
         name[name.size() - unit.size() - 1] == '_';
}

// The names the users' dashboards and alert rules are written against: a rename here breaks
// them, so each must be exactly as published.
TEST(MetricNames, EveryPublishedNameWithItsTypeAndLabels) {
  struct Case {
    const char* name;
    MetricType type;
    const char* labels;
  };
  const Case cases[] = {
      {"gpsdo_up", MetricType::kGauge, ""},
      {"gpsdo_info", MetricType::kInfo, "name,model,serial,firmware"},
      {"gpsdo_sync_state", MetricType::kGauge, "state"},
      {"gpsdo_outputs_valid", MetricType::kGauge, ""},
      {"gpsdo_tfom", MetricType::kGauge, ""},
      {"gpsdo_ffom", MetricType::kGauge, ""},
      {"gpsdo_pps_time_interval_seconds", MetricType::kGauge, ""},
      {"gpsdo_efc_ratio", MetricType::kGauge, ""},
      {"gpsdo_holdover", MetricType::kGauge, ""},
      {"gpsdo_holdover_duration_seconds", MetricType::kGauge, ""},
      {"gpsdo_holdover_uncertainty_predicted_seconds", MetricType::kGauge, ""},
      {"gpsdo_satellites_tracked", MetricType::kGauge, ""},
      {"gpsdo_satellites_visible", MetricType::kGauge, ""},
      {"gpsdo_satellite_signal", MetricType::kGauge, "prn"},
      {"gpsdo_health_ok", MetricType::kGauge, "item"},
      {"gpsdo_alarm", MetricType::kGauge, ""},
      {"gpsdo_last_reply_timestamp_seconds", MetricType::kGauge, ""},
      {"gpsdo_last_page_timestamp_seconds", MetricType::kGauge, ""},
      {"gpsdo_date_corrected", MetricType::kGauge, ""},
      {"gpsdo_last_holdover_duration_seconds", MetricType::kGauge, ""},
      {"gpsdo_poll_errors_total", MetricType::kCounter, "kind"},
      {"gpsdo_events_total", MetricType::kCounter, "kind"},
      {"gpsdo_events_held_back_total", MetricType::kCounter, "kind"},
      {"gpsdo_line_reconnects_total", MetricType::kCounter, ""},
      {"gpsdo_store_errors_total", MetricType::kCounter, "kind"},
      {"gpsdo_time_samples_total", MetricType::kCounter, ""},
      {"gpsdo_time_rejected_total", MetricType::kCounter, "reason"},
      {"gpsdo_host_clock_offset_seconds", MetricType::kGauge, ""},
  };
  for (const Case& c : cases) {
    const auto m = FindMetricName(c.name);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->type, c.type) << c.name;
    EXPECT_EQ(m->labels, c.labels) << c.name;
  }
  EXPECT_FALSE(FindMetricName("gpsdo_nothing"));
}

// Prometheus' conventions, which promtool's linter also checks: one prefix, _total on counters
// only, _info on info only, the unit as the name's suffix, help on every family.
TEST(MetricNames, FollowTheNamingConventions) {
  std::set<std::string_view> seen;
  for (const MetricName& m : kMetricNames) {
    const std::string name(m.name);
    EXPECT_TRUE(seen.insert(m.name).second) << name << " twice";
    EXPECT_TRUE(ValidMetricName(m.name)) << name;
    EXPECT_TRUE(m.name.starts_with("gpsdo_")) << name;
    EXPECT_EQ(m.name.find(':'), std::string_view::npos) << name;
    EXPECT_EQ(m.name.ends_with("_total"), m.type == MetricType::kCounter) << name;
    EXPECT_EQ(m.name.ends_with("_info"), m.type == MetricType::kInfo) << name;
    if (!m.unit.empty()) {
      EXPECT_TRUE(EndsWithUnit(m.name, m.unit)) << name;
    }
    for (std::string_view unit : {"seconds", "ratio"}) {
      if (EndsWithUnit(m.name, unit)) {
        EXPECT_EQ(m.unit, unit) << name;
      }
    }
    EXPECT_FALSE(m.help.empty()) << name;
    EXPECT_EQ(m.help.find('\n'), std::string_view::npos) << name;
    std::string_view labels = m.labels;
    while (!labels.empty()) {
      const std::size_t comma = labels.find(',');
      const std::string_view label = labels.substr(0, comma);
      EXPECT_TRUE(ValidLabelName(label)) << name << " " << label;
      EXPECT_NE(label, "receiver") << name << ": the scrape configuration gives that one";
      labels = comma == std::string_view::npos ? std::string_view() : labels.substr(comma + 1);
    }
  }
  for (std::string_view state : kSyncStates) EXPECT_TRUE(ValidLabelName(state)) << state;
}

TEST(MetricNames, FamilyForCarriesTheTableEntry) {
  const MetricFamily f = FamilyFor(*FindMetricName("gpsdo_pps_time_interval_seconds"));
  EXPECT_EQ(f.name, "gpsdo_pps_time_interval_seconds");
  EXPECT_EQ(f.type, MetricType::kGauge);
  EXPECT_EQ(f.unit, "seconds");
  EXPECT_FALSE(f.help.empty());
  EXPECT_TRUE(f.samples.empty());
}

}  // namespace
}  // namespace velk::web
