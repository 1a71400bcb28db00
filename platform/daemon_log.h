// velkd's log: one line per message on standard error, each opened by its sd-daemon priority
// prefix ("<3>" error ... "<7>" debug), so that journald files it at the right level and a
// user running velkd by hand still reads plain lines. Implementations never throw and never
// block the caller for long: a log that cannot be written is dropped, not waited for.
#pragma once

#include <string_view>

namespace velk {

// The syslog levels that velkd uses, with their numbers (the prefix digit).
enum class LogPriority : int {
  kError = 3,
  kWarning = 4,
  kNotice = 5,
  kInfo = 6,
  kDebug = 7,
};

class DaemonLog {
 public:
  virtual ~DaemonLog() = default;
  // `line` has no line end; one is added.
  virtual void Write(LogPriority priority, std::string_view line) = 0;
};

}  // namespace velk
