/*
 * Opens pseudo-terminal pairs, captures and restores line settings, and reads output without
 * blocking. Setup and settings calls throw when the system refuses them, while reading reports a
 * closed far side through its return value. A reader waits for readiness first and then drains
 * what is there, which depends on the master having been made non-blocking when the pair was
 * opened.
 */
#include "tests/harness/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velk::harness {
namespace {

// Reads errno, so it must be called directly after the call that failed.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

bool TerminalSettings::operator==(const TerminalSettings& other) const {
  const termios& a = value;
  const termios& b = other.value;
  // Compared member by member because termios may hold padding, which a memcmp of the whole struct
  // would include.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string TerminalSettings::Describe() const {
  char word[16];
  std::string text;
  for (const tcflag_t flags : {value.c_iflag, value.c_oflag, value.c_cflag, value.c_lflag}) {
    std::snprintf(word, sizeof word, "%x:", static_cast<unsigned>(flags));
    text += word;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    // The last control character gets no colon, so the text ends in a value and not in a
    // separator.
    std::snprintf(word, sizeof word, i + 1 < NCCS ? "%x:" : "%x", value.c_cc[i]);
    text += word;
  }
  return text;
}

TerminalSettings ReadTerminalSettings(int fd) {
  TerminalSettings settings;
  if (tcgetattr(fd, &settings.value) != 0) Fail("tcgetattr");
  return settings;
}

void WriteTerminalSettings(int fd, const TerminalSettings& settings) {
  if (tcsetattr(fd, TCSANOW, &settings.value) != 0) Fail("tcsetattr");
}

PseudoTerminal OpenPseudoTerminal(int rows, int columns) {
  PseudoTerminal pty;
  pty.master = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.master.Valid()) Fail("posix_openpt");
  const int master = pty.master.Get();
  // The slave can be opened only once access is granted and the lock is released, so both come
  // before the open below.
  if (grantpt(master) != 0) Fail("grantpt");
  if (unlockpt(master) != 0) Fail("unlockpt");
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) Fail("ptsname_r");
  pty.slave_path = name;
  const int flags = fcntl(master, F_GETFL);
  // Adds O_NONBLOCK to the flags already set; without it ReadAvailable would block once the ready
  // bytes were used up.
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The size is set before any program gets the slave's path, so the first size a program asks for
  // is already right.
  if (ioctl(master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
  pty.slave = UniqueFd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.slave.Valid()) Fail("open slave");
  return pty;
}

bool ReadAvailable(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      into.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    // Bytes appended in earlier rounds stay in the buffer when this returns false, so a caller
    // should still use them.
    if (count == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;  // EIO: the other side has closed
  }
}

bool WaitReadable(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&entry, 1, static_cast<int>(limit.count()));
    // Zero means that the limit passed with nothing to read. A signal that interrupts the poll
    // starts it again with the full limit.
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) Fail("poll");
  }
}

}  // namespace velk::harness
