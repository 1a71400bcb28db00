#include "platform/daemon/stderr_log.h"

#include <unistd.h>

#include <cerrno>

namespace velk {

std::string LogLine(LogPriority priority, std::string_view text) {
  // Appended piece by piece: g++ 12 at -O3 takes a short literal plus a temporary string for
  // an overlapping copy (-Wrestrict).
  std::string line;
  line.reserve(text.size() + 5);
  line += '<';
  line += std::to_string(static_cast<int>(priority));
  line += '>';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  line += '\n';
  return line;
}

void StderrLog::Write(LogPriority priority, std::string_view text) {
  const std::string line = LogLine(priority, text);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no one reads it: the recording goes on without the log
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace velk
