// The event hook: the user's program (--on-event), run for each event without a shell, with the
// event as arguments and as environment variables. Handing an event over never waits: the
// runner keeps a bounded queue, runs at most one program at a time for its receiver, ends one
// that overstays its time limit, and logs each exit status. Events that find the queue full are
// dropped with a log line, never block recording.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velk {

struct HookInvocation {
  std::vector<std::string> arguments;                            // after the program's own name
  std::vector<std::pair<std::string, std::string>> environment;  // added to velkd's own
};

class EventHook {
 public:
  virtual ~EventHook() = default;
  virtual void Deliver(HookInvocation invocation) = 0;
};

}  // namespace velk
