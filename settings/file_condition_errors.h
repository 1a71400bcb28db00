// The error number for each condition that the file service reports: the disk's conditions
// become ordinary errors at once, and the user is never asked how to proceed.
#pragma once

#include <array>

#include "failure/error_messages.h"
#include "platform/files.h"

namespace velk {

struct FileConditionError {
  FileCondition condition;
  ErrorNumber number;
};

inline constexpr std::array<FileConditionError, 7> kFileConditionErrors = {{
    {FileCondition::kNotFound, kFileNotFound},
    {FileCondition::kLocked, kPermissionDenied},
    {FileCondition::kRefused, kPathFileAccessError},
    {FileCondition::kNotReady, kDiskNotReady},
    {FileCondition::kUnknownMedium, kDiskMediaError},
    {FileCondition::kUnknownUnit, kDeviceUnavailable},
    {FileCondition::kFault, kDeviceIoError},
}};

// A failure that names no condition is taken as a fault of the device.
constexpr ErrorNumber ErrorForCondition(FileCondition condition) {
  for (const FileConditionError& entry : kFileConditionErrors) {
    if (entry.condition == condition) return entry.number;
  }
  return kDeviceIoError;
}

}  // namespace velk
