// Metric families in the two text formats Prometheus scrapes: the text exposition format 0.0.4
// and OpenMetrics 1.0.0, chosen from the scraper's Accept header.
//
// A family is named as its samples are: a counter `..._total`, an info `..._info`. In OpenMetrics
// the metadata lines name the family without that suffix (`# TYPE gpsdo_events counter`), info
// families keep their type and end in `# EOF`; the 0.0.4 format has no info type, so an info
// family is a gauge there. `# UNIT` is written in OpenMetrics when the family has a unit its name
// ends with. Label values and help are escaped (\\, \", \n as each format asks). A family
// without samples is left out (a figure not known yet is absent, never zero); a family or label
// whose name breaks Prometheus' naming rules is left out too, so the output always parses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::web {

enum class MetricType { kGauge, kCounter, kInfo };

struct Label {
  std::string name;
  std::string value;
};

struct Sample {
  std::vector<Label> labels;
  double value = 0;
};

struct MetricFamily {
  std::string name;  // as the samples are named: "gpsdo_events_total", "gpsdo_info"
  MetricType type = MetricType::kGauge;
  std::string help;
  std::string unit;  // "seconds", "ratio", or ""
  std::vector<Sample> samples;
};

enum class ExpositionFormat { kPrometheusText, kOpenMetrics };

// OpenMetrics when the Accept header prefers application/openmetrics-text (version 1.0.0 or
// none given) to text/plain; the 0.0.4 text format otherwise, and for a missing header.
ExpositionFormat ChooseFormat(std::string_view accept);
std::string_view ContentType(ExpositionFormat format);

std::string Expose(std::span<const MetricFamily> families, ExpositionFormat format);

// Prometheus' naming rules: [a-zA-Z_:][a-zA-Z0-9_:]* for metrics, [a-zA-Z_][a-zA-Z0-9_]* for
// labels, with names starting "__" kept for Prometheus itself.
bool ValidMetricName(std::string_view name);
bool ValidLabelName(std::string_view name);

}  // namespace velk::web
