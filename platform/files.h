// The file service: a file opened by name in the current directory, read in order, closed when
// the handle is destroyed. Failures come back as a FileCondition, never as an exception; the
// settings reader turns them into error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace velk {

enum class FileCondition {
  kNone,           // no failure
  kNotFound,       // no such file, or no free handle
  kLocked,         // another program holds the file (file sharing, a lock)
  kRefused,        // the system refuses the access for another reason
  kNotReady,       // the drive is not ready
  kUnknownMedium,  // the medium cannot be read
  kUnknownUnit,    // the drive does not exist
  kFault,          // any other hardware condition; the last (settings/file_condition_errors.h)
};

class InputFile {
 public:
  virtual ~InputFile() = default;  // closes the file
  // Reads up to into.size() bytes; 0 means end of file. On failure returns 0 and sets condition.
  virtual std::size_t Read(std::span<std::uint8_t> into, FileCondition& condition) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `name` in the current directory for sequential reading. On failure returns null and
  // sets condition.
  virtual std::unique_ptr<InputFile> OpenForReading(std::string_view name,
                                                    FileCondition& condition) = 0;
};

}  // namespace velk
