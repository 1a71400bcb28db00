// EventLimiter: the rate limit of each kind of event. Every event is recorded (the store, the
// events counter); what the limit keeps to `per_hour` of a kind in any hour is the telling of
// it: the log at its priority, the event hook (a mail, say) and MQTT. Past the limit an event is
// held back, counted and kept as the kind's latest, and the kind's next event told (or, once the
// hour has room again, the latest held one) says how many were held back since when, so that
// nothing is dropped unsaid and what was told last is what is so now.
//
// A change for the worse is never held back behind good news: an event at warning or above is
// told at once whenever the kind's last told event was milder (or none was told), so that a lost
// lock, a holdover or a lost line reaches the owner at once however much its kind flapped
// before. What waits is good news and repeats of what the owner was last told. Times are the
// monotonic clock's. Owns its counts.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "recorder/events.h"

namespace velk::recorder {

inline constexpr int kDefaultEventLimit = 6;  // events of one kind told in an hour
inline constexpr std::uint64_t kEventLimitWindowNs = 3600ull * 1'000'000'000;

class EventLimiter {
 public:
  // `per_hour`: 0 for no limit.
  explicit EventLimiter(int per_hour) : per_hour_(per_hour) {}

  // The event to tell now (after held ones of its kind, its text says how many), or none when
  // it is held back.
  std::optional<Event> Pass(Event event, std::uint64_t now_ns);

  // For each kind whose hour has room again while events of it are held back: the latest of
  // them, its text saying how many there were since when.
  std::vector<Event> TakeDue(std::uint64_t now_ns);
  // When TakeDue next has something; none while nothing is held back.
  std::optional<std::uint64_t> NextDueNs() const;

  // The events held back now, by kind (the ending says they were not told).
  struct HeldBack {
    int count = 0;
    std::int64_t since_utc_ms = 0;  // the first of them
    Event latest;
  };
  std::vector<HeldBack> StillHeld() const;
  int HeldCount(EventKind kind) const { return kinds_[Index(kind)].held.count; }

 private:
  struct Kind {
    std::deque<std::uint64_t> told_ns;  // the kind's events told in the last hour
    bool last_bad = false;              // the last told was at warning or above
    HeldBack held;
  };
  static std::size_t Index(EventKind kind) { return static_cast<std::size_t>(kind); }
  static void Forget(Kind& kind, std::uint64_t now_ns);
  void Told(Kind& kind, const Event& event, std::uint64_t now_ns);

  const int per_hour_;
  std::array<Kind, kEventKinds.size()> kinds_;
};

}  // namespace velk::recorder
