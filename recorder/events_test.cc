#include "recorder/events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velk::recorder {
namespace {

// A locked receiver with every figure known.
Snapshot Locked() {
  Snapshot s;
  s.utc_ms = 1'000;
  s.line_up = true;
  s.state = ReceiverState::kLocked;
  s.figures.outputs_valid = true;
  s.figures.tfom = 3;
  s.figures.ffom = 0;
  s.figures.satellites_tracked = 8;
  s.figures.alarm_lamp = false;
  s.leap_pending = status::LeapPending::kNone;
  s.health = {{"Self Test", true}, {"OCXO", true}};
  s.health_ok = true;
  return s;
}

struct RuleCase {
  const char* name;
  std::function<void(Snapshot&)> before;
  std::function<void(Snapshot&)> after;
  std::vector<std::string> events;  // "kind old -> new priority"
};

std::string Line(const Event& e) {
  return std::string(EventKindName(e.kind)) + " " + e.old_value + " -> " + e.new_value + " " +
         std::to_string(static_cast<int>(e.priority));
}

TEST(EventRules, EachChangeGivesItsEventAndNothingElse) {
  auto none = [](Snapshot&) {};
  const std::vector<RuleCase> cases = {
      {"no change", none, none, {}},
      {"into holdover",
       none,
       [](Snapshot& s) { s.state = ReceiverState::kHoldover; },
       {"sync-state locked -> holdover 4"}},
      {"holdover to recovery",
       [](Snapshot& s) { s.state = ReceiverState::kHoldover; },
       [](Snapshot& s) { s.state = ReceiverState::kRecovery; },
       {"sync-state holdover -> recovery 5"}},
      {"unknown is no change", none, [](Snapshot& s) { s.state = ReceiverState::kUnknown; }, {}},
      {"outputs invalid",
       none,
       [](Snapshot& s) { s.figures.outputs_valid = false; },
       {"outputs valid -> invalid 3"}},
      {"outputs valid again",
       [](Snapshot& s) { s.figures.outputs_valid = false; },
       none,
       {"outputs invalid -> valid 5"}},
      {"outputs unread is no change",
       none,
       [](Snapshot& s) { s.figures.outputs_valid.reset(); },
       {}},
      {"figures crossing their limits are thresholds, not told here",
       none,
       [](Snapshot& s) {
         s.figures.ffom = 2;
         s.figures.satellites_tracked = 0;
         s.figures.tfom = 9;
       },
       {}},
      {"a health item not ok",
       none,
       [](Snapshot& s) { s.health[1].ok = false; },
       {"health OK -> Not OK 4"}},
      {"a health item ok again",
       [](Snapshot& s) { s.health[0].ok = false; },
       none,
       {"health Not OK -> OK 5"}},
      {"alarm on", none, [](Snapshot& s) { s.figures.alarm_lamp = true; }, {"alarm off -> on 4"}},
      {"leap second announced",
       none,
       [](Snapshot& s) { s.leap_pending = status::LeapPending::kInsert; },
       {"leap-second none -> insert 5"}},
      {"several at once, in a fixed order",
       none,
       [](Snapshot& s) {
         s.state = ReceiverState::kHoldover;
         s.figures.outputs_valid = false;
         s.health[0].ok = false;
         s.figures.alarm_lamp = true;
       },
       {"sync-state locked -> holdover 4", "outputs valid -> invalid 3", "health OK -> Not OK 4",
        "alarm off -> on 4"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot before = Locked();
    Snapshot after = Locked();
    after.utc_ms = 2'000;
    c.before(before);
    c.after(after);
    std::vector<std::string> got;
    for (const Event& e : CompareSnapshots(before, after)) {
      EXPECT_EQ(e.utc_ms, 2'000);
      EXPECT_FALSE(e.text.empty());
      got.push_back(Line(e));
    }
    EXPECT_EQ(got, c.events);
  }
}

TEST(EventHook, TheHookGetsTheEventAsArgumentsAndEnvironment) {
  const Event event = MakeEvent(1'798'761'600'250, EventKind::kSyncState, "locked", "holdover",
                                "sync state locked -> holdover", LogPriority::kWarning);
  const HookInvocation hook = HookInvocationFor("lab", event);
  EXPECT_EQ(hook.arguments, (std::vector<std::string>{"lab", "sync-state", "locked", "holdover",
                                                      "2027-01-01T00:00:00.250Z",
                                                      "sync state locked -> holdover"}));
  EXPECT_EQ(hook.environment, (std::vector<std::pair<std::string, std::string>>{
                                  {"VELK_RECEIVER", "lab"},
                                  {"VELK_EVENT_KIND", "sync-state"},
                                  {"VELK_EVENT_OLD", "locked"},
                                  {"VELK_EVENT_NEW", "holdover"},
                                  {"VELK_EVENT_TIME", "2027-01-01T00:00:00.250Z"},
                                  {"VELK_EVENT_TEXT", "sync state locked -> holdover"},
                              }));
  EXPECT_EQ(EventLogLine("lab", event),
            "lab: sync state locked -> holdover (sync-state locked -> holdover)");
}

TEST(EventKinds, EveryKindHasItsOwnName) {
  for (std::size_t i = 0; i < kEventKinds.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kEventKinds[i].kind), i);
    for (std::size_t j = i + 1; j < kEventKinds.size(); ++j) {
      EXPECT_NE(kEventKinds[i].name, kEventKinds[j].name);
    }
  }
}

TEST(IsoTime, MillisecondsAndTimesBeforeTheEpoch) {
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoTime(1'798'761'600'999), "2027-01-01T00:00:00.999Z");
  EXPECT_EQ(IsoTime(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace velk::recorder
