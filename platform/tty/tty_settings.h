// Terminal settings that are really taken (a terminal's or a serial line's): tcsetattr again when a
// signal cuts it short, and the settings read back. tcsetattr reports success once any one of the
// changes was made, so a device that refuses a speed or a character size (some USB adapters do) is
// only found out by reading back what it holds.
#pragma once

#include <termios.h>

namespace velk {

// tcsetattr(TCSANOW), again after EINTR. Safe from a signal handler (the undos use it).
bool SetTerminalSettings(int fd, const termios& wanted) noexcept;

// Sets `wanted` and reads the settings back: true when the device holds every part of `wanted`
// that `Same` compares.
bool TakeTerminalSettings(int fd, const termios& wanted,
                          bool (*same)(const termios& wanted, const termios& held)) noexcept;

// The serial line as the program needs it: both speeds, the character size, parity, stop bits,
// hardware and software flow control, the receiver on, and raw input.
bool SameSerialLine(const termios& wanted, const termios& held) noexcept;

}  // namespace velk
