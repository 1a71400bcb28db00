// DaemonLog on standard error: "<N>text\n" in one write per line (journald reads the priority
// from the prefix). Control characters in the text (a receiver's reply can carry any byte) are
// shown as '?', so that one message is always one line and can never pose as another.
#pragma once

#include <string>
#include <string_view>

#include "platform/daemon_log.h"

namespace velk {

// The line as it is written, line end included.
std::string LogLine(LogPriority priority, std::string_view text);

class StderrLog final : public DaemonLog {
 public:
  void Write(LogPriority priority, std::string_view line) override;
};

}  // namespace velk
