/*
 * Checks the serial-line comparison on in-memory settings first, then the set-and-read-back path
 * on a real pseudo-terminal. Both tests start from the same raw 8-bit line, built by one helper
 * for a given speed. The comparison must notice each listed change, yet ignore settings it does
 * not mask.
 */
#include "platform/tty/tty_settings.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace velk {
namespace {

termios RawLineAt(speed_t speed) {
  termios line{};
  ::cfmakeraw(&line);
  // CSIZE is a multi-bit field, so it is cleared before CS8 goes in.
  line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
  ::cfsetispeed(&line, speed);
  ::cfsetospeed(&line, speed);
  return line;
}

// What a device that does not take every change leaves behind, each told from the line asked.
TEST(SameSerialLine, TellsEachSettingADeviceMayRefuse) {
  struct Case {
    const char* what;
    void (*change)(termios&);
  };
  const Case cases[] = {
      {"another speed both ways", [](termios& t) { ::cfsetspeed(&t, B1200); }},
      {"another input speed", [](termios& t) { ::cfsetispeed(&t, B4800); }},
      {"7 data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; }},
      {"parity", [](termios& t) { t.c_cflag |= PARENB; }},
      {"two stop bits", [](termios& t) { t.c_cflag |= CSTOPB; }},
      {"hardware flow control", [](termios& t) { t.c_cflag |= CRTSCTS; }},
      {"receiver off", [](termios& t) { t.c_cflag &= ~CREAD; }},
      {"XON/XOFF", [](termios& t) { t.c_iflag |= IXON; }},
      {"CR to NL", [](termios& t) { t.c_iflag |= ICRNL; }},
      {"line editing", [](termios& t) { t.c_lflag |= ICANON; }},
      {"echo", [](termios& t) { t.c_lflag |= ECHO; }},
  };
  const termios wanted = RawLineAt(B9600);
  EXPECT_TRUE(SameSerialLine(wanted, wanted));
  for (const Case& c : cases) {
    // A fresh copy each time, so a mismatch can come only from this row's change.
    termios held = wanted;
    c.change(held);
    EXPECT_FALSE(SameSerialLine(wanted, held)) << c.what;
  }
  // What the program does not ask for may differ: the modem status line setting, output flags.
  termios held = wanted;
  // RawLineAt set CLOCAL, so clearing it makes a real difference.
  held.c_cflag &= ~CLOCAL;
  held.c_oflag |= OPOST;
  EXPECT_TRUE(SameSerialLine(wanted, held));
}

TEST(TakeTerminalSettings, APseudoTerminalHoldsTheRawLine) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Each speed differs from the one before, so a stale speed read back would fail.
  for (speed_t speed : {B75, B300, B9600, B19200}) {
    EXPECT_TRUE(TakeTerminalSettings(slave, RawLineAt(speed), SameSerialLine)) << speed;
  }
  // EBADF is not EINTR, so the first attempt ends the loop and nothing is read back.
  EXPECT_FALSE(TakeTerminalSettings(-1, RawLineAt(B9600), SameSerialLine));
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace velk
