// DeviceWatch with inotify: the nearest folder on the way to the device path that exists is
// watched for the next part of the path (created, moved in, its attributes changed). When that
// part comes, the watch moves down to it, so that /dev/serial/by-id/usb-...: whose folders udev
// removes with the last adapter and makes again with the next, is followed down as it comes
// back. The path has appeared once it can be followed to the end (a link's target included).
// Only changes are watched: a device whose path stays there while it fails is left to the
// backoff.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/line_device.h"
#include "platform/tty/unique_fd.h"

namespace velk {

class LinuxDeviceWatch final : public DeviceWatch {
 public:
  // Null when the kernel gives no inotify descriptor (out of watches, say).
  static std::unique_ptr<LinuxDeviceWatch> Start(const std::string& path);
  ~LinuxDeviceWatch() override;
  LinuxDeviceWatch(const LinuxDeviceWatch&) = delete;
  LinuxDeviceWatch& operator=(const LinuxDeviceWatch&) = delete;

  bool TakeAppeared() override;
  int WaitHandle() const override { return fd_.Get(); }

 private:
  LinuxDeviceWatch(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  // Watches the nearest existing folder on the way to the path, for the part after it.
  void Arm();
  // Reads every event queued; true when one concerns the way to the path.
  bool ReadEvents();
  bool PathThere() const;

  UniqueFd fd_;                 // its watches go with it
  std::filesystem::path path_;  // absolute
  int watch_ = -1;
  std::filesystem::path watched_;  // the folder it watches
  std::string awaited_;            // the name in the watched folder that leads to the path
};

}  // namespace velk
