// The simulated receiver's end of the serial line: a pseudo-terminal whose slave side the
// monitor opens as its port. We hold the master, and a descriptor of our own on the slave, which
//  - lets us read the line speed the monitor set (the speed lives on the slave side), and
//  - keeps the master from reporting EIO/POLLHUP before the monitor has opened the line and
//    between its opens, so that a poll on the master never spins.
// Both sides are raw (no byte translated, no echo by the terminal layer), 8N1 at the initial
// speed. A pseudo-terminal moves bytes whatever the frame, and Linux keeps it at CS8 without
// PARENB whatever anyone sets, so a receiver's 7O1 cannot live in its settings: the frame the
// monitor asked for is read back from what remains (PARODD, CSTOPB) and the mismatch played
// on the bytes (line_frame.h). Closing the master is the hang-up: the slave side then reads EIO.
#pragma once

#include <optional>
#include <string>

#include "platform/tty/unique_fd.h"
#include "tools/receiver/line_frame.h"

namespace velk::receiver {

class PseudoTerminal {
 public:
  // A new pair at `bits_per_second` (one of tty::kSpeeds); nothing, with `error` set, on failure.
  static std::optional<PseudoTerminal> Open(unsigned bits_per_second, std::string& error);

  int Master() const { return master_.Get(); }
  const std::string& SlavePath() const { return slave_path_; }
  // The speed set on the line now, in bits per second; `fallback` for B0 or an unknown code.
  unsigned Speed(unsigned fallback) const;
  // The character frame the monitor set on the line, as far as it shows; `fallback` when the
  // settings cannot be read.
  LineFrame Frame(LineFrame fallback) const;
  // Throws away what we wrote that nobody has read, for a line opened afresh.
  void DiscardUnread();
  // Whether anyone but us holds the slave side open. Our own descriptor is closed for the test
  // (a master with no slave opener reports POLLHUP) and opened again, made raw as at the start
  // when the line came back with Linux's default settings, left as it is when a monitor opening
  // it meanwhile has set its own. Opening and closing shows up in a watch on the
  // slave path; the caller discards those events.
  bool OthersHoldSlave();
  // Hangs up: the master is closed, and our slave descriptor with it.
  void HangUp();

 private:
  PseudoTerminal() = default;
  bool OpenOwnSlave(std::string& error);

  UniqueFd master_;
  UniqueFd slave_;
  std::string slave_path_;
  unsigned initial_bits_per_second_ = 9600;
};

}  // namespace velk::receiver
