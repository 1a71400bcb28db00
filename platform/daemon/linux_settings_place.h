// velk's settings file on Linux, for velkd --settings PATH. PATH is the settings file itself or
// the folder holding VELK.SET. Port 1 (2) is what the velk monitor would open for a settings
// file in that folder: a COM1 (COM2) entry there, else the machine's first (second) port.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/linux_serial.h"
#include "platform/settings_place.h"

namespace velk {

class LinuxSettingsPlace final : public SettingsPlace {
 public:
  // Only the fallbacks of `ports` are used; the folder is the settings file's.
  explicit LinuxSettingsPlace(LinuxSerialPaths ports = {}) : ports_(std::move(ports)) {}

  std::unique_ptr<FileSystem> FilesFor(std::string_view path) override;
  std::string PortDevice(std::string_view path, int port) override;

 private:
  LinuxSerialPaths ports_;
};

}  // namespace velk
