// A serial line (or a pseudo-terminal standing for one) taken by one program, the same way for
// the monitor and for velkd: opened for reading and writing, never as the controlling terminal
// and without waiting for a modem line (O_NOCTTY | O_NONBLOCK, closed on exec); its settings read
// (a device without them is no terminal); locked with flock(LOCK_EX | LOCK_NB), so that a second
// program taking it the same way (a velk, another velkd) is refused, and with TIOCEXCL against
// any other open when asked. TakenTty owns what was taken: when it goes, the settings found are
// put back (unless told they need not be), the line unlocked and the descriptor closed.
//
// RawLineSettings is the one raw line of both programs: no translation, no line editing, no
// flow control, the receiver on, modem lines ignored, VMIN 1 and VTIME 0 (with O_NONBLOCK a
// read never waits, and a read of 0 bytes means a hang-up, not "nothing yet").
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "platform/line_device.h"
#include "platform/tty/unique_fd.h"

namespace velk {

inline constexpr LineFormat kEightNoneOne{8, Parity::kNone, 1};

// The raw settings at `speed` (a termios code) in `format`, from the settings the device had.
termios RawLineSettings(const termios& original, speed_t speed,
                        const LineFormat& format = kEightNoneOne);

// Makes `fd` raw (RawLineSettings from what it holds) at `speed`; false when it is no terminal
// or refuses the call.
bool MakeRaw(int fd, speed_t speed, const LineFormat& format = kEightNoneOne);

// open(2) of `path` as every line is opened; invalid, with errno set, when it cannot be.
UniqueFd OpenTty(const std::string& path);

class TakenTty {
 public:
  TakenTty(TakenTty&&) = default;
  TakenTty& operator=(TakenTty&&) = delete;
  ~TakenTty();

  int Get() const { return fd_.Get(); }
  const termios& Original() const { return original_; }
  // The settings found, back now (again after EINTR). Safe from a signal handler.
  bool PutBack() const noexcept;
  // The settings need not be put back when the line goes: they are back already, or the device
  // has gone away.
  void LeaveSettings() { put_back_ = false; }

 private:
  friend struct TtyTake;
  TakenTty(UniqueFd fd, const termios& original, bool exclusive)
      : fd_(std::move(fd)), original_(original), exclusive_(exclusive) {}

  UniqueFd fd_;
  termios original_;
  bool exclusive_;
  bool put_back_ = true;
};

// The outcome of taking an open descriptor: the line, or why not.
struct TtyTake {
  enum class Refusal { kNone, kNotATerminal, kHeld, kLockFailed };
  // `exclusive`: TIOCEXCL too (velkd's receiver line).
  static TtyTake Of(UniqueFd fd, bool exclusive = false);

  std::optional<TakenTty> tty;
  Refusal refusal = Refusal::kNone;
  int error = 0;  // errno of the step that failed
};

}  // namespace velk
