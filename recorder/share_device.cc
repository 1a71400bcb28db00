/*
 * Two independent checks that return a message on a clash and nullopt otherwise: one compares path
 * text without touching the disk, the other asks the open share.
 */
#include "recorder/share_device.h"

#include <filesystem>

namespace velk::recorder {

std::optional<std::string> DeviceNamesTheShare(const RecorderConfig& config) {
  if (!config.share_dir) return std::nullopt;
  const std::filesystem::path shared =
      (std::filesystem::path(*config.share_dir) / SharePortName(config.share_port))
          .lexically_normal();
  // Only the text is made plain: /run/velk/./COM1 matches /run/velk/COM1, but a link is not
  // followed and passes here.
  if (std::filesystem::path(config.device).lexically_normal() != shared) return std::nullopt;
  return "--share " + *config.share_dir + ": " + shared.string() +
         " would be the receiver's device too; share another folder or port";
}

std::optional<std::string> DeviceReachesTheShare(const RecorderConfig& config,
                                                 const ShareEnd& share) {
  if (!share.IsDevice(config.device)) return std::nullopt;
  return "--device " + config.device + " is " + share.Path() + ", the shared line itself";
}

}  // namespace velk::recorder
