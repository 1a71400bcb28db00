// The receiver's device is never velkd's own shared line (velk's VELK.SET in the share folder
// given as --device, say): velkd would talk to itself. Told where each can be told: by name
// when the options are read (a usage error, before anything starts), and by the line itself
// once the shared line is open, for another name of it (a link to it, its pseudo-terminal's
// own path), before anything is recorded. Both checks and their lines are here, so the two
// programs' paths (the options, the start of the recording) say the same thing.
#pragma once

#include <optional>
#include <string>

#include "platform/share_end.h"
#include "recorder/config.h"

namespace velk::recorder {

// The usage line when the device's path, made plain, is the share folder's port; none when it
// is not, or when nothing is shared.
std::optional<std::string> DeviceNamesTheShare(const RecorderConfig& config);

// The log line (without the receiver's name) when the device reaches the open shared line
// `share` by any name; none when it does not.
std::optional<std::string> DeviceReachesTheShare(const RecorderConfig& config,
                                                 const ShareEnd& share);

}  // namespace velk::recorder
