// The monitor's screen as a user's terminal shows it, read back through the in-memory
// terminal: the banner and settings line at start, the status page from row 1 after the first
// poll, received control bytes drawn as glyphs and never acted on by the terminal, a shorter
// page over a longer one, a resize below 80 x 30 and back, and the terminal given back at the
// end. The receiver is played by hand on the stand-in line, so every received byte is known.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

using harness::Utf8;

// Every cell of the grid on the pale background, and every glyph of the rows in `rows` in
// `foreground`.
testing::AssertionResult Coloured(const VirtualTerminal& screen, std::initializer_list<int> rows,
                                  Rgb foreground) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const harness::TerminalCell cell = screen.Cell(row, column);
      if (cell.background != kPale) {
        return testing::AssertionFailure()
               << "cell " << row << "," << column << " on " << harness::Describe(cell.background);
      }
    }
  }
  for (int row : rows) {
    for (int column = 1; column <= kColumns; ++column) {
      const harness::TerminalCell cell = screen.Cell(row, column);
      const bool blank = cell.characters.empty() || cell.characters == U" ";
      if (!blank && cell.foreground != foreground) {
        return testing::AssertionFailure() << "glyph at " << row << "," << column << " in "
                                           << harness::Describe(cell.foreground);
      }
    }
  }
  return testing::AssertionSuccess();
}

constexpr std::string_view kSettingsLine = "  Set for HP at 9600 on COM1";

// The start-up screen: the banner in blue on rows 1-10, the settings line in olive on row 12,
// the whole grid on the pale background.
testing::AssertionResult ShowsStartUpScreen(const VirtualTerminal& screen) {
  const std::pair<int, std::string_view> rows[] = {
      {2, "Simple QEM VELK Status monitor for older computers"},
      {6, "Edit VELK.SET for COM Port and Update Rate"},
      {7, "before starting program for the first time."},
      {9, "Press ESC to quit..."},
      {12, kSettingsLine},
  };
  for (const auto& [row, text] : rows) {
    if (Row(screen, row) != text) return testing::AssertionFailure() << "row " << row;
  }
  if (Row(screen, 4).empty()) return testing::AssertionFailure() << "no credit line on row 4";
  for (int row : {1, 3, 5, 8, 10, 11, 13, 14, 30}) {
    if (!Row(screen, row).empty()) return testing::AssertionFailure() << "row " << row;
  }
  if (auto banner = Coloured(screen, {2, 4, 6, 7, 9}, kBannerBlue); !banner) return banner;
  return Coloured(screen, {12}, kOlive);
}

TEST(Display, StartUpShowsTheBannerInBlueAndTheSettingsLineOnRow12) {
  MonitorRun run(SettingsFile(kNoPollSoon));
  // Waited for as a whole: a paint can reach the terminal in pieces.
  run.session.WaitFor(
      [](const VirtualTerminal& screen) { return bool(ShowsStartUpScreen(screen)); });
  const VirtualTerminal& screen = run.session.Screen();
  EXPECT_TRUE(ShowsStartUpScreen(screen)) << screen.Text();
  EXPECT_TRUE(screen.AlternateScreen());
  EXPECT_FALSE(screen.CursorVisible());
}

TEST(Display, FirstPollReplacesTheBannerWithThePageFromRowOne) {
  MonitorRun run(SettingsFile("3"));
  ASSERT_TRUE(run.WaitForStartUp());
  ASSERT_TRUE(run.WaitForPoll());
  run.line.Write("Receiver status\r\nClock: Locked\r\n");
  // Banner and settings line gone, every other row blank, the last one included.
  auto shows_page = [](const VirtualTerminal& screen) {
    for (int row = 3; row <= kRows; ++row) {
      if (!Row(screen, row).empty()) return false;
    }
    return Row(screen, 1) == "Receiver status" && Row(screen, 2) == "Clock: Locked";
  };
  EXPECT_TRUE(run.session.WaitFor(shows_page)) << run.session.Screen().Text();
  EXPECT_TRUE(Coloured(run.session.Screen(), {1, 2}, kOlive));
}

TEST(Display, ReceivedControlSequencesAreDrawnAsGlyphsAndNeverReachTheTerminal) {
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  const std::string arrow = Utf8(U'\u2190');  // the glyph of byte 27
  // After the settings line the cursor stands on row 14: received bytes are drawn from there.
  run.line.Write(
      "A\x1b"
      "B\r\n");
  run.line.Write("clear\x1b[2Jed\r\n");
  run.line.Write("\x1b]0;x\a<\r\n");
  const std::string osc_row = arrow + "]0;x<";
  ASSERT_TRUE(run.session.WaitFor(RowIs(16, osc_row))) << run.session.Screen().Text();

  const VirtualTerminal& screen = run.session.Screen();
  EXPECT_EQ(Row(screen, 14), "A" + arrow + "B");
  EXPECT_EQ(Row(screen, 15), "clear" + arrow + "[2Jed");
  // Nothing was cleared: the banner and the settings line are still there.
  EXPECT_EQ(Row(screen, 2), "Simple QEM VELK Status monitor for older computers");
  EXPECT_EQ(Row(screen, 12), kSettingsLine);
  // The title sequence set no title; its BEL is the one byte that acts: the beep.
  EXPECT_EQ(screen.TitleChanges(), 0) << screen.Title();
  EXPECT_EQ(screen.Bells(), 1);
  EXPECT_TRUE(Coloured(screen, {14, 15, 16}, kOlive));
  EXPECT_TRUE(run.session.Running());
}

// Without this, the title check above could never fail.
TEST(Display, TheTerminalHereWouldShowATitleThatWasSet) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", "printf '\\033]0;x\\007done'"};
  TerminalSession session(options);
  ASSERT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(session.Screen().TitleChanges(), 1);
  EXPECT_EQ(session.Screen().Title(), "x");
}

TEST(Display, AShorterPageLeavesTheEndsOfTheLongerOneBefore) {
  MonitorRun run(SettingsFile("3"));
  ASSERT_TRUE(run.WaitForStartUp());
  ASSERT_TRUE(run.WaitForPoll());
  run.line.Write("Satellites 0123456789\r\nMode: Recovery\r\nLast line\r\n");
  ASSERT_TRUE(run.session.WaitFor(RowIs(3, "Last line"))) << run.session.Screen().Text();

  // The second poll does not clear: the new page is written over the old one.
  ASSERT_TRUE(run.WaitForPoll());
  run.line.Write("Sats 12\r\nMode: Locked\r\n");
  ASSERT_TRUE(run.session.WaitFor(RowIs(2, "Mode: Lockedry"))) << run.session.Screen().Text();
  const VirtualTerminal& screen = run.session.Screen();
  EXPECT_EQ(Row(screen, 1), "Sats 12tes 0123456789");
  EXPECT_EQ(Row(screen, 3), "Last line");
}

TEST(Display, EscapeGivesBackTheTerminalAndTheLine) {
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  ASSERT_TRUE(run.session.WaitFor(RowIs(12, std::string(kSettingsLine))));
  EXPECT_NE(run.session.Settings(), run.session.SettingsBeforeStart());  // raw while it runs

  run.session.Send("\x1b");
  EXPECT_EQ(run.session.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_TRUE(TerminalGivenBack(run.session));
  const TerminalSettings line_after = run.line.LineSettings();
  EXPECT_EQ(line_after, run.line_before_start)
      << line_after.Describe() << " vs " << run.line_before_start.Describe();
  EXPECT_FALSE(HoldsDevice(run.session.Pid(), run.line.DevicePath()));
}

TEST(Display, ShrinkingBelowTheGridAndGrowingBackRepaintsEverything) {
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  // Rows 14 to 29 filled up to column 79, so that both the rows and the columns that a smaller
  // window loses have something to show again. A line at a time, each waited for: the line
  // brings bytes no faster than a receiver could, well below the 512 that the monitor buffers.
  auto line_of_row = [](int row) {
    return "row " + std::to_string(row) + std::string(70, '.') + "end";
  };
  for (int row = 14; row <= 29; ++row) {
    run.line.Write(line_of_row(row) + (row < 29 ? "\r\n" : ""));  // a line end on 29 would scroll
    ASSERT_TRUE(run.session.WaitFor(RowIs(row, line_of_row(row)))) << run.session.Screen().Text();
  }
  const std::string last_row = line_of_row(29);

  run.session.Resize(24, 70);
  // Drawn while the window is small: whatever fits is shown, and nothing scrolls the window.
  // VT puts the cursor home, where the next byte fits.
  run.line.Write("\x0b#");
  ASSERT_TRUE(run.session.WaitFor([](const VirtualTerminal& screen) {
    return screen.CellText(1, 1) == "#";
  })) << run.session.Screen().Text();
  EXPECT_EQ(Row(run.session.Screen(), 2), "Simple QEM VELK Status monitor for older computers");
  EXPECT_TRUE(run.session.Running());

  run.session.Resize(kRows, kColumns);
  // The whole grid again, row 30 (painted last) on the pale background too.
  ASSERT_TRUE(run.session.WaitFor([&](const VirtualTerminal& screen) {
    return Row(screen, 29) == last_row && Coloured(screen, {14, 20, 29}, kOlive);
  })) << run.session.Screen().Text();
  const VirtualTerminal& screen = run.session.Screen();
  EXPECT_EQ(Row(screen, 1), "#");
  EXPECT_EQ(Row(screen, 2), "Simple QEM VELK Status monitor for older computers");
  EXPECT_EQ(Row(screen, 12), kSettingsLine);
  EXPECT_EQ(Row(screen, 20), line_of_row(20));
  EXPECT_EQ(Row(screen, kRows), "");
  EXPECT_TRUE(run.session.Running());
}

// The shell's screen as the user left it: the program draws on the alternate screen only, so
// what the shell showed before is there again after the run, the cursor below it; after a
// terminal too small for the grid the report follows the shell's last line.
TEST(Display, TheShellsScreenIsAsItWasAfterTheRun) {
  const std::string earlier = "printf 'earlier output\\r\\n$ velk\\r\\n'; exec \"$0\"";
  {
    TempDirectory directory = harness::DirectoryWithSettings(SettingsFile(kNoPollSoon));
    SerialStandIn line(directory.Path());
    TerminalSession session(ShellWithMonitor(directory, earlier));
    ASSERT_TRUE(line.WaitForReceived("*CLS\r"));
    session.Send("\x1b");
    EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
    const VirtualTerminal& screen = session.Screen();
    EXPECT_TRUE(TerminalGivenBack(session));
    EXPECT_EQ(Row(screen, 1), "earlier output") << screen.Text();
    EXPECT_EQ(Row(screen, 2), "$ velk");
    EXPECT_EQ(screen.CursorRow(), 3);
    for (int row = 3; row <= kRows; ++row) EXPECT_EQ(Row(screen, row), "") << row;
  }
  {
    TempDirectory directory = harness::DirectoryWithSettings(SettingsFile(kNoPollSoon));
    SessionOptions options = ShellWithMonitor(directory, earlier);
    options.rows = 24;
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitForText("Hit any key")) << session.Screen().Text();
    const VirtualTerminal& screen = session.Screen();
    EXPECT_EQ(Row(screen, 1), "earlier output") << screen.Text();
    EXPECT_EQ(Row(screen, 2), "$ velk");
    EXPECT_EQ(RowContaining(screen, "Illegal function call in module DRAVOLIN"), 4);
  }
}

}  // namespace
}  // namespace velk::e2e
