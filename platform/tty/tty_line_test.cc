#include "platform/tty/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/tty/line_speed.h"

namespace velk {
namespace {

// Each speed both ways through the one table; what is not a speed is none.
TEST(LineSpeed, EverySpeedAndItsCodeGoBothWays) {
  for (const tty::Speed& speed : tty::kSpeeds) {
    EXPECT_EQ(tty::SpeedCode(speed.bits_per_second), speed.code) << speed.bits_per_second;
    EXPECT_EQ(tty::BitsPerSecond(speed.code), speed.bits_per_second) << speed.bits_per_second;
  }
  EXPECT_EQ(tty::SpeedCode(12345), std::nullopt);
  EXPECT_EQ(tty::SpeedCode(0), std::nullopt);
  EXPECT_EQ(tty::BitsPerSecond(B0), std::nullopt);
}

TEST(RawLineSettings, EachFormatIsRawWithItsFrame) {
  struct Case {
    LineFormat format;
    tcflag_t frame;
    bool strip;
  };
  const Case cases[] = {
      {kEightNoneOne, CS8, false},
      {{7, Parity::kOdd, 1}, CS7 | PARENB | PARODD, true},
      {{7, Parity::kEven, 1}, CS7 | PARENB, true},
      {{7, Parity::kNone, 2}, CS7 | CSTOPB, true},
      {{8, Parity::kNone, 2}, CS8 | CSTOPB, false},
  };
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | IUCLC | INPCK;
  cooked.c_lflag = ICANON | ECHO | ISIG;
  cooked.c_cflag = CS7 | PARENB | PARODD | CRTSCTS;
  for (const Case& c : cases) {
    const termios raw = RawLineSettings(cooked, B9600, c.format);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.frame);
    EXPECT_EQ((raw.c_iflag & ISTRIP) != 0, c.strip);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IUCLC | INPCK), 0u);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&raw), speed_t{B9600});
  }
}

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    master_.Reset(master);
    slave_.Reset(slave);
    path_ = name;
  }
  termios Held() const {
    termios now{};
    ::tcgetattr(slave_.Get(), &now);
    return now;
  }

  UniqueFd master_;
  UniqueFd slave_;
  std::string path_;
};

TEST_F(Pty, ASecondTakerIsRefusedUntilTheFirstGoes) {
  TtyTake first = TtyTake::Of(OpenTty(path_));
  ASSERT_TRUE(first.tty);
  TtyTake second = TtyTake::Of(OpenTty(path_));
  EXPECT_FALSE(second.tty);
  EXPECT_EQ(second.refusal, TtyTake::Refusal::kHeld);
  first.tty.reset();
  EXPECT_TRUE(TtyTake::Of(OpenTty(path_)).tty);
}

TEST_F(Pty, WhatIsNoTerminalIsNotTaken) {
  TtyTake take = TtyTake::Of(UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  EXPECT_FALSE(take.tty);
  EXPECT_EQ(take.refusal, TtyTake::Refusal::kNotATerminal);
}

TEST_F(Pty, TheSettingsFoundGoBackUnlessLeft) {
  const termios found = Held();
  {
    TtyTake take = TtyTake::Of(OpenTty(path_));
    ASSERT_TRUE(take.tty);
    ASSERT_TRUE(MakeRaw(take.tty->Get(), B19200));
    EXPECT_EQ(Held().c_lflag & ICANON, 0u);
  }
  EXPECT_EQ(Held().c_lflag, found.c_lflag);
  const termios after = Held();
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&found));
  {
    TtyTake take = TtyTake::Of(OpenTty(path_));
    ASSERT_TRUE(take.tty);
    ASSERT_TRUE(MakeRaw(take.tty->Get(), B19200));
    take.tty->LeaveSettings();  // as for a device that went away
  }
  EXPECT_EQ(Held().c_lflag & ICANON, 0u);
}

}  // namespace
}  // namespace velk
