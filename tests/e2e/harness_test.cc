// The end-to-end harness on its own, with small commands from /bin/sh in place of the monitor:
// what a program writes shows on the in-memory terminal, its exit status and signals come
// back, the terminal's settings can be compared, and the serial stand-in passes bytes both
// ways.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/harness/harness.h"

namespace velk::harness {
namespace {

SessionOptions Shell(const std::string& script, int rows = 30, int columns = 80) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", script};
  options.rows = rows;
  options.columns = columns;
  return options;
}

TEST(TerminalSession, ShowsWhatTheProgramWritesAndItsExitStatus) {
  TerminalSession session(Shell("printf 'hello\\r\\n\\033[38;2;1;2;3mworld'; exit 3"));
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(3));
  EXPECT_EQ(TrimRight(session.Screen().RowText(1)), "hello");
  EXPECT_EQ(TrimRight(session.Screen().RowText(2)), "world");
  EXPECT_EQ(session.Screen().Cell(2, 1).characters, U"w");
  EXPECT_EQ(session.Screen().Cell(2, 1).foreground, (Rgb{1, 2, 3}));
  EXPECT_EQ(session.Screen().Cell(1, 1).background, VirtualTerminal::kDefaultBackground);
}

TEST(TerminalSession, RunsWithTheGivenSizeDirectoryAndEnvironment) {
  TempDirectory directory = DirectoryWithSettings("1\r\n9600\r\n");
  SessionOptions options = Shell("stty size; pwd; echo \"$TERM $EXTRA\"; cat VELK.SET", 33, 90);
  options.working_directory = directory.Path();
  options.environment = {"EXTRA=given"};
  TerminalSession session(options);
  ASSERT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
  const VirtualTerminal& screen = session.Screen();
  EXPECT_EQ(screen.Rows(), 33);
  EXPECT_EQ(screen.Columns(), 90);
  EXPECT_EQ(TrimRight(screen.RowText(1)), "33 90");
  EXPECT_EQ(TrimRight(screen.RowText(2)), directory.Path());
  EXPECT_EQ(TrimRight(screen.RowText(3)), "xterm-256color given");
  EXPECT_EQ(TrimRight(screen.RowText(4)), "1");
  EXPECT_EQ(TrimRight(screen.RowText(5)), "9600");
}

TEST(TerminalSession, TypedKeysReachTheProgram) {
  TerminalSession session(
      Shell("stty -echo; printf 'ready\\n'; read line; printf 'got %s\\n' \"$line\""));
  ASSERT_TRUE(session.WaitForText("ready"));
  session.Send("typed\r");
  EXPECT_TRUE(session.WaitForText("got typed"));
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
}

TEST(TerminalSession, SeesModesSignalsAndSettings) {
  TerminalSession session(
      Shell("read go; stty raw -echo; printf '\\033[?1049h\\033[?25lin\\a'; exec sleep 30"));
  const TerminalSettings before = session.Settings();
  session.Send("\r");
  ASSERT_TRUE(session.WaitFor([](const VirtualTerminal& screen) {
    return screen.AlternateScreen() && !screen.CursorVisible() && screen.Bells() == 1;
  }));
  EXPECT_TRUE(session.Screen().Contains("in"));
  const TerminalSettings now = session.Settings();
  EXPECT_NE(now, before) << before.Describe() << " vs " << now.Describe();
  EXPECT_FALSE(now.LocalFlag(ECHO));
  EXPECT_FALSE(now.LocalFlag(ICANON));
  EXPECT_TRUE(session.Running());
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Killed(SIGTERM));
  EXPECT_FALSE(session.Running());
}

TEST(TerminalSession, ResizeReachesTheProgram) {
  TerminalSession session(
      Shell("trap 'stty size' WINCH; printf 'waiting\\n'; while :; do sleep 0.05; done", 30, 80));
  ASSERT_TRUE(session.WaitForText("waiting"));
  session.Resize(40, 100);
  EXPECT_TRUE(session.WaitForText("40 100"));
  EXPECT_EQ(session.Screen().Columns(), 100);
}

TEST(TerminalSession, ProgramThatCannotRunIsReported) {
  SessionOptions options;
  options.argv = {"/nonexistent/velk"};
  EXPECT_THROW(TerminalSession session(options), std::runtime_error);
}

TEST(SerialStandIn, PassesBytesBothWaysThroughTheLink) {
  TempDirectory directory;
  SerialStandIn line(directory.Path());
  EXPECT_EQ(line.LinkPath(), directory.PathOf("COM1"));
  const int port = open(line.LinkPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);

  // Raw: bytes go through unchanged, CR and all, and nothing is echoed back.
  ASSERT_EQ(write(port, ":SYST:STAT?\r", 12), 12);
  EXPECT_TRUE(line.WaitForReceived(":SYST:STAT?\r"));
  EXPECT_EQ(line.Received(), ":SYST:STAT?\r");

  line.Write("reply\r\n");
  std::string got;
  while (got.size() < 7) {
    ASSERT_TRUE(WaitReadable(port, kGenerousLimit));
    char buffer[64];
    const ssize_t count = read(port, buffer, sizeof buffer);
    ASSERT_GT(count, 0);
    got.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(got, "reply\r\n");

  // The cable pulled: the program's side reads end of file or EIO from now on.
  line.HangUp();
  char byte;
  EXPECT_LE(read(port, &byte, 1), 0);
  close(port);
}

TEST(SerialStandIn, LinkGoesWithTheStandIn) {
  TempDirectory directory;
  std::string link;
  {
    SerialStandIn line(directory.Path(), "COM2");
    link = line.LinkPath();
    EXPECT_EQ(access(link.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(link.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace velk::harness
