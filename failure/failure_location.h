// FailureLocation: where a failure struck, as two 16-bit values shown XXXX:XXXX in the report.
// The first names the module's code (one per subsystem), the second the failing step in it.
// Every step that can fail has its own fixed location; they never change from run to run.
#pragma once

#include <cstdint>

namespace velk {

struct FailureLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool operator==(const FailureLocation&) const = default;
};

namespace location {

inline constexpr std::uint16_t kControl = 0x1A40;
inline constexpr std::uint16_t kSettings = 0x1B52;
inline constexpr std::uint16_t kSerial = 0x1C6E;
inline constexpr std::uint16_t kConsole = 0x1D83;
inline constexpr std::uint16_t kFailure = 0x1E9A;

// Control: start-up and the poll timer.
inline constexpr FailureLocation kArmPollTimer{kControl, 0x0150};

// Settings: opening the file, and each of the five items (reading, converting).
inline constexpr FailureLocation kOpenSettings{kSettings, 0x0024};
inline constexpr FailureLocation kReadPortText{kSettings, 0x0108};
inline constexpr FailureLocation kReadBaudText{kSettings, 0x0132};
inline constexpr FailureLocation kReadUpdateSeconds{kSettings, 0x015C};
inline constexpr FailureLocation kReadSpareValue{kSettings, 0x0186};
inline constexpr FailureLocation kReadModelText{kSettings, 0x01B0};

// Serial: the steps of opening the port, and reading a byte.
inline constexpr FailureLocation kOpenPortName{kSerial, 0x0030};     // device name
inline constexpr FailureLocation kOpenPortFields{kSerial, 0x0058};   // fields after the colon
inline constexpr FailureLocation kOpenPortBuffers{kSerial, 0x0082};  // the two buffers
inline constexpr FailureLocation kOpenPortLookUp{kSerial, 0x00A6};   // is there such a port
inline constexpr FailureLocation kOpenPortTake{kSerial, 0x00C4};     // open and lock it
inline constexpr FailureLocation kOpenPortSpeed{kSerial, 0x00E8};    // one of the eleven speeds
inline constexpr FailureLocation kReadPortByte{kSerial, 0x0214};

// Console: the screen operations with argument checks.
inline constexpr FailureLocation kSetScreenMode{kConsole, 0x0046};
inline constexpr FailureLocation kSetForeground{kConsole, 0x0070};
inline constexpr FailureLocation kSetPaletteEntry{kConsole, 0x009E};
inline constexpr FailureLocation kPlaceCursor{kConsole, 0x00C2};

// Failures that no rule of the program raises: an unexpected exception, running out of memory.
inline constexpr FailureLocation kUnexpected{kFailure, 0x00F0};
inline constexpr FailureLocation kNoMemory{kFailure, 0x00F6};
inline constexpr FailureLocation kTerminate{kFailure, 0x00FC};

}  // namespace location
}  // namespace velk
