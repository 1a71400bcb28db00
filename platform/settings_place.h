// Where velk's settings file lies and which device its port number means, for a program that
// takes its port and speed from an existing velk set-up (velkd --settings PATH). Looking
// opens nothing but the settings file itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace velk {

class SettingsPlace {
 public:
  virtual ~SettingsPlace() = default;
  // A file system in which the settings file's usual name (VELK.SET) opens the file at `path`.
  virtual std::unique_ptr<FileSystem> FilesFor(std::string_view path) = 0;
  // The device that port 1 or 2 of a settings file at `path` means, as the velk monitor would
  // take it: a COM1 (COM2) entry in the file's folder, else the machine's first (second) port.
  virtual std::string PortDevice(std::string_view path, int port) = 0;
};

}  // namespace velk
