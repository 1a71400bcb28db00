#include "recorder/events.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "status/civil_date.h"

namespace velk::recorder {
namespace {

std::string YesNo(bool value, std::string_view yes, std::string_view no) {
  return std::string(value ? yes : no);
}

std::string_view LeapName(status::LeapPending leap) {
  switch (leap) {
    case status::LeapPending::kInsert:
      return "insert";
    case status::LeapPending::kDelete:
      return "delete";
    case status::LeapPending::kNone:
      break;
  }
  return "none";
}

void StateRule(const Snapshot& before, const Snapshot& after, std::vector<Event>& events) {
  if (before.state == ReceiverState::kUnknown || after.state == ReceiverState::kUnknown) return;
  if (before.state == after.state) return;
  const bool worse =
      after.state == ReceiverState::kHoldover || after.state == ReceiverState::kPowerUp;
  const std::string from(StateName(before.state));
  const std::string to(StateName(after.state));
  events.push_back(MakeEvent(after.utc_ms, EventKind::kSyncState, from, to,
                             "sync state " + from + " -> " + to,
                             worse ? LogPriority::kWarning : LogPriority::kNotice));
}

void OutputsRule(const Snapshot& before, const Snapshot& after, std::vector<Event>& events) {
  const std::optional<bool>& was = before.figures.outputs_valid;
  const std::optional<bool>& now = after.figures.outputs_valid;
  if (!was || !now || *was == *now) return;
  const bool valid = *now;
  events.push_back(MakeEvent(after.utc_ms, EventKind::kOutputs, YesNo(!valid, "valid", "invalid"),
                             YesNo(valid, "valid", "invalid"),
                             valid ? "outputs valid again" : "outputs invalid",
                             valid ? LogPriority::kNotice : LogPriority::kError));
}

void HealthRule(const Snapshot& before, const Snapshot& after, std::vector<Event>& events) {
  for (const status::HealthItem& item : after.health) {
    for (const status::HealthItem& old : before.health) {
      if (old.name != item.name || old.ok == item.ok) continue;
      events.push_back(MakeEvent(after.utc_ms, EventKind::kHealth, YesNo(old.ok, "OK", "Not OK"),
                                 YesNo(item.ok, "OK", "Not OK"),
                                 item.name + (item.ok ? " OK again" : " Not OK"),
                                 item.ok ? LogPriority::kNotice : LogPriority::kWarning));
    }
  }
  // A receiver whose page gives only the summary.
  if (before.health.empty() && after.health.empty() && before.health_ok && after.health_ok &&
      *before.health_ok != *after.health_ok) {
    const bool ok = *after.health_ok;
    events.push_back(MakeEvent(after.utc_ms, EventKind::kHealth, YesNo(!ok, "OK", "Not OK"),
                               YesNo(ok, "OK", "Not OK"),
                               ok ? "health monitor OK again" : "health monitor Not OK",
                               ok ? LogPriority::kNotice : LogPriority::kWarning));
  }
}

void AlarmRule(const Snapshot& before, const Snapshot& after, std::vector<Event>& events) {
  const std::optional<bool>& was = before.figures.alarm_lamp;
  const std::optional<bool>& now = after.figures.alarm_lamp;
  if (!was || !now || *was == *now) return;
  const bool on = *now;
  events.push_back(MakeEvent(after.utc_ms, EventKind::kAlarm, YesNo(!on, "on", "off"),
                             YesNo(on, "on", "off"), on ? "alarm lamp on" : "alarm lamp off",
                             on ? LogPriority::kWarning : LogPriority::kNotice));
}

void LeapRule(const Snapshot& before, const Snapshot& after, std::vector<Event>& events) {
  if (!before.leap_pending || !after.leap_pending || *before.leap_pending == *after.leap_pending) {
    return;
  }
  const bool announced = *after.leap_pending != status::LeapPending::kNone;
  events.push_back(MakeEvent(
      after.utc_ms, EventKind::kLeapSecond, std::string(LeapName(*before.leap_pending)),
      std::string(LeapName(*after.leap_pending)),
      announced ? "leap second announced (" + std::string(LeapName(*after.leap_pending)) + ")"
                : "leap second no longer announced",
      LogPriority::kNotice));
}

}  // namespace

std::string_view EventKindName(EventKind kind) {
  for (const EventKindInfo& info : kEventKinds) {
    if (info.kind == kind) return info.name;
  }
  return "unknown";
}

Event MakeEvent(std::int64_t utc_ms, EventKind kind, std::string old_value, std::string new_value,
                std::string text, LogPriority priority) {
  return Event{.utc_ms = utc_ms,
               .kind = kind,
               .old_value = std::move(old_value),
               .new_value = std::move(new_value),
               .text = std::move(text),
               .priority = priority};
}

std::vector<Event> CompareSnapshots(const Snapshot& before, const Snapshot& after) {
  std::vector<Event> events;
  StateRule(before, after, events);
  OutputsRule(before, after, events);
  HealthRule(before, after, events);
  AlarmRule(before, after, events);
  LeapRule(before, after, events);
  return events;
}

std::string EventLogLine(std::string_view receiver, const Event& event) {
  std::string line(receiver);
  line += ": ";
  line += event.text;
  line += " (";
  line += EventKindName(event.kind);
  line += ' ';
  line += event.old_value;
  line += " -> ";
  line += event.new_value;
  line += ')';
  return line;
}

std::string IsoTime(std::int64_t utc_ms) {
  const std::int64_t seconds = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
  const int millis = static_cast<int>(utc_ms - seconds * 1000);
  const status::CivilDateTime t = status::CivilFromSeconds(seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, millis);
  return text;
}

HookInvocation HookInvocationFor(std::string_view receiver, const Event& event) {
  const std::string kind(EventKindName(event.kind));
  const std::string time = IsoTime(event.utc_ms);
  HookInvocation invocation;
  invocation.arguments = {std::string(receiver), kind, event.old_value,
                          event.new_value,       time, event.text};
  invocation.environment = {
      {"VELK_RECEIVER", std::string(receiver)},
      {"VELK_EVENT_KIND", kind},
      {"VELK_EVENT_OLD", event.old_value},
      {"VELK_EVENT_NEW", event.new_value},
      {"VELK_EVENT_TIME", time},
      {"VELK_EVENT_TEXT", event.text},
  };
  return invocation;
}

}  // namespace velk::recorder
