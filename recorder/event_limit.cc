/*
 * Holds back events of a kind once per_hour_ of them were told within the window, and folds the
 * held ones into one later message. Pass decides on each new event, and TakeDue releases the
 * latest held one when enough tellings have left the window; both record what they tell through
 * Told. NextDueNs works out that time without changing any state. Callers must pass a now_ns that
 * does not run backwards, as told_ns is kept oldest first.
 */
#include "recorder/event_limit.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velk::recorder {
namespace {

// A lower number is a more severe priority.
bool IsBad(const Event& event) {
  return static_cast<int>(event.priority) <= static_cast<int>(LogPriority::kWarning);
}

std::string Clock(std::int64_t utc_ms) {
  return IsoTime(utc_ms).substr(11, 8) + " UTC";
}

}  // namespace

void EventLimiter::Forget(Kind& kind, std::uint64_t now_ns) {
  while (!kind.told_ns.empty() && kind.told_ns.front() + kEventLimitWindowNs <= now_ns) {
    kind.told_ns.pop_front();
  }
}

// Clears the held count, so Pass and TakeDue write it into the event's text before they call this.
void EventLimiter::Told(Kind& kind, const Event& event, std::uint64_t now_ns) {
  kind.told_ns.push_back(now_ns);
  kind.last_bad = IsBad(event);
  kind.held = {};
}

std::optional<Event> EventLimiter::Pass(Event event, std::uint64_t now_ns) {
  if (per_hour_ <= 0) return event;
  Kind& kind = kinds_[Index(event.kind)];
  Forget(kind, now_ns);
  const bool room = kind.told_ns.size() < static_cast<std::size_t>(per_hour_);
  // With a limit of 6, a warning after six milder events is told as the seventh; last_bad then
  // makes a second warning wait.
  const bool worse = IsBad(event) && !kind.last_bad;
  if (room || worse) {
    if (kind.held.count > 0) {
      event.text += " (after " + std::to_string(kind.held.count) + " " +
                    std::string(EventKindName(event.kind)) +
                    " events held back by the rate limit since " + Clock(kind.held.since_utc_ms) +
                    ")";
    }
    Told(kind, event, now_ns);
    return event;
  }
  if (kind.held.count == 0) kind.held.since_utc_ms = event.utc_ms;
  ++kind.held.count;
  kind.held.latest = std::move(event);
  return std::nullopt;
}

std::vector<Event> EventLimiter::TakeDue(std::uint64_t now_ns) {
  std::vector<Event> due;
  if (per_hour_ <= 0) return due;
  for (Kind& kind : kinds_) {
    if (kind.held.count == 0) continue;
    Forget(kind, now_ns);
    if (kind.told_ns.size() >= static_cast<std::size_t>(per_hour_)) continue;
    Event event = kind.held.latest;
    event.text += kind.held.count == 1 ? " (held back by the rate limit)"
                                       : " (the last of " + std::to_string(kind.held.count) + " " +
                                             std::string(EventKindName(event.kind)) +
                                             " events held back by the rate limit since " +
                                             Clock(kind.held.since_utc_ms) + ")";
    Told(kind, event, now_ns);
    due.push_back(std::move(event));
  }
  return due;
}

std::optional<std::uint64_t> EventLimiter::NextDueNs() const {
  std::optional<std::uint64_t> next;
  for (const Kind& kind : kinds_) {
    if (kind.held.count == 0) continue;
    // Room once all but per_hour - 1 of the told have left the hour (events for the worse,
    // told past the limit, are in the count too).
    const std::size_t told = kind.told_ns.size();
    // With a limit of 6 and 8 told, 9 - 6 = 3 must leave, so the time is told_ns[2] plus the
    // window; with 5 told, 6 - 6 = 0 and it is due at once.
    const std::size_t must_leave =
        told + 1 - std::min(told + 1, static_cast<std::size_t>(per_hour_));
    const std::uint64_t at =
        must_leave == 0 ? 0 : kind.told_ns[must_leave - 1] + kEventLimitWindowNs;
    next = std::min(next.value_or(at), at);
  }
  return next;
}

std::vector<EventLimiter::HeldBack> EventLimiter::StillHeld() const {
  std::vector<HeldBack> held;
  for (const Kind& kind : kinds_) {
    if (kind.held.count > 0) held.push_back(kind.held);
  }
  return held;
}

}  // namespace velk::recorder
