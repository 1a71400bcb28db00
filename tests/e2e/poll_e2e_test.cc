// The monitor against the receiver simulator, as in use: the start-up command and the first
// status query reach the receiver's line in that order, and the receiver's answer, its echo of
// the query first, is drawn from the top-left corner over a cleared screen.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

// The bytes of the simulator's log, one read a line ("SECONDS BYTES"), put back together; the
// log writes CR as \r, other control bytes as \xHH and a backslash as \\.
std::string BytesOfLog(const std::string& log) {
  std::string bytes;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    for (std::size_t i = blank + 1; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        bytes += line[i];
        continue;
      }
      const char escape = line[++i];
      if (escape == 'r') {
        bytes += '\r';
      } else if (escape == 'x' && i + 2 < line.size()) {
        bytes += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        bytes += escape;
      }
    }
  }
  return bytes;
}

TEST(Poll, TheFirstQueryFollowsTheStartUpCommandAndItsAnswerLandsAtRowOne) {
  // The fastest line speed, so that the 24-row page takes about a second.
  TempDirectory directory = harness::DirectoryWithSettings(SettingsFile("3", "HP", "19200"));
  const std::string log = directory.PathOf("line.log");
  ReceiverProcess receiver(directory,
                           {"--log", log, "--seed", "7", "--start-time", "2024-03-01T12:00:00"});
  TerminalSession session(MonitorIn(directory));

  // Before the first poll: the receiver's echo of the start-up command below the settings line.
  ASSERT_TRUE(session.WaitFor(RowIs(14, "*CLS"))) << session.Screen().Text();
  EXPECT_EQ(RowContaining(session.Screen(), "Simple QEM VELK Status monitor"), 2);

  // The page is drawn from row 1 once the query has gone out, its last row closing it. The
  // page's length follows the satellites in view at the moment of the poll, so its end is
  // found by its last line rather than by a fixed row.
  ASSERT_TRUE(session.WaitFor([](const VirtualTerminal& screen) {
    const int last = RowContaining(screen, "Self Test:");
    return Row(screen, 1) == ":SYST:STAT?" && last > 20 &&
           Row(screen, last + 1).starts_with("scpi >");
  })) << session.Screen().Text();
  const VirtualTerminal& screen = session.Screen();
  EXPECT_NE(Row(screen, 2).find("Receiver Status"), std::string::npos) << screen.Text();
  EXPECT_EQ(RowContaining(screen, "Simple QEM VELK Status monitor"), 0) << screen.Text();
  EXPECT_EQ(RowContaining(screen, "Set for HP"), 0) << screen.Text();
  EXPECT_EQ(Row(screen, kRows), "");

  EXPECT_EQ(BytesOfLog(ReadWholeFile(log)).substr(0, 17), "*CLS\r:SYST:STAT?\r");

  session.Send("\x1b");
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_TRUE(TerminalGivenBack(session));
}

}  // namespace
}  // namespace velk::e2e
