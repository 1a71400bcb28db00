// SendCommand: transmits CommandText one character at a time, each followed by a pause, and
// ends it with CR (13); no LF follows and no pause follows the CR.
//
// The pause is CharDelayCount steps, each one PollCheck, and also lasts at least two character
// times at the line speed (20 bits over the speed: 2.1 ms at 9600 bit/s), so that the receiver
// gets its characters with at least one character time between them however fast the machine
// is. The program's timer is held during every send, so the checks only note an expiry.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "platform/host.h"

namespace velk {

class SerialPort;

// A boundary between two of the program's own steps, where a due poll may start.
class StepBoundary {
 public:
  virtual ~StepBoundary() = default;
  virtual void PollCheck() = 0;
};

inline constexpr float CharDelayCount = 10000;

// The least time a pause lasts at `bits_per_second`: two character times of 10 bits.
constexpr std::uint64_t MinimumPauseNs(unsigned bits_per_second) {
  return bits_per_second == 0 ? 0 : 20ULL * 1000000000ULL / bits_per_second;
}

void SendCommand(const Text& CommandText, SerialPort& port, StepBoundary& steps, Host& host);

}  // namespace velk
