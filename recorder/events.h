// The recorder's events: every change of state the user is told of. The rules compare the
// snapshot before with the snapshot after a poll and give the events in a fixed order; the
// thresholds on figures are thresholds.h's and oscillator_watch.h's, with their hysteresis and
// hold; events that do not come from snapshots (the line, a date corrected, the disk) are made
// by MakeEvent. Each event goes to the store, and to the log (at its priority), the event hook
// and MQTT within the rate limit of its kind (event_limit.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/daemon_log.h"
#include "platform/event_hook.h"
#include "recorder/snapshot.h"

namespace velk::recorder {

enum class EventKind {
  kSyncState,       // the receiver's state changed
  kOutputs,         // outputs became invalid / valid
  kFfom,            // FFOM reached 2 or more / came back below 2
  kTfom,            // TFOM rose above the threshold / came back
  kSatellites,      // fewer than 4 satellites tracked / 4 or more again
  kHealth,          // a health item went Not OK / OK again
  kAlarm,           // the alarm lamp lit / went out
  kSilent,          // no complete reply for N intervals / replies again
  kLine,            // the line was lost / is back
  kDateCorrected,   // the receiver's date was moved on by 1024-week steps
  kLeapSecond,      // a leap second is announced / no longer
  kDisk,            // the store's disk is full (recording paused) / has room again
  kHoldoverBudget,  // the holdover budget fell below --budget-warn / is above it again
  kEfcRail,         // the EFC's rail forecast came within --efc-warn-days / left it
  kStore,           // the store refuses writes for another reason (damaged, say) / takes them
  kTimeService,     // the NTP daemon is given the receiver's time / it is withheld, and why
};

struct EventKindInfo {
  EventKind kind;
  std::string_view name;  // in logs, records, the hook's arguments
};

inline constexpr auto kEventKinds = std::to_array<EventKindInfo>({
    {EventKind::kSyncState, "sync-state"},
    {EventKind::kOutputs, "outputs"},
    {EventKind::kFfom, "ffom"},
    {EventKind::kTfom, "tfom"},
    {EventKind::kSatellites, "satellites"},
    {EventKind::kHealth, "health"},
    {EventKind::kAlarm, "alarm"},
    {EventKind::kSilent, "silent"},
    {EventKind::kLine, "line"},
    {EventKind::kDateCorrected, "date-corrected"},
    {EventKind::kLeapSecond, "leap-second"},
    {EventKind::kDisk, "disk"},
    {EventKind::kHoldoverBudget, "holdover-budget"},
    {EventKind::kEfcRail, "efc-rail"},
    {EventKind::kStore, "store"},
    {EventKind::kTimeService, "time-service"},
});

std::string_view EventKindName(EventKind kind);

struct Event {
  std::int64_t utc_ms = 0;
  EventKind kind = EventKind::kSyncState;
  std::string old_value;
  std::string new_value;
  std::string text;  // one short sentence for people
  LogPriority priority = LogPriority::kNotice;
  friend bool operator==(const Event&, const Event&) = default;
};

// The state changes between two snapshots of a connected receiver, at `after.utc_ms`, told at
// once: the sync state, the outputs, the health items, the alarm lamp, the leap second. An absent
// figure on either side is no change: nothing is told until both readings are known. (A figure
// crossing a limit is a threshold, told once it has held: thresholds.h.)
std::vector<Event> CompareSnapshots(const Snapshot& before, const Snapshot& after);

Event MakeEvent(std::int64_t utc_ms, EventKind kind, std::string old_value, std::string new_value,
                std::string text, LogPriority priority);

// The log line for an event: "NAME: TEXT (KIND OLD -> NEW)".
std::string EventLogLine(std::string_view receiver, const Event& event);

// The event as the hook gets it. Arguments: receiver name, kind, old value, new value, time
// (ISO 8601 UTC), text. Environment: VELK_RECEIVER, VELK_EVENT_KIND, VELK_EVENT_OLD,
// VELK_EVENT_NEW, VELK_EVENT_TIME, VELK_EVENT_TEXT.
HookInvocation HookInvocationFor(std::string_view receiver, const Event& event);

// "2026-12-20T23:41:20.123Z"
std::string IsoTime(std::int64_t utc_ms);

}  // namespace velk::recorder
