// velkd's metrics against the real tools of the field: promtool's checker on the exposition for
// a table of receivers, and a real Prometheus scraping our listener on loopback, its API asked
// for the series and for the alerts of examples/prometheus/alerts.yml.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "programs/velkd/metrics_figures.h"
#include "recorder/counts.h"
#include "tests/fleet/prometheus_server.h"
#include "web/exposition.h"
#include "web/metric_names.h"
#include "web/receiver_metrics.h"
#include "web/server.h"

namespace velk::fleet {
namespace {

using web::ExpositionFormat;
using web::ReceiverMetrics;

ReceiverMetrics Locked(int satellites) {
  ReceiverMetrics f;
  f.up = true;
  f.model = "Z3801A";
  f.serial = "3542A01234";
  f.firmware = "Rev \"A\" \\ 1";  // what the receiver says, quotes and all
  f.sync_state = "locked";
  f.figures.outputs_valid = true;
  f.figures.tfom = 3;
  f.figures.ffom = 0;
  f.figures.pps_ti_s = 7.5e-9;
  f.figures.efc_percent = -12.34;
  f.figures.holdover = false;
  f.figures.holdover_duration_s = 0;
  f.figures.predicted_uncertainty_s = 55.8e-6;
  f.figures.satellites_tracked = satellites;
  f.figures.satellites_visible = satellites + 1;
  for (int i = 0; i < satellites; ++i) f.satellite_signals.push_back({2 + i, 40.0 + i});
  for (const char* item : {"self_test", "int_power", "oven_power", "ocxo", "efc", "gps_receiver"}) {
    f.health.push_back({item, true});
  }
  f.figures.alarm_lamp = false;
  f.last_reply_unix_s = 1798412345.5;
  f.figures.date_corrected = false;
  f.poll_errors = {{"timeout", 0}, {"cut_short", 0}, {"garbled", 0}, {"receiver_error", 0}};
  f.events = {{"sync-state", 1}, {"line", 0}, {"date-corrected", 0}};
  f.line_reconnects = 0;
  return f;
}

ReceiverMetrics InHoldover() {
  ReceiverMetrics f = Locked(0);
  f.sync_state = "holdover";
  f.figures.outputs_valid = false;
  f.figures.ffom = 2;
  f.figures.tfom = 9;
  f.figures.holdover = true;
  f.figures.holdover_duration_s = 14;
  f.satellite_signals.clear();
  f.figures.pps_ti_s.reset();  // -230: not available in holdover
  f.health[5].ok = false;      // the antenna gone: GPS Rcv Not OK
  f.figures.alarm_lamp = true;
  f.figures.date_corrected = true;
  f.events["sync-state"] = 2;
  f.poll_errors["receiver_error"] = 4;
  f.line_reconnects = 1;
  return f;
}

// The recorder's own snapshot, as velkd turns it into figures: a page of tracked and untracked
// satellites and every counter velkd keeps, counted by the recorder's counter.
recorder::Snapshot Recorded(int tracked, bool silent) {
  recorder::Snapshot s;
  s.line_up = true;
  s.silent = silent;
  s.identity = status::Identity{"HEWLETT-PACKARD", "Z3801A", "3542A01234", "Rev 1.0"};
  s.state = recorder::ReceiverState::kLocked;
  s.figures.satellites_tracked = tracked;
  s.figures.satellites_visible = tracked + 3;
  for (int i = 0; i < tracked; ++i) {
    s.satellites.push_back({.prn = 1 + i, .tracked = true, .signal = 30 + i});
  }
  for (int i = 0; i < 3; ++i) s.satellites.push_back({.prn = 40 + i});
  s.last_reply_utc_ms = 1798412345250;
  recorder::RecorderCounter counter;
  counter.Count(recorder::PollError::kTimeout);
  counter.Count(recorder::EventKind::kSilent);
  counter.CountReconnect();
  s.counts = counter.Counts();
  return s;
}

TEST(FleetExposition, PromtoolAcceptsEveryKindOfReceiver) {
  struct Case {
    const char* what;
    ReceiverMetrics figures;
  };
  std::vector<Case> cases = {{"nothing known", ReceiverMetrics{}},
                             {"locked, 12 satellites", Locked(12)},
                             {"locked, 32 satellites", Locked(32)},
                             {"in holdover", InHoldover()}};
  for (std::string_view state : web::kSyncStates) {
    ReceiverMetrics f = Locked(6);
    f.sync_state = std::string(state);
    cases.push_back({"every state", f});
  }
  for (const bool silent : {false, true}) {
    const recorder::Snapshot s = Recorded(12, silent);
    cases.push_back({silent ? "recorded, silent" : "recorded, 12 satellites", MetricsOf(&s)});
  }
  ReceiverMetrics identity;
  identity.model = "line\nbreak";
  identity.serial = "back\\slash";
  identity.firmware = "\"quoted\"}";
  cases.push_back({"odd identity", identity});
  for (const Case& c : cases) {
    const std::string text =
        web::Expose(web::ReceiverMetricFamilies(c.figures), ExpositionFormat::kPrometheusText);
    std::string output;
    EXPECT_TRUE(PromtoolChecksMetrics(text, &output)) << c.what << ":\n" << output << "\n" << text;
    EXPECT_EQ(output, "") << c.what;  // not even a lint remark
  }
}

// The recorder's satellites and counters as the lines a scrape shows: one series per tracked
// PRN, every counter kind from 0, and through a silence only the counters and the last reply.
TEST(FleetExposition, TheRecordersSatellitesAndCountersAsLines) {
  struct Case {
    bool silent;
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {false,
       {"gpsdo_up 1", "gpsdo_satellites_tracked 12", "gpsdo_satellites_visible 15",
        "gpsdo_satellite_signal{prn=\"1\"} 30", "gpsdo_satellite_signal{prn=\"12\"} 41",
        "gpsdo_poll_errors_total{kind=\"timeout\"} 1",
        "gpsdo_poll_errors_total{kind=\"garbled\"} 0", "gpsdo_events_total{kind=\"silent\"} 1",
        "gpsdo_events_total{kind=\"sync-state\"} 0", "gpsdo_line_reconnects_total 1",
        "gpsdo_last_reply_timestamp_seconds 1798412345.25"},
       {"gpsdo_satellite_signal{prn=\"40\"}", "gpsdo_satellite_signal{prn=\"13\"}"}},
      {true,
       {"gpsdo_up 0", "gpsdo_poll_errors_total{kind=\"timeout\"} 1",
        "gpsdo_line_reconnects_total 1", "gpsdo_last_reply_timestamp_seconds 1798412345.25"},
       {"gpsdo_satellite_signal", "gpsdo_satellites_tracked"}},
  };
  for (const Case& c : cases) {
    const recorder::Snapshot s = Recorded(12, c.silent);
    const std::string text = "\n" + web::Expose(web::ReceiverMetricFamilies(MetricsOf(&s)),
                                                ExpositionFormat::kPrometheusText);
    for (const std::string& line : c.present) {
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in:" << text;
    }
    for (const std::string& start : c.absent) {
      EXPECT_EQ(text.find("\n" + start), std::string::npos) << start << " in:" << text;
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Two receivers, each behind a listener of ours (one answering in the format the scraper asks
// for, which for Prometheus is OpenMetrics, the other always in the 0.0.4 text format), scraped
// every second by a real Prometheus that evaluates the example alert rules.
class FleetScrape : public ::testing::Test {
 protected:
  std::unique_ptr<web::Server> Serve(ReceiverMetrics figures, bool negotiate) {
    web::Routes routes;
    routes.Get("/metrics", [this, figures, negotiate](const web::Request& r) {
      if (negotiate) {
        std::lock_guard lock(accept_mutex_);
        last_accept_ = r.accept;
      }
      const ExpositionFormat format =
          negotiate ? web::ChooseFormat(r.accept) : ExpositionFormat::kPrometheusText;
      return web::Response{.content_type = std::string(web::ContentType(format)),
                           .body = web::Expose(web::ReceiverMetricFamilies(figures), format)};
    });
    std::string error;
    auto server =
        web::Server::Start({.host = "127.0.0.1", .port = 0}, std::move(routes), {}, &error);
    EXPECT_TRUE(server) << error;
    return server;
  }

  void SetUp() override {
    locked_ = Serve(Locked(12), true);
    holdover_ = Serve(InHoldover(), false);
    ASSERT_TRUE(locked_ && holdover_);
    const std::string config =
        "global:\n"
        "  scrape_interval: 1s\n"
        "  scrape_timeout: 1s\n"
        "  evaluation_interval: 1s\n"
        "rule_files:\n"
        "  - alerts.yml\n"
        "scrape_configs:\n"
        "  - job_name: gpsdo\n"
        "    static_configs:\n"
        "      - targets: ['127.0.0.1:" +
        std::to_string(locked_->port()) +
        "']\n"
        "        labels: {receiver: lab}\n"
        "      - targets: ['127.0.0.1:" +
        std::to_string(holdover_->port()) +
        "']\n"
        "        labels: {receiver: roof}\n";
    const std::string alerts = ReadFile(VELK_SOURCE_DIR "/examples/prometheus/alerts.yml");
    ASSERT_FALSE(alerts.empty());
    std::string error;
    prometheus_ = PrometheusServer::Start(config, {{"alerts.yml", alerts}}, &error);
    ASSERT_TRUE(prometheus_) << error;
  }

  std::string ValueOf(const std::string& promql) {
    const auto results = prometheus_->Query(promql);
    return results.size() == 1 ? results[0].value
                               : "(" + std::to_string(results.size()) + " series)";
  }

  std::string LastAccept() {
    std::lock_guard lock(accept_mutex_);
    return last_accept_;
  }

  std::mutex accept_mutex_;
  std::string last_accept_;
  std::unique_ptr<web::Server> locked_, holdover_;
  std::unique_ptr<PrometheusServer> prometheus_;
};

TEST_F(FleetScrape, SeriesAndAlertsOfEachReceiver) {
  ASSERT_TRUE(Eventually([&] { return prometheus_->Query("gpsdo_up").size() == 2; }))
      << prometheus_->Get("/api/v1/targets") << "\n"
      << prometheus_->Log();

  const std::string targets = prometheus_->Get("/api/v1/targets");
  EXPECT_EQ(prometheus_->Query("up{job=\"gpsdo\"} == 1").size(), 2u) << targets;
  std::size_t healthy = 0;
  for (std::size_t at = targets.find("\"health\":\"up\""); at != std::string::npos;
       at = targets.find("\"health\":\"up\"", at + 1)) {
    ++healthy;
  }
  EXPECT_EQ(healthy, 2u) << targets;
  // The first listener was asked for OpenMetrics, and answered in it.
  EXPECT_EQ(web::ChooseFormat(LastAccept()), ExpositionFormat::kOpenMetrics) << LastAccept();

  EXPECT_EQ(ValueOf("gpsdo_up{receiver=\"lab\"}"), "1");
  EXPECT_EQ(ValueOf("gpsdo_sync_state{receiver=\"lab\",state=\"locked\"}"), "1");
  EXPECT_EQ(ValueOf("gpsdo_sync_state{receiver=\"roof\",state=\"holdover\"}"), "1");
  EXPECT_EQ(ValueOf("gpsdo_holdover_duration_seconds{receiver=\"roof\"}"), "14");
  EXPECT_EQ(ValueOf("gpsdo_pps_time_interval_seconds{receiver=\"lab\"}"), "7.5e-09");
  EXPECT_EQ(ValueOf("count(gpsdo_satellite_signal{receiver=\"lab\"})"), "12");
  EXPECT_EQ(ValueOf("gpsdo_events_total{receiver=\"roof\",kind=\"sync-state\"}"), "2");
  EXPECT_EQ(ValueOf("gpsdo_poll_errors_total{receiver=\"roof\",kind=\"receiver_error\"}"), "4");
  EXPECT_EQ(ValueOf("gpsdo_line_reconnects_total{receiver=\"roof\"}"), "1");
  // What the receiver does not give is absent, not zero.
  EXPECT_TRUE(prometheus_->Query("gpsdo_pps_time_interval_seconds{receiver=\"roof\"}").empty());
  EXPECT_TRUE(prometheus_->Query("gpsdo_satellite_signal{receiver=\"roof\"}").empty());
  // The identity's quotes and backslash come through both formats as they were sent.
  for (const char* receiver : {"lab", "roof"}) {
    const auto info = prometheus_->Query(std::string("gpsdo_info{receiver=\"") + receiver + "\"}");
    ASSERT_EQ(info.size(), 1u) << receiver;
    EXPECT_EQ(info[0].labels.at("firmware"), "Rev \"A\" \\ 1") << receiver;
    EXPECT_EQ(info[0].labels.at("model"), "Z3801A") << receiver;
  }

  // The alert rules, evaluated by this Prometheus: the corrected date fires at once, the
  // holdover and the health item wait their minute (pending), and all of it for roof only.
  ASSERT_TRUE(Eventually([&] {
    return prometheus_->Query("ALERTS{alertname=\"GpsdoDateCorrected\",alertstate=\"firing\"}")
               .size() == 1;
  })) << prometheus_->Get("/api/v1/alerts");
  ASSERT_TRUE(Eventually([&] {
    return prometheus_->Query("ALERTS{alertname=\"GpsdoHoldover\"}").size() == 1 &&
           prometheus_->Query("ALERTS{alertname=\"GpsdoHealthNotOk\"}").size() == 1;
  })) << prometheus_->Get("/api/v1/alerts");
  const auto alerts = prometheus_->Query("ALERTS");
  for (const QueryResult& alert : alerts) {
    EXPECT_EQ(alert.labels.at("receiver"), "roof") << alert.labels.at("alertname");
  }
  const auto health = prometheus_->Query("ALERTS{alertname=\"GpsdoHealthNotOk\"}");
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0].labels.at("item"), "gps_receiver");
  const std::string api_alerts = prometheus_->Get("/api/v1/alerts");
  EXPECT_NE(api_alerts.find("\"summary\":\"roof is in holdover\""), std::string::npos)
      << api_alerts;
}

}  // namespace
}  // namespace velk::fleet
