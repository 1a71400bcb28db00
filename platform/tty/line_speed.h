// The line speeds a Linux terminal offers, as bits per second and as termios speed codes: the one
// table of them. The monitor's port, velkd's line and its shared line set their speeds through
// it and read back the speed another program set; the simulator's --speed must be one of them.
// Only the termios constants are taken from the system header; nothing here calls it.
#pragma once

#include <termios.h>

#include <array>
#include <optional>

namespace velk::tty {

struct Speed {
  unsigned bits_per_second;
  speed_t code;
};

inline constexpr std::array<Speed, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

constexpr std::optional<speed_t> SpeedCode(unsigned bits_per_second) {
  for (const Speed& speed : kSpeeds) {
    if (speed.bits_per_second == bits_per_second) return speed.code;
  }
  return std::nullopt;
}

// Bits per second of a termios speed code; nothing for B0 (hang up) and unknown codes.
constexpr std::optional<unsigned> BitsPerSecond(speed_t code) {
  for (const Speed& speed : kSpeeds) {
    if (speed.code == code) return speed.bits_per_second;
  }
  return std::nullopt;
}

}  // namespace velk::tty
