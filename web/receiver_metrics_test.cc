#include "web/receiver_metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "web/metric_names.h"
#include "web/metrics_route.h"

namespace velk::web {
namespace {

std::string Text(const ReceiverMetrics& f) {
  return Expose(ReceiverMetricFamilies(f), ExpositionFormat::kPrometheusText);
}

bool HasLine(const std::string& text, const std::string& line) {
  return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

// A receiver that has answered nothing yet: it is down, and no figure is made up.
TEST(ReceiverMetrics, NothingKnownIsAbsentNotZero) {
  const std::string text = Text(ReceiverMetrics{});
  EXPECT_EQ(text, "# HELP gpsdo_up " + std::string(FindMetricName("gpsdo_up")->help) +
                      "\n# TYPE gpsdo_up gauge\ngpsdo_up 0\n");
}

TEST(ReceiverMetrics, ALockedReceiver) {
  ReceiverMetrics f;
  f.up = true;
  f.name = "lab";
  f.model = "Z3801A";
  f.serial = "3542A01234";
  f.firmware = "Rev 1.0";
  f.sync_state = "locked";
  f.figures.outputs_valid = true;
  f.figures.tfom = 3;
  f.figures.ffom = 0;
  f.figures.pps_ti_s = 7.5e-9;
  f.figures.efc_percent = -12.34;  // exposed as a ratio
  f.figures.holdover = false;
  f.figures.predicted_uncertainty_s = 55.8e-6;
  f.figures.satellites_tracked = 2;
  f.figures.satellites_visible = 3;
  f.satellite_signals = {{2, 134}, {7, 117}};
  f.health = {{"self_test", true}, {"oven_power", false}};
  f.figures.alarm_lamp = false;
  f.last_reply_unix_s = 1798412345.25;
  f.last_page_unix_s = 1798412300.5;
  f.figures.date_corrected = false;
  f.poll_errors = {{"timeout", 2}, {"scpi_error", 0}};
  f.events = {{"holdover_start", 1}};
  f.events_held_back = {{"holdover_start", 0}};
  f.line_reconnects = 1;
  f.time_samples = 3600;
  f.time_rejected = {{"tfom", 2}, {"late", 0}};
  f.host_clock_offset_s = -0.0004;
  const std::string text = Text(f);
  for (const char* line : {
           "gpsdo_up 1",
           "gpsdo_info{name=\"lab\",model=\"Z3801A\",serial=\"3542A01234\",firmware=\"Rev 1.0\"} 1",
           "gpsdo_sync_state{state=\"locked\"} 1",
           "gpsdo_sync_state{state=\"recovery\"} 0",
           "gpsdo_sync_state{state=\"holdover\"} 0",
           "gpsdo_sync_state{state=\"power_up\"} 0",
           "gpsdo_outputs_valid 1",
           "gpsdo_tfom 3",
           "gpsdo_ffom 0",
           "gpsdo_pps_time_interval_seconds 7.5e-09",
           "gpsdo_efc_ratio -0.1234",
           "gpsdo_holdover 0",
           "gpsdo_holdover_uncertainty_predicted_seconds 5.58e-05",
           "gpsdo_satellites_tracked 2",
           "gpsdo_satellites_visible 3",
           "gpsdo_satellite_signal{prn=\"2\"} 134",
           "gpsdo_satellite_signal{prn=\"7\"} 117",
           "gpsdo_health_ok{item=\"self_test\"} 1",
           "gpsdo_health_ok{item=\"oven_power\"} 0",
           "gpsdo_alarm 0",
           "gpsdo_last_reply_timestamp_seconds 1798412345.25",
           "gpsdo_last_page_timestamp_seconds 1798412300.5",
           "gpsdo_date_corrected 0",
           "gpsdo_poll_errors_total{kind=\"scpi_error\"} 0",
           "gpsdo_poll_errors_total{kind=\"timeout\"} 2",
           "gpsdo_events_total{kind=\"holdover_start\"} 1",
           "gpsdo_events_held_back_total{kind=\"holdover_start\"} 0",
           "gpsdo_line_reconnects_total 1",
           "gpsdo_time_samples_total 3600",
           "gpsdo_time_rejected_total{reason=\"late\"} 0",
           "gpsdo_time_rejected_total{reason=\"tfom\"} 2",
           "gpsdo_host_clock_offset_seconds -4e-04",
       }) {
    EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
  }
  // Not in holdover: no duration given, so none is shown.
  EXPECT_EQ(text.find("gpsdo_holdover_duration_seconds"), std::string::npos);
}

TEST(ReceiverMetrics, EveryStateHasExactlyOneSeriesAtOne) {
  for (std::string_view state : kSyncStates) {
    ReceiverMetrics f;
    f.sync_state = std::string(state);
    const auto families = ReceiverMetricFamilies(f);
    int ones = 0;
    for (const MetricFamily& family : families) {
      if (family.name != "gpsdo_sync_state") continue;
      ASSERT_EQ(family.samples.size(), kSyncStates.size());
      for (const Sample& s : family.samples) {
        if (s.value == 1) {
          ++ones;
          EXPECT_EQ(s.labels.at(0).value, state);
        }
      }
    }
    EXPECT_EQ(ones, 1) << state;
  }
}

// A partial identity (the *IDN? reply cut short) still names what it has; velkd's name is
// there before the receiver has said anything, so a query can join on it from the start.
TEST(ReceiverMetrics, InfoWithWhatIsKnown) {
  ReceiverMetrics partial;
  partial.model = "58503A";
  EXPECT_TRUE(
      HasLine(Text(partial), "gpsdo_info{name=\"\",model=\"58503A\",serial=\"\",firmware=\"\"} 1"));
  ReceiverMetrics named;
  named.name = "roof";
  EXPECT_TRUE(
      HasLine(Text(named), "gpsdo_info{name=\"roof\",model=\"\",serial=\"\",firmware=\"\"} 1"));
}

// Without --mqtt there is no broker to be connected to: the family is absent, not 0.
TEST(ReceiverMetrics, TheBrokerConnectionOnlyWithMqtt) {
  struct Case {
    std::optional<bool> connected;
    const char* line;
  };
  for (const Case& c : {Case{std::nullopt, nullptr}, Case{true, "gpsdo_mqtt_connected 1"},
                        Case{false, "gpsdo_mqtt_connected 0"}}) {
    ReceiverMetrics f;
    f.mqtt_connected = c.connected;
    const std::string text = Text(f);
    if (c.line == nullptr) {
      EXPECT_EQ(text.find("gpsdo_mqtt_connected"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(HasLine(text, c.line)) << text;
    }
  }
}

// Who holds the line: one series per holder, 1 for the one that does.
TEST(ReceiverMetrics, TheLineHolderAsOneSeriesEach) {
  ReceiverMetrics f;
  f.line_holder = "tcp";
  const std::string text = Text(f);
  EXPECT_TRUE(HasLine(text, "gpsdo_line_holder{holder=\"velkd\"} 0")) << text;
  EXPECT_TRUE(HasLine(text, "gpsdo_line_holder{holder=\"velk\"} 0")) << text;
  EXPECT_TRUE(HasLine(text, "gpsdo_line_holder{holder=\"tcp\"} 1")) << text;
  EXPECT_EQ(Text(ReceiverMetrics{}).find("gpsdo_line_holder"), std::string::npos);
}

// The route velkd adds: the format follows the Accept header, the figures are the latest at
// each scrape.
TEST(MetricsHandler, NegotiatesAndReadsTheLatestFigures) {
  int scrapes = 0;
  const Handler handler = MetricsHandler([&scrapes] {
    ReceiverMetrics f;
    f.up = ++scrapes > 1;
    return f;
  });
  const Response text = handler(Request{.method = "GET", .path = "/metrics", .accept = ""});
  EXPECT_EQ(text.content_type, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_TRUE(HasLine(text.body, "gpsdo_up 0"));
  const Response open = handler(
      Request{.method = "GET", .path = "/metrics", .accept = "application/openmetrics-text"});
  EXPECT_EQ(open.content_type, "application/openmetrics-text; version=1.0.0; charset=utf-8");
  EXPECT_TRUE(HasLine(open.body, "gpsdo_up 1"));
  EXPECT_TRUE(open.body.ends_with("# EOF\n"));
}

}  // namespace
}  // namespace velk::web
