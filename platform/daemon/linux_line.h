// The Linux serial line for velkd: opens a device by path (resolved at each open, so that a
// /dev/serial/by-id link finds the adapter under its present name), exclusively (TIOCEXCL and
// flock: a second velkd or a velk on the same device is refused), never as the controlling
// terminal, without waiting. The speed and format are set raw with termios, read back, and an
// open whose settings the driver refused fails with a line saying which. The settings found are
// put back when the device is closed. The opening, locking and settings are platform/tty's, as
// for the monitor's port. While the device is away, its path is watched with inotify
// (LinuxDeviceWatch).
#pragma once

#include "platform/line_device.h"

namespace velk {

class LinuxLineOpener final : public LineOpener {
 public:
  LineOpen Open(const LineRequest& request) override;
  std::unique_ptr<DeviceWatch> Watch(const std::string& path) override;
};

}  // namespace velk
