/*
 * Turns successive snapshots into warning and notice events for three receiver figures. Observe
 * sorts each figure present into beyond, clear or band, and Step passes that reading to the
 * figure's own HeldCondition, which decides when a change has held long enough. Step also keeps
 * the reading from before the wait, so one object must see the snapshots in time order.
 */
#include "recorder/thresholds.h"

#include <string>

namespace velk::recorder {

// With IsoTime giving "2027-01-01T00:01:10Z", the eight characters from index 11 are "00:01:10". A
// start at or after the telling, as with no hold or a wall clock set back, yields no text.
std::string SinceText(std::int64_t began_utc_ms, std::int64_t told_utc_ms) {
  if (began_utc_ms >= told_utc_ms) return "";
  return " (since " + IsoTime(began_utc_ms).substr(11, 8) + " UTC)";
}

ThresholdWatch::ThresholdWatch(const ThresholdRules& rules)
    : rules_(rules),
      ffom_{HeldCondition(rules.hold_ns)},
      tfom_{HeldCondition(rules.hold_ns)},
      satellites_{HeldCondition(rules.hold_ns)} {}

std::optional<bool> ThresholdWatch::Step(Threshold& threshold, int value, Reading reading,
                                         const Snapshot& snapshot) {
  // Read before Observe, which may itself begin the wait.
  const bool waiting = threshold.held.since_utc_ms().has_value();
  const std::optional<bool> change =
      threshold.held.Observe(reading, snapshot.monotonic_ns, snapshot.utc_ms);
  // A change with no wait seen beforehand covers a hold of 0, told on its first reading. At this
  // point previous is still the reading before this one: 3 then 6 keeps 3 as the old value.
  if (!waiting && (threshold.held.since_utc_ms() || change)) {
    threshold.before_wait = threshold.previous;
  }
  threshold.previous = value;
  return change;
}

std::vector<Event> ThresholdWatch::Observe(const Snapshot& snapshot) {
  const ReceiverFigures& f = snapshot.figures;
  std::vector<Event> events;
  auto tell = [&](EventKind kind, const Threshold& t, int now, bool bad, std::string text) {
    events.push_back(MakeEvent(snapshot.utc_ms, kind, std::to_string(t.before_wait.value_or(now)),
                               std::to_string(now),
                               text + SinceText(t.held.began_utc_ms(), snapshot.utc_ms),
                               bad ? LogPriority::kWarning : LogPriority::kNotice));
  };
  // A figure the poll lacks skips Step, so neither its wait nor its previous reading moves.
  if (f.ffom) {
    const int limit = rules_.ffom_limit;
    const Reading reading = *f.ffom >= limit ? Reading::kBeyond : Reading::kClear;
    if (const std::optional<bool> bad = Step(ffom_, *f.ffom, reading, snapshot)) {
      tell(EventKind::kFfom, ffom_, *f.ffom, *bad,
           "FFOM " + std::to_string(*f.ffom) +
               (*bad ? ": frequency not disciplined" : ": frequency disciplined again"));
    }
  }
  if (rules_.tfom_above && f.tfom) {
    const int limit = *rules_.tfom_above;
    // TFOM at the limit is the band; a limit of 0 has none below it.
    const Reading reading = *f.tfom > limit                 ? Reading::kBeyond
                            : *f.tfom < limit || limit == 0 ? Reading::kClear
                                                            : Reading::kBand;
    if (const std::optional<bool> bad = Step(tfom_, *f.tfom, reading, snapshot)) {
      tell(EventKind::kTfom, tfom_, *f.tfom, *bad,
           "TFOM " + std::to_string(*f.tfom) + (*bad ? " above " : " within ") +
               std::to_string(limit));
    }
  }
  if (f.satellites_tracked) {
    const int least = rules_.min_satellites;
    const int n = *f.satellites_tracked;
    // With a least of 4, 3 is beyond, 5 is clear and 4 is the band.
    const Reading reading = n < least   ? Reading::kBeyond
                            : n > least ? Reading::kClear
                                        : Reading::kBand;
    if (const std::optional<bool> few = Step(satellites_, n, reading, snapshot)) {
      tell(EventKind::kSatellites, satellites_, n, *few,
           std::to_string(n) + " satellites tracked" +
               (*few ? ", fewer than " + std::to_string(least) : ""));
    }
  }
  return events;
}

}  // namespace velk::recorder
