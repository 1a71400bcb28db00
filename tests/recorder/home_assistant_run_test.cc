// What velkd hands Home Assistant's link over a whole run on the simulated machine, in virtual
// time: the discovery before any state, a state at every poll, each event as the store has it,
// and the receiver shown as not answering once its line is away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/home_assistant.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/harness/json_value.h"
#include "tests/harness/temp_directory.h"

namespace velk::recorder {
namespace {

using harness::JsonReader;
using testing::kSecondNs;
using testing::SimDaemon;

constexpr std::int64_t kStartUtc = 1798761600;  // 2027-01-01T00:00:00Z
constexpr unsigned kSpeed = 19200;

class Link final : public MqttLink {
 public:
  explicit Link(SimDaemon& machine) : machine_(machine) {}
  void Send(MqttMessage message) override {
    sent.push_back({machine_.NowNs(), std::move(message)});
  }
  struct Sent {
    std::uint64_t at_ns;
    MqttMessage message;
  };
  std::vector<Sent> sent;

 private:
  SimDaemon& machine_;
};

TEST(HomeAssistantRun, DiscoveryThenAStateEveryPollAndEveryEventAsStored) {
  harness::TempDirectory data;
  RecorderConfig config{.device = "simulated-line",
                        .speed = kSpeed,
                        .data_dir = data.Path(),
                        .name = "sim",
                        .mqtt = MqttConfig{.host = "broker"}};
  receiver::SimulatorConfig simulated{
      .start_utc = kStartUtc,
      .script = {
          {.at_ns = 200 * kSecondNs, .kind = receiver::ScriptEvent::Kind::kAntenna, .on = false},
          {.at_ns = 400 * kSecondNs, .kind = receiver::ScriptEvent::Kind::kAntenna, .on = true}}};
  SimDaemon machine(simulated, kStartUtc, kSpeed, 900 * kSecondNs);
  machine.Unplug(600 * kSecondNs, 660 * kSecondNs);
  Link link(machine);
  DaemonMachine parts = machine.Machine();
  parts.mqtt = &link;
  SnapshotHolder published;
  ASSERT_EQ(RunRecorder(config, parts, published), 0);

  const HomeAssistantTopics topics = TopicsFor("sim");
  std::size_t states = 0;
  std::vector<std::string> events;
  bool lost_line_shown = false;
  bool holdover_shown = false;
  for (std::size_t i = 0; i < link.sent.size(); ++i) {
    const MqttMessage& m = link.sent[i].message;
    if (m.topic == topics.state) {
      ++states;
      const auto state = JsonReader::Parse(m.payload);
      ASSERT_TRUE(state) << m.payload;
      const std::uint64_t at = link.sent[i].at_ns;
      const bool answering = *state->Find("answering")->Bool();
      if (at >= 600 * kSecondNs && at < 660 * kSecondNs) {
        EXPECT_FALSE(answering) << at;
        EXPECT_TRUE(state->Find("tfom")->IsNull());
        lost_line_shown = true;
      }
      if (answering && state->Find("holdover")->Bool() && *state->Find("holdover")->Bool()) {
        EXPECT_GE(at, 200 * kSecondNs);
        EXPECT_LE(at, 420 * kSecondNs);
        holdover_shown = true;
      }
    } else if (m.topic == topics.event) {
      const auto event = JsonReader::Parse(m.payload);
      ASSERT_TRUE(event) << m.payload;
      events.push_back(*event->Find("event_type")->String() + " " + *event->Find("old")->String() +
                       " -> " + *event->Find("new")->String());
      EXPECT_FALSE(m.retain);
    } else {
      EXPECT_TRUE(m.topic.starts_with("homeassistant/")) << m.topic;
      EXPECT_TRUE(m.retain);
    }
  }
  ASSERT_FALSE(link.sent.empty());
  EXPECT_TRUE(link.sent.front().message.topic.starts_with("homeassistant/"))
      << "the discovery comes before any state";
  EXPECT_TRUE(lost_line_shown);
  EXPECT_TRUE(holdover_shown);

  store::OpenResult opened =
      store::Store::Open(data.PathOf("sim.sqlite"), store::OpenMode::kReadOnly);
  ASSERT_NE(opened.store, nullptr);
  std::vector<std::string> stored;
  for (const store::EventRecord& e : opened.store->ReadEvents(0, INT64_MAX)) {
    stored.push_back(e.kind + " " + e.old_value + " -> " + e.new_value);
  }
  EXPECT_EQ(events, stored);
  EXPECT_NE(std::find(events.begin(), events.end(), "sync-state locked -> holdover"), events.end());
  // A state for every poll (each sample), and for each time the line went and came.
  const std::size_t samples = opened.store->ReadSamples(0, INT64_MAX).size();
  EXPECT_GE(states, samples);
  EXPECT_LE(states, samples + 10);
}

}  // namespace
}  // namespace velk::recorder
