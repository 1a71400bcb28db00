// velkd probe on the simulated machine against the receiver simulator, with its echo on and off:
// what it learns of the line, the identity, every query's answer and the page's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/probe.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::SimDaemon;

constexpr std::int64_t kStartUtc = 1'797'800'000;

TEST(ProbeRun, TellsTheLineTheIdentityTheAnswersAndThePage) {
  for (const bool echo : {true, false}) {
    SCOPED_TRACE(echo ? "echo on" : "echo off");
    SimDaemon machine({.echo = echo, .start_utc = kStartUtc}, kStartUtc, 19200, 600 * kSecondNs);
    const ProbeReport report =
        RunProbe({.device = "simulated-line", .speed = 19200}, machine, machine);
    ASSERT_TRUE(report.error.empty()) << report.error;
    ASSERT_EQ(report.tried.size(), 1u);  // the first format answered
    EXPECT_EQ(report.tried[0].outcome, "identity read");
    EXPECT_EQ(LineFormatName(*report.format), "8N1");
    EXPECT_EQ(report.echo, echo);
    EXPECT_EQ(report.prompt, "scpi > ");
    ASSERT_TRUE(report.identity);
    EXPECT_FALSE(report.identity->model.empty());
    // Every query of a poll was asked and answered with a line (the present uncertainty aside,
    // asked only in holdover), the page last.
    ASSERT_FALSE(report.answers.empty());
    EXPECT_EQ(report.answers.back().command, ":SYST:STAT?");
    for (const ProbeAnswer& a : report.answers) {
      SCOPED_TRACE(a.command);
      EXPECT_TRUE(a.complete);
      EXPECT_TRUE(a.reply.has_value());
    }
    const auto asked = [&](const std::string& command) {
      return std::any_of(report.answers.begin(), report.answers.end(),
                         [&](const ProbeAnswer& a) { return a.command == command; });
    };
    EXPECT_TRUE(asked(":SYNC:TFOM?"));
    EXPECT_TRUE(asked(":PTIM:TCOD?"));
    ASSERT_TRUE(report.page);
    EXPECT_TRUE(report.page->complete);
    EXPECT_FALSE(report.page->tracked.empty());

    const std::string text = ProbeText(report);
    EXPECT_NE(text.find(std::string("echo: ") + (echo ? "on" : "off")), std::string::npos) << text;
    EXPECT_NE(text.find("complete: true"), std::string::npos) << text;
    const std::string json = ProbeJson(report);
    EXPECT_NE(json.find("\"line\":\"8N1\""), std::string::npos) << json;
    EXPECT_NE(json.find(std::string("\"echo\":") + (echo ? "true" : "false")), std::string::npos);
    EXPECT_TRUE(json.ends_with("}}\n")) << json;
  }
}

TEST(ProbeRun, ADeviceThatCannotBeOpenedIsTold) {
  SimDaemon machine({.start_utc = kStartUtc}, kStartUtc, 19200, 60 * kSecondNs);
  machine.Unplug(0, 60 * kSecondNs);
  const ProbeReport report = RunProbe({.device = "simulated-line"}, machine, machine);
  EXPECT_FALSE(report.error.empty());
  EXPECT_FALSE(report.identity);
  EXPECT_NE(ProbeText(report).find("probe: "), std::string::npos);
}

}  // namespace
}  // namespace velk::recorder
