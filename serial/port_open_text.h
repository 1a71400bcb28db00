// PortOpenText: the text that describes the serial port, "COM" + PortText + ":" + BaudText +
// ",N,8,1,RS,CS0,DS0", and the reading of it into the port number and the speed.
//
// Reading, in this order (every refusal is "Bad file name"):
//  - A text over 128 characters is refused (kOpenPortName).
//  - The first five characters name the device: "COM1:" or "COM2:" (the letters in any case).
//    Any other beginning is a file name; the port is never a file, so a file name is refused
//    too, whether or not it has a colon (kOpenPortName).
//  - After the colon come comma-separated fields; spaces and tabs are ignored anywhere and
//    letters are read in any case (kOpenPortFields):
//      speed       decimal digits; empty gives 300; above 65535 or any other character fails.
//                  Whether it is one of the eleven line speeds is decided later, once the port
//                  has been looked up.
//      parity      "N" only     data bits  "8" only     stop bits  "1" only
//      options     each one of the list below; "RS", "CS0" and "DS0" must all be there.
//    A missing or empty positional field is refused: left out, each would ask for a line we
//    never give (even parity, 7 data bits, RTS raised, a wait for CTS or DSR).
//
// The options accepted are exactly those whose effect is the fixed line (8N1, DTR on, RTS off,
// no flow control, every byte passed unchanged), or that have no effect on it; any other is
// refused, so no text can ever ask for a different line:
//      RS          RTS never raised                     (the fixed line)
//      CSn DSn CDn no wait for CTS, DSR, DCD; n must be 0 (any other wait could time out)
//      OPn         open wait; n must be 0
//      BIN         raw bytes                            (the fixed line)
//      PE          parity errors reported; with no parity bit none can occur, so no effect
//      RBn TBn     receive and transmit buffer sizes; n must be 512, the port's fixed size
//    Refused: ASC (text mode: tabs expanded, Ctrl-Z as end of file), LF (an LF added after
//    each CR), any option with another number, without its number, or unknown. An option given
//    twice is read twice, to the same effect.
#pragma once

#include <array>
#include <string_view>

#include "core/text.h"

namespace velk {

// The eleven line speeds, in bits per second.
inline constexpr auto kLineSpeeds =
    std::to_array<unsigned>({75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200});
static_assert(kLineSpeeds.size() == 11);

constexpr bool IsLineSpeed(unsigned bits_per_second) {
  for (unsigned speed : kLineSpeeds) {
    if (speed == bits_per_second) return true;
  }
  return false;
}

inline constexpr std::size_t kPortOpenTextLimit = 128;  // characters
inline constexpr unsigned kEmptySpeed = 300;            // an empty speed field
inline constexpr unsigned kSpeedFieldLimit = 65535;     // the largest speed that can be written

struct PortOpenFields {
  int port = 0;        // 1 or 2
  unsigned speed = 0;  // bits per second as written, 0 to 65535
  bool operator==(const PortOpenFields&) const = default;
};

// "COM" + PortText + ":" + BaudText + ",N,8,1,RS,CS0,DS0", with no test of the pieces.
Text BuildPortOpenText(const Text& PortText, const Text& BaudText);

// Reads a port-open text as above; raises "Bad file name" at kOpenPortName for the length and
// the device name, at kOpenPortFields for the fields.
PortOpenFields ParsePortOpenText(std::string_view text);

}  // namespace velk
