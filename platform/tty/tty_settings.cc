#include "platform/tty/tty_settings.h"

#include <cerrno>

namespace velk {
namespace {

// A signal arriving again and again cannot keep the call from ever being made; a device that
// answers EINTR this often is not going to take the settings.
constexpr int kAttempts = 100;

bool SameFlags(tcflag_t wanted, tcflag_t held, tcflag_t mask) {
  return (wanted & mask) == (held & mask);
}

}  // namespace

bool SetTerminalSettings(int fd, const termios& wanted) noexcept {
  const int saved_errno = errno;  // the undos run in signal handlers
  bool set = false;
  for (int attempt = 0; attempt < kAttempts && !set; ++attempt) {
    set = ::tcsetattr(fd, TCSANOW, &wanted) == 0;
    if (!set && errno != EINTR) break;
  }
  errno = saved_errno;
  return set;
}

bool TakeTerminalSettings(int fd, const termios& wanted,
                          bool (*same)(const termios& wanted, const termios& held)) noexcept {
  if (!SetTerminalSettings(fd, wanted)) return false;
  termios held{};
  return ::tcgetattr(fd, &held) == 0 && same(wanted, held);
}

bool SameSerialLine(const termios& wanted, const termios& held) noexcept {
  return ::cfgetispeed(&wanted) == ::cfgetispeed(&held) &&
         ::cfgetospeed(&wanted) == ::cfgetospeed(&held) &&
         SameFlags(wanted.c_cflag, held.c_cflag, CSIZE | PARENB | CSTOPB | CRTSCTS | CREAD) &&
         SameFlags(wanted.c_iflag, held.c_iflag, IXON | IXOFF | ISTRIP | ICRNL | INLCR | IGNCR) &&
         SameFlags(wanted.c_lflag, held.c_lflag, ICANON | ECHO | ISIG | IEXTEN);
}

}  // namespace velk
