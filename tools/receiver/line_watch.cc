#include "tools/receiver/line_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace velk::receiver {

LineWatch::LineWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_.Valid() && ::inotify_add_watch(fd_.Get(), path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    fd_.Reset();
  }
}

LineWatch::Seen LineWatch::Take() {
  Seen seen;
  if (!fd_.Valid()) return seen;
  alignas(inotify_event) char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: all taken
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.mask & (IN_CLOSE | IN_Q_OVERFLOW)) seen.closed = true;  // lost events: ask
      if (event.mask & (IN_OPEN | IN_Q_OVERFLOW)) seen.opened = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return seen;
}

}  // namespace velk::receiver
