// LinuxFileSystem: the file service on Linux. A name is opened relative to the current
// directory, read-only and without becoming a controlling terminal or waiting on anything.
// Only a regular file is read: a directory, a FIFO or a device under the name is refused, so
// that reading can never hang or run on forever. A file that another program holds with an
// exclusive flock or an fcntl write lock is reported as locked. Every errno becomes a
// FileCondition; interrupted calls are retried. The descriptor is closed when the handle goes.
//
// With a FailureHint given, a name that is not there is noted with the folder looked in (and a
// file whose name differs only in case), and a file whose lines end in LF alone is noted when
// it is closed on the way of a failure (a failure reading it).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace velk {

class FailureHint;

class LinuxFileSystem : public FileSystem {
 public:
  explicit LinuxFileSystem(FailureHint* hint = nullptr) : hint_(hint) {}

  std::unique_ptr<InputFile> OpenForReading(std::string_view name,
                                            FileCondition& condition) override;

 private:
  void NoteNotFound(const std::string& name) const;

  FailureHint* hint_;
};

}  // namespace velk
