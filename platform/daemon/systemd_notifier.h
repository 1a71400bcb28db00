// ServiceNotifier for systemd: each call is one sd_notify message (READY=1, STATUS=..., WATCHDOG=1,
// STOPPING=1) on the socket that $NOTIFY_SOCKET names; without one (velkd run by hand) nothing is
// sent. The watchdog time is read once, at construction, with sd_watchdog_enabled, which also
// checks that WATCHDOG_PID is this process; the keep-alive is asked for at half of it. A status
// text is one line: line ends in it become spaces, so that it can never set another variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/service_notifier.h"

namespace velk {

class SystemdNotifier final : public ServiceNotifier {
 public:
  SystemdNotifier();

  void Ready() override;
  void Status(std::string_view text) override;
  void KeepAlive() override;
  void Stopping() override;
  std::optional<std::uint64_t> KeepAliveIntervalNs() const override { return keep_alive_ns_; }

 private:
  std::optional<std::uint64_t> keep_alive_ns_;
};

}  // namespace velk
