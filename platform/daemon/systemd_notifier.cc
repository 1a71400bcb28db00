#include "platform/daemon/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <string>

namespace velk {

SystemdNotifier::SystemdNotifier() {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) keep_alive_ns_ = usec * 1000 / 2;
}

// A message that cannot be sent is dropped: the service manager then sees no keep-alive and
// acts as it is set to, which is the right outcome for a process it cannot hear.
void SystemdNotifier::Ready() {
  sd_notify(0, "READY=1");
}

void SystemdNotifier::Status(std::string_view text) {
  std::string message = "STATUS=";
  for (char c : text) message += c == '\n' || c == '\r' || c == '\0' ? ' ' : c;
  sd_notify(0, message.c_str());
}

void SystemdNotifier::KeepAlive() {
  sd_notify(0, "WATCHDOG=1");
}

void SystemdNotifier::Stopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace velk
