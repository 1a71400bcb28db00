// The error number for each condition that the file service reports: the disk's conditions
// become ordinary errors at once, and the user is never asked how to proceed.
#pragma once

#include <array>
#include <cstddef>

#include "failure/error_messages.h"
#include "platform/files.h"

namespace velk {

struct FileConditionError {
  FileCondition condition;
  ErrorNumber number;
};

// Every condition but kNone has its row, in the order of FileCondition.
inline constexpr auto kFileConditionErrors = std::to_array<FileConditionError>({
    {FileCondition::kNotFound, kFileNotFound},
    {FileCondition::kLocked, kPermissionDenied},
    {FileCondition::kRefused, kPathFileAccessError},
    {FileCondition::kNotReady, kDiskNotReady},
    {FileCondition::kUnknownMedium, kDiskMediaError},
    {FileCondition::kUnknownUnit, kDeviceUnavailable},
    {FileCondition::kFault, kDeviceIoError},
});
constexpr bool EveryConditionInOrder() {
  for (std::size_t i = 0; i < kFileConditionErrors.size(); ++i) {
    if (static_cast<std::size_t>(kFileConditionErrors[i].condition) != i + 1) return false;
  }
  return kFileConditionErrors.size() == static_cast<std::size_t>(FileCondition::kFault);
}
static_assert(EveryConditionInOrder());

// A failure that names no condition is taken as a fault of the device.
constexpr ErrorNumber ErrorForCondition(FileCondition condition) {
  for (const FileConditionError& entry : kFileConditionErrors) {
    if (entry.condition == condition) return entry.number;
  }
  return kDeviceIoError;
}

}  // namespace velk
