#include "web/exposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velk::web {
namespace {

const std::vector<MetricFamily> kFamilies = {
    {.name = "gpsdo_up",
     .type = MetricType::kGauge,
     .help = "Receiver answers",
     .samples = {{{}, 1}}},
    {.name = "gpsdo_info",
     .type = MetricType::kInfo,
     .help = "Identity",
     .samples = {{{{"model", "Z3801A"}, {"serial", "3542A01234"}, {"firmware", "Rev 1.0"}}, 1}}},
    {.name = "gpsdo_pps_time_interval_seconds",
     .type = MetricType::kGauge,
     .help = "1 PPS time interval",
     .unit = "seconds",
     .samples = {{{}, -7.5e-9}}},
    {.name = "gpsdo_events_total",
     .type = MetricType::kCounter,
     .help = "Events",
     .samples = {{{{"kind", "holdover_start"}}, 3}, {{{"kind", "lock"}}, 12}}},
    {.name = "gpsdo_tfom", .type = MetricType::kGauge, .help = "not known yet", .samples = {}},
};

TEST(Expose, PrometheusText) {
  EXPECT_EQ(Expose(kFamilies, ExpositionFormat::kPrometheusText),
            "# HELP gpsdo_up Receiver answers\n"
            "# TYPE gpsdo_up gauge\n"
            "gpsdo_up 1\n"
            "# HELP gpsdo_info Identity\n"
            "# TYPE gpsdo_info gauge\n"
            "gpsdo_info{model=\"Z3801A\",serial=\"3542A01234\",firmware=\"Rev 1.0\"} 1\n"
            "# HELP gpsdo_pps_time_interval_seconds 1 PPS time interval\n"
            "# TYPE gpsdo_pps_time_interval_seconds gauge\n"
            "gpsdo_pps_time_interval_seconds -7.5e-09\n"
            "# HELP gpsdo_events_total Events\n"
            "# TYPE gpsdo_events_total counter\n"
            "gpsdo_events_total{kind=\"holdover_start\"} 3\n"
            "gpsdo_events_total{kind=\"lock\"} 12\n");
}

// OpenMetrics names a counter's and an info's family without the suffix, has the info type and
// units, and ends with # EOF.
TEST(Expose, OpenMetrics) {
  EXPECT_EQ(Expose(kFamilies, ExpositionFormat::kOpenMetrics),
            "# HELP gpsdo_up Receiver answers\n"
            "# TYPE gpsdo_up gauge\n"
            "gpsdo_up 1\n"
            "# HELP gpsdo Identity\n"
            "# TYPE gpsdo info\n"
            "gpsdo_info{model=\"Z3801A\",serial=\"3542A01234\",firmware=\"Rev 1.0\"} 1\n"
            "# HELP gpsdo_pps_time_interval_seconds 1 PPS time interval\n"
            "# TYPE gpsdo_pps_time_interval_seconds gauge\n"
            "# UNIT gpsdo_pps_time_interval_seconds seconds\n"
            "gpsdo_pps_time_interval_seconds -7.5e-09\n"
            "# HELP gpsdo_events Events\n"
            "# TYPE gpsdo_events counter\n"
            "gpsdo_events_total{kind=\"holdover_start\"} 3\n"
            "gpsdo_events_total{kind=\"lock\"} 12\n"
            "# EOF\n");
}

TEST(Expose, NothingKnownYet) {
  const std::vector<MetricFamily> none = {kFamilies.back()};
  EXPECT_EQ(Expose(none, ExpositionFormat::kPrometheusText), "");
  EXPECT_EQ(Expose(none, ExpositionFormat::kOpenMetrics), "# EOF\n");
}

// Whatever the receiver sends ends up in label values (its identity, health item names): it
// must never end a value, a line or a label set early.
TEST(Expose, LabelValuesAndHelpAreEscaped) {
  const std::vector<MetricFamily> families = {{.name = "gpsdo_info",
                                               .type = MetricType::kInfo,
                                               .help = "back\\slash \"quoted\"\nsecond line",
                                               .samples = {{{{"model", "a\\b\"c\nd}e,f=g"}}, 1}}}};
  EXPECT_EQ(Expose(families, ExpositionFormat::kPrometheusText),
            "# HELP gpsdo_info back\\\\slash \"quoted\"\\nsecond line\n"
            "# TYPE gpsdo_info gauge\n"
            "gpsdo_info{model=\"a\\\\b\\\"c\\nd}e,f=g\"} 1\n");
  EXPECT_EQ(Expose(families, ExpositionFormat::kOpenMetrics),
            "# HELP gpsdo back\\\\slash \\\"quoted\\\"\\nsecond line\n"
            "# TYPE gpsdo info\n"
            "gpsdo_info{model=\"a\\\\b\\\"c\\nd}e,f=g\"} 1\n"
            "# EOF\n");
}

TEST(Expose, Values) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {42, "42"},
      {1e-8, "1e-08"},
      {0.125, "0.125"},
      {-2.60128e+1, "-26.0128"},
      {1798412345.5, "1798412345.5"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    const std::vector<MetricFamily> f = {
        {.name = "g", .type = MetricType::kGauge, .help = "h", .samples = {{{}, c.value}}}};
    EXPECT_EQ(Expose(f, ExpositionFormat::kPrometheusText),
              std::string("# HELP g h\n# TYPE g gauge\ng ") + c.text + "\n");
  }
}

// A family or label that breaks the naming rules is left out rather than spoil the scrape.
TEST(Expose, BadNamesAreLeftOut) {
  const std::vector<MetricFamily> families = {
      {.name = "1bad", .type = MetricType::kGauge, .help = "h", .samples = {{{}, 1}}},
      {.name = "gpsdo_events",
       .type = MetricType::kCounter,
       .help = "no _total",
       .samples = {{{}, 1}}},
      {.name = "gpsdo_identity",
       .type = MetricType::kInfo,
       .help = "no _info",
       .samples = {{{}, 1}}},
      {.name = "gpsdo_ok",
       .type = MetricType::kGauge,
       .help = "h",
       .samples = {{{{"item", "OCXO"}}, 1}, {{{"bad-label", "x"}}, 1}, {{{"__reserved", "x"}}, 1}}},
  };
  EXPECT_EQ(Expose(families, ExpositionFormat::kPrometheusText),
            "# HELP gpsdo_ok h\n# TYPE gpsdo_ok gauge\ngpsdo_ok{item=\"OCXO\"} 1\n");
}

// A unit is announced only when the name carries it, as OpenMetrics asks.
TEST(Expose, UnitOnlyWhenTheNameEndsWithIt) {
  const std::vector<MetricFamily> families = {{.name = "gpsdo_efc",
                                               .type = MetricType::kGauge,
                                               .help = "h",
                                               .unit = "ratio",
                                               .samples = {{{}, 0.1}}}};
  EXPECT_EQ(Expose(families, ExpositionFormat::kOpenMetrics),
            "# HELP gpsdo_efc h\n# TYPE gpsdo_efc gauge\ngpsdo_efc 0.1\n# EOF\n");
}

TEST(ChooseFormat, FromTheAcceptHeader) {
  struct Case {
    const char* accept;
    ExpositionFormat format;
  };
  constexpr auto kOpen = ExpositionFormat::kOpenMetrics;
  constexpr auto kText = ExpositionFormat::kPrometheusText;
  const Case cases[] = {
      // What Prometheus 2.x sends by default.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
       "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       kOpen},
      {"application/openmetrics-text", kOpen},
      {"application/openmetrics-text; version=1.0.0; charset=utf-8", kOpen},
      {"text/plain;version=0.0.4;q=0.5,application/openmetrics-text;version=1.0.0;q=0.9", kOpen},
      {"", kText},
      {"*/*", kText},
      {"text/plain", kText},
      {"text/plain;version=0.0.4", kText},
      {"application/openmetrics-text;version=2.0.0", kText},
      {"application/openmetrics-text;version=0.0.1", kText},
      {"application/openmetrics-text;q=0.2,text/plain;q=0.5", kText},
      {"application/openmetrics-text;q=0", kText},
      {"application/openmetrics-text;q=junk", kText},
      {"application/json", kText},
      {",,;;=,", kText},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseFormat(c.accept), c.format) << c.accept;
  EXPECT_EQ(ContentType(kText), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(ContentType(kOpen), "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

TEST(Names, PrometheusRules) {
  for (const char* good : {"gpsdo_up", "_x", "a:b", "A9", "gpsdo_satellite_signal"}) {
    EXPECT_TRUE(ValidMetricName(good)) << good;
  }
  for (const char* bad : {"", "9a", "a-b", "a b", "a.b", "é"})
    EXPECT_FALSE(ValidMetricName(bad)) << bad;
  for (const char* good : {"prn", "_x", "item2"}) EXPECT_TRUE(ValidLabelName(good)) << good;
  for (const char* bad : {"", "a:b", "__name__", "9a", "a-b"})
    EXPECT_FALSE(ValidLabelName(bad)) << bad;
}

}  // namespace
}  // namespace velk::web
