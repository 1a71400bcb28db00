// ErrorNumber and ErrorMessages: the number of a run-time error and the text the report shows
// for it. The number itself is never shown; a number without an entry shows
// "Unprintable error".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk {

using ErrorNumber = std::uint8_t;

inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kTypeMismatch = 13;
inline constexpr ErrorNumber kOutOfStringSpace = 14;
inline constexpr ErrorNumber kFileNotFound = 53;
inline constexpr ErrorNumber kDeviceIoError = 57;
inline constexpr ErrorNumber kInputPastEndOfFile = 62;
inline constexpr ErrorNumber kBadFileName = 64;
inline constexpr ErrorNumber kDeviceUnavailable = 68;
inline constexpr ErrorNumber kCommunicationBufferOverflow = 69;
inline constexpr ErrorNumber kPermissionDenied = 70;
inline constexpr ErrorNumber kDiskNotReady = 71;
inline constexpr ErrorNumber kDiskMediaError = 72;
inline constexpr ErrorNumber kPathFileAccessError = 75;
// The number of a failure that no rule of the program raises (an unexpected exception, a
// std::terminate). It has no message of its own, so the report says "Unprintable error".
inline constexpr ErrorNumber kInternalError = 51;

struct ErrorMessage {
  ErrorNumber number;
  std::string_view text;
};

inline constexpr auto ErrorMessages = std::to_array<ErrorMessage>({
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kFileNotFound, "File not found"},
    {kDeviceIoError, "Device I/O error"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kDeviceUnavailable, "Device unavailable"},
    {kCommunicationBufferOverflow, "Communication-buffer overflow"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
});

// One row for each number, each with its text.
constexpr bool EachNumberOnce() {
  for (std::size_t i = 0; i < ErrorMessages.size(); ++i) {
    if (ErrorMessages[i].text.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (ErrorMessages[j].number == ErrorMessages[i].number) return false;
    }
  }
  return true;
}
static_assert(EachNumberOnce());

inline constexpr std::string_view kUnprintableError = "Unprintable error";

constexpr std::string_view MessageFor(ErrorNumber number) {
  for (const ErrorMessage& entry : ErrorMessages) {
    if (entry.number == number) return entry.text;
  }
  return kUnprintableError;
}
static_assert(MessageFor(kInternalError) == kUnprintableError);

}  // namespace velk
