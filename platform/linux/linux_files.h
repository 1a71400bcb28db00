// LinuxFileSystem: the file service on Linux. A name is opened relative to the current
// directory, read-only and without becoming a controlling terminal or waiting on anything.
// Only a regular file is read: a directory, a FIFO or a device under the name is refused, so
// that reading can never hang or run on forever. A file that another program holds with an
// exclusive flock or an fcntl write lock is reported as locked. Every errno becomes a
// FileCondition; interrupted calls are retried. The descriptor is closed when the handle goes.
#pragma once

#include <memory>
#include <string_view>

#include "platform/files.h"

namespace velk {

class LinuxFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> OpenForReading(std::string_view name,
                                            FileCondition& condition) override;
};

}  // namespace velk
