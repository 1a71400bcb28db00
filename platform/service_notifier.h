// The service manager's side (systemd's notify protocol): ready once the first connection
// attempt is made, a short status line, the watchdog's keep-alive, and stopping. Without a
// service manager (run by hand) every call does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velk {

class ServiceNotifier {
 public:
  virtual ~ServiceNotifier() = default;
  virtual void Ready() = 0;
  virtual void Status(std::string_view text) = 0;
  virtual void KeepAlive() = 0;
  virtual void Stopping() = 0;
  // How often the keep-alive must come (half the manager's watchdog time); none when the
  // manager asks for none.
  virtual std::optional<std::uint64_t> KeepAliveIntervalNs() const = 0;
};

}  // namespace velk
