// The Linux machine gives back what it took on every way out, including a library that ends
// the process with exit() behind the program's back.
#include "platform/linux/linux_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace velk {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(LinuxMachine, ALibraryCallingExitStillGivesTheTerminalBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    LinuxMachine machine("");  // the terminal's keyboard: raw from here on
    termios raw{};
    ::tcgetattr(0, &raw);
    if (raw.c_lflag & ICANON) ::_exit(10);
    std::exit(3);  // as Xlib does when the window system goes away
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  ::close(master);
  ::close(slave);
}

// std::terminate gives the terminal back, then writes the report it was handed, and nothing
// of its own.
TEST(LinuxMachine, TerminateWritesTheReportHandedToIt) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    LinuxMachine machine("\r\nthe handed report\r\n");
    std::terminate();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));

  // The child has ended: everything it wrote is in the terminal already.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string written;
  char buffer[256];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  EXPECT_NE(written.find("the handed report"), std::string::npos) << written;
  EXPECT_EQ(written.find("Unprintable"), std::string::npos) << written;
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace velk
