#include "tools/receiver/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "platform/tty/line_speed.h"
#include "platform/tty/tty_line.h"

namespace velk::receiver {
namespace {

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<PseudoTerminal> PseudoTerminal::Open(unsigned bits_per_second, std::string& error) {
  const std::optional<speed_t> code = tty::SpeedCode(bits_per_second);
  if (!code) {
    error = "unsupported line speed " + std::to_string(bits_per_second);
    return std::nullopt;
  }
  PseudoTerminal pty;
  pty.initial_bits_per_second_ = bits_per_second;
  pty.master_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!pty.master_.Valid()) {
    error = SystemError("posix_openpt");
    return std::nullopt;
  }
  if (grantpt(pty.master_.Get()) != 0 || unlockpt(pty.master_.Get()) != 0) {
    error = SystemError("grantpt/unlockpt");
    return std::nullopt;
  }
  char path[128];
  if (ptsname_r(pty.master_.Get(), path, sizeof path) != 0) {
    error = SystemError("ptsname_r");
    return std::nullopt;
  }
  pty.slave_path_ = path;
  // Raw through the master as well: Linux applies this to the same (slave) settings, other
  // systems give the master settings of its own, which must not translate either.
  if (!MakeRaw(pty.master_.Get(), *code)) {
    error = SystemError("raw mode on the master");
    return std::nullopt;
  }
  if (!pty.OpenOwnSlave(error)) return std::nullopt;
  return pty;
}

bool PseudoTerminal::OpenOwnSlave(std::string& error) {
  slave_.Reset(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave_.Valid()) {
    error = SystemError(("open " + slave_path_).c_str());
    return false;
  }
  // Linux gives a slave opened by nobody else its default settings (canonical, echoing): those
  // are made raw. Settings already raw are a monitor's that opened the line in the instant
  // between our test and our open, and its frame and speed stay.
  termios now{};
  if (tcgetattr(slave_.Get(), &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0) return true;
  if (!MakeRaw(slave_.Get(), *tty::SpeedCode(initial_bits_per_second_))) {
    error = SystemError("raw mode on the line");
    return false;
  }
  return true;
}

unsigned PseudoTerminal::Speed(unsigned fallback) const {
  termios t{};
  if (!slave_.Valid() || tcgetattr(slave_.Get(), &t) != 0) return fallback;
  return tty::BitsPerSecond(cfgetospeed(&t)).value_or(fallback);
}

LineFrame PseudoTerminal::Frame(LineFrame fallback) const {
  termios t{};
  if (!slave_.Valid() || tcgetattr(slave_.Get(), &t) != 0) return fallback;
  // Linux keeps a pseudo-terminal at CS8 without PARENB whatever is asked; PARODD and CSTOPB
  // stay as set, so odd parity is read from PARODD alone.
  LineFrame frame;
  frame.parity = (t.c_cflag & PARODD) ? 'O' : ((t.c_cflag & PARENB) ? 'E' : 'N');
  frame.data_bits = (t.c_cflag & CSIZE) == CS7 || frame.parity != 'N' ? 7 : 8;
  frame.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return frame;
}

void PseudoTerminal::DiscardUnread() {
  if (slave_.Valid()) tcflush(slave_.Get(), TCIFLUSH);
}

bool PseudoTerminal::OthersHoldSlave() {
  if (!master_.Valid()) return false;
  slave_.Reset();
  pollfd probe{master_.Get(), POLLIN, 0};
  const bool others = ::poll(&probe, 1, 0) >= 0 && (probe.revents & POLLHUP) == 0;
  std::string ignored;
  if (others) {
    // The settings are left alone while someone else holds the line: they are the monitor's.
    slave_.Reset(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  } else {
    OpenOwnSlave(ignored);
  }
  return others;
}

void PseudoTerminal::HangUp() {
  slave_.Reset();
  master_.Reset();
}

}  // namespace velk::receiver
