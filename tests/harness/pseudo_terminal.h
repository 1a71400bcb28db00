// Pseudo-terminal pairs for the end-to-end tests, and what the tests read off them: the line
// settings of a terminal (compared before and after a run, as `stty -g` would), bytes read
// without waiting, bytes written with a time limit.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tests/harness/unique_fd.h"

namespace velk::harness {

// How long a test waits at most for something that should happen promptly: generous, so that
// a loaded machine or a sanitizer build never makes a test fail. Never a pause in itself.
inline constexpr std::chrono::milliseconds kGenerousLimit{15000};

// A terminal's line settings: flags, control characters and speeds.
struct TerminalSettings {
  termios value{};

  bool operator==(const TerminalSettings& other) const;
  // The settings in the manner of `stty -g`: the four flag words and the control characters,
  // in hexadecimal, separated by colons.
  std::string Describe() const;
  bool LocalFlag(tcflag_t flag) const { return (value.c_lflag & flag) != 0; }
  bool InputFlag(tcflag_t flag) const { return (value.c_iflag & flag) != 0; }
  bool OutputFlag(tcflag_t flag) const { return (value.c_oflag & flag) != 0; }
};

// The settings of the terminal open on `fd`; throws when it is not a terminal.
TerminalSettings ReadTerminalSettings(int fd);
void WriteTerminalSettings(int fd, const TerminalSettings& settings);

// A pseudo-terminal pair: the master side (the test's, non-blocking) and the slave side (what a
// program opens, by its path). The slave is held open here as well, so that the pair lives on,
// and keeps its settings, while programs open and close it.
struct PseudoTerminal {
  UniqueFd master;
  UniqueFd slave;
  std::string slave_path;
};

// Opens a pair whose terminal is `rows` x `columns`; throws on failure.
PseudoTerminal OpenPseudoTerminal(int rows, int columns);

// Appends to `into` every byte that `fd` has ready, without waiting. False when the other side
// has gone (end of file or EIO) and nothing more will come.
bool ReadAvailable(int fd, std::string& into);

// Waits up to `limit` for `fd` to have bytes ready. True when it has (or has hung up).
bool WaitReadable(int fd, std::chrono::milliseconds limit);

}  // namespace velk::harness
