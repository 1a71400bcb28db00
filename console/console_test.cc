/*
 * Drives a Console against recording doubles and checks the screen model, the order of display
 * calls, the bytes sent to a redirected output and the failures raised. The fixture's tests start
 * on a terminal with the mode already set; the others build their own doubles, to begin without
 * the mode, have it refused or redirect the output. Text goes in through PrintText, PrintLine or
 * WriteStandardOutput, and its effect is read from console.Screen(), while display.shown holds
 * only what the last Present passed on. Rows and columns count from 1.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "console/console_test_support.h"
#include "failure/failure.h"

namespace velk {
namespace {

using console_test::RecordingDisplay;
using console_test::RecordingOutput;
using console_test::RowText;
using console_test::RowTrimmed;

// A console on the terminal with the mode set, as the main loop finds it.
class ConsoleOnScreen : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the console already has its display. The
  // switch leaves an "EnterMode" in display.events, which a test comparing the whole list has to
  // allow for.
  ConsoleOnScreen() { console.SetScreenMode(); }

  // As the main loop shows received bytes: one one-byte text each.
  void Receive(std::string_view bytes) {
    // One call per byte matters, because a text of one byte meets the end of a row differently
    // from a long text in one piece. The view points at the loop variable and is good only during
    // the call.
    for (const char byte : bytes) console.PrintText(std::string_view(&byte, 1));
  }
  void ExpectCursor(int row, int column) {
    EXPECT_EQ(console.Screen().CursorRow, row);
    EXPECT_EQ(console.Screen().CursorColumn, column);
  }

  // The console is constructed from the display and the output, so both must stay declared above
  // it: members are built in this order and destroyed in reverse.
  RecordingDisplay display;
  RecordingOutput output{true};
  Console console{display, output};
};

TEST_F(ConsoleOnScreen, AReceivedLineOf80BytesThenCrSkipsARow) {
  console.PlaceCursor(2, 1);
  Receive("old row two");
  console.PlaceCursor(1, 1);
  // The 80 bytes leave a wrap pending on row 1. The CR, a text of its own, first causes the move
  // to row 2 and then makes its own line end to row 3, so row 2 is passed over without being
  // written.
  Receive(std::string(80, 'x') + "\r");
  ExpectCursor(3, 1);
  EXPECT_EQ(RowTrimmed(console.Screen(), 2), "old row two");  // left as it was
  Receive("next");
  EXPECT_EQ(RowTrimmed(console.Screen(), 3), "next");
}

// Here the 80 characters and the line end belong to one call: the line end uses up the pending
// wrap instead of adding a second row, so the cursor stops in row 2, not row 3.
TEST_F(ConsoleOnScreen, PrintLineOf80CharactersMakesOneNewLine) {
  console.PrintLine(std::string(80, 'x'));
  ExpectCursor(2, 1);
}

TEST_F(ConsoleOnScreen, The81stByteOfALineLandsInColumn1OfTheNextRow) {
  Receive(std::string(80, 'x'));
  // After the 80th character the cursor stays on row 1 with a special column value; the move to
  // row 2 waits until something more is printed.
  ExpectCursor(1, ScreenState::kPendingWrap);
  Receive("y");
  EXPECT_EQ(console.Screen().At(2, 1).character, 'y');
  ExpectCursor(2, 2);
}

TEST_F(ConsoleOnScreen, LineEndsAtTheBottomScrollTheTextWindowOnly) {
  console.Screen().At(30, 5) = Cell{'!', 3};  // only PlaceCursor output could put it there
  for (int line = 1; line <= 31; ++line) console.PrintLine("line " + std::to_string(line));
  EXPECT_EQ(RowTrimmed(console.Screen(), 1), "line 4");
  EXPECT_EQ(RowTrimmed(console.Screen(), 28), "line 31");
  EXPECT_EQ(RowTrimmed(console.Screen(), 29), "");
  EXPECT_EQ(console.Screen().At(29, 1), kBlankCell);
  EXPECT_EQ(RowTrimmed(console.Screen(), 30), "    !");
  ExpectCursor(29, 1);
}

TEST_F(ConsoleOnScreen, FormFeedClearsRow30Too) {
  console.PlaceCursor(30, 1);
  console.PrintText("bottom");
  console.PlaceCursor(10, 10);
  console.PrintText("text");
  Receive("\f");
  // Comparing with a fresh ScreenState covers attributes as well as characters, on row 30 as on
  // the text rows.
  EXPECT_TRUE(console.Screen().Cells == ScreenState{}.Cells);
  ExpectCursor(1, 1);
}

TEST_F(ConsoleOnScreen, EmptyTextsWithAWrapPending) {
  Receive(std::string(80, 'x'));
  // Held by value, so that it keeps the state from before the calls while the console's own model
  // moves on.
  const ScreenState before = console.Screen();
  console.PrintText("");
  EXPECT_TRUE(console.Screen() == before);
  console.PrintLine("");  // only the line end, which takes the pending wrap
  ExpectCursor(2, 1);
  EXPECT_TRUE(console.Screen().Cells == before.Cells);
}

TEST_F(ConsoleOnScreen, PrintLineOfAnEmptyTextOnlyMovesToTheNextRow) {
  console.PlaceCursor(5, 1);
  console.PrintText("abcdef");
  // The cursor is put back inside the text, on the "c", so a line end that blanked the rest of the
  // row would show up as changed cells.
  console.PlaceCursor(5, 3);
  const ScreenState before = console.Screen();
  console.PrintLine("");
  EXPECT_TRUE(console.Screen().Cells == before.Cells);
  ExpectCursor(6, 1);
}

TEST_F(ConsoleOnScreen, AShorterStatusPageLeavesTheOldEndsVisible) {
  // Starts again at the top without clearing, so a new page overwrites only the cells it has
  // characters for, and a CR does not blank the rest of its row. "SHORT" replaces "STATU" and
  // leaves "S LONG LINE ONE" behind it.
  const auto poll = [&](std::string_view page) {
    console.PlaceCursor(1, 1);
    Receive(page);
  };
  poll("STATUS LONG LINE ONE\rLINE TWO IS LONG\rTHIRD\r");
  poll("SHORT\rLN\r");
  EXPECT_EQ(RowTrimmed(console.Screen(), 1), "SHORTS LONG LINE ONE");
  EXPECT_EQ(RowTrimmed(console.Screen(), 2), "LNNE TWO IS LONG");
  EXPECT_EQ(RowTrimmed(console.Screen(), 3), "THIRD");
  ExpectCursor(3, 1);
}

TEST_F(ConsoleOnScreen, TextIsDrawnInTheForegroundAndPaletteChangesRedrawNothing) {
  console.SetForeground(1);
  console.PrintText("a");
  console.SetForeground(15);
  console.PrintText("b");
  const auto cells = console.Screen().Cells;
  // A cell stores the attribute number, not the colour, so changing entry 1 leaves the cells
  // equal. In 0x3F0000 only the blue bits, 16 to 21, are set, which gives {0, 0, 63}.
  console.SetPaletteEntry(1, 0x3F0000);
  EXPECT_EQ(console.Screen().At(1, 1), (Cell{'a', 1}));
  EXPECT_EQ(console.Screen().At(1, 2), (Cell{'b', 15}));
  EXPECT_TRUE(console.Screen().Cells == cells);
  EXPECT_EQ(console.Screen().Palette[1], (Colour{0, 0, 63}));
  console.SetPaletteEntry(1, -1);
  console.SetPaletteEntry(99, -1);  // -1 is no change, whatever the attribute
  EXPECT_EQ(console.Screen().Palette[1], (Colour{0, 0, 63}));
}

TEST_F(ConsoleOnScreen, ABellBeepsAfterWhatWasDrawnBeforeItIsShown) {
  // Drops the "EnterMode" recorded by the fixture's constructor, so the list below holds just the
  // events of this print.
  display.events.clear();
  // At the BEL the model is presented and then the beep sounds. The "!" is drawn after that
  // Present, so it is missing from display.shown, but it counts in the model: six characters and a
  // BEL that takes no column put the cursor in column 7.
  console.PrintText("ALARM\a!");
  ASSERT_EQ(display.events, (std::vector<std::string>{"Present", "Beep"}));
  EXPECT_EQ(RowTrimmed(display.shown, 1), "ALARM");
  ExpectCursor(1, 7);
}

TEST(ConsoleChecks, ArgumentsOutOfRangeAreAnIllegalFunctionCallAtTheirStep) {
  // One call with a bad argument, and the location that its failure must carry.
  struct CheckCase {
    const char* name;
    std::function<void(Console&)> call;
    FailureLocation where;
  };
  // The colour cases each set a bit outside the three 6-bit fields: 0x40 is bit 6, 0x4000 bit 14,
  // 0x400000 bit 22 and 0x1000000 bit 24. The value 0x10000003F has a valid colour, 0x3F, in its
  // low 32 bits, so it is refused only if it reaches the check without being cut to 32 bits.
  const CheckCase cases[] = {
      {"foreground -1", [](Console& c) { c.SetForeground(-1); }, location::kSetForeground},
      {"foreground 16", [](Console& c) { c.SetForeground(16); }, location::kSetForeground},
      {"palette attribute 16", [](Console& c) { c.SetPaletteEntry(16, 0); },
       location::kSetPaletteEntry},
      {"palette attribute -1", [](Console& c) { c.SetPaletteEntry(-1, 0); },
       location::kSetPaletteEntry},
      {"red above 63", [](Console& c) { c.SetPaletteEntry(0, 0x40); }, location::kSetPaletteEntry},
      {"green above 63", [](Console& c) { c.SetPaletteEntry(0, 0x4000); },
       location::kSetPaletteEntry},
      {"blue above 63", [](Console& c) { c.SetPaletteEntry(0, 0x400000); },
       location::kSetPaletteEntry},
      {"a bit above blue", [](Console& c) { c.SetPaletteEntry(0, 0x1000000); },
       location::kSetPaletteEntry},
      {"negative other than -1", [](Console& c) { c.SetPaletteEntry(0, -2); },
       location::kSetPaletteEntry},
      {"beyond 32 bits", [](Console& c) { c.SetPaletteEntry(0, 0x10000003F); },
       location::kSetPaletteEntry},
      {"row 0", [](Console& c) { c.PlaceCursor(0, 1); }, location::kPlaceCursor},
      {"row 31", [](Console& c) { c.PlaceCursor(31, 1); }, location::kPlaceCursor},
      {"column 0", [](Console& c) { c.PlaceCursor(1, 0); }, location::kPlaceCursor},
      {"column 81", [](Console& c) { c.PlaceCursor(1, 81); }, location::kPlaceCursor},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // New doubles and a new console for each case, so that no case depends on what an earlier one
    // left.
    RecordingDisplay display;
    RecordingOutput output{true};
    Console console{display, output};
    console.SetScreenMode();
    const ScreenState before = console.Screen();
    try {
      c.call(console);
      // ADD_FAILURE records the error without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no failure raised";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, kIllegalFunctionCall);
      EXPECT_EQ(failure.location, c.where);
    }
    // Arguments must be checked before anything is stored: a refused call leaves the cursor,
    // palette, foreground and cells as they were.
    EXPECT_TRUE(console.Screen() == before);
  }
}

TEST(ConsoleChecks, TheLimitsThemselvesAreAccepted) {
  RecordingDisplay display;
  RecordingOutput output{true};
  Console console{display, output};
  console.SetScreenMode();
  console.SetForeground(0);
  console.SetForeground(15);
  console.SetPaletteEntry(15, 0x3F3F3F);
  EXPECT_EQ(console.Screen().Palette[15], (Colour{63, 63, 63}));
  console.SetPaletteEntry(0, 0);
  EXPECT_EQ(console.Screen().Palette[0], (Colour{0, 0, 0}));
  // Row 30 does not scroll with the text, yet the cursor may be placed there. Column 80 is
  // reported as 80, not as a pending wrap.
  console.PlaceCursor(30, 80);
  EXPECT_EQ(console.Screen().CursorRow, 30);
  EXPECT_EQ(console.Screen().CursorColumn, 80);
}

TEST(ConsoleMode, ADisplayWithoutTheModeIsAnIllegalFunctionCall) {
  RecordingDisplay display;
  // EnterMode still records its event but returns false, which SetScreenMode must turn into a
  // failure.
  display.has_mode = false;
  RecordingOutput output{true};
  Console console{display, output};
  try {
    console.SetScreenMode();
    ADD_FAILURE() << "no failure raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, kIllegalFunctionCall);
    EXPECT_EQ(failure.location, location::kSetScreenMode);
  }
  EXPECT_FALSE(console.ModeSet());
  // The report of that failure goes to the screen as the program found it.
  console.WriteStandardOutput("\r\nIllegal function call\r\n");
  EXPECT_EQ(display.normal_screen_text, "\r\nIllegal function call\r\n");
  // The mode was never entered, so this must not reach the display; the event list below would
  // show a "LeaveMode".
  console.LeaveMode();
  EXPECT_EQ(display.events, (std::vector<std::string>{"EnterMode", "WriteText"}));
}

TEST(ConsoleMode, TheSwitchBlanksTheModelAndLoadsTheDefaults) {
  RecordingDisplay display;
  RecordingOutput output{true};
  Console console{display, output};
  // Foreground, palette and text are all touched before the switch, so that the comparison below
  // can show that none of it survives.
  console.SetForeground(3);
  console.SetPaletteEntry(4, 0x010203);
  console.PrintText("before");
  console.SetScreenMode();
  EXPECT_TRUE(console.ModeSet());
  EXPECT_TRUE(console.Screen() == ScreenState{});  // blank, DefaultPalette, 1,1, Foreground 15
}

TEST(ConsoleMode, LeaveModeOnceAndThenTheNormalScreen) {
  RecordingDisplay display;
  RecordingOutput output{true};
  Console console{display, output};
  console.SetScreenMode();
  console.LeaveMode();
  // The second call must do nothing, as must the Present after it: the list below has one
  // "LeaveMode" and no "Present".
  console.LeaveMode();
  EXPECT_FALSE(console.ModeSet());
  console.Present();  // nothing to show any more
  console.WriteStandardOutput("again");
  EXPECT_EQ(display.events, (std::vector<std::string>{"EnterMode", "LeaveMode", "WriteText"}));
  EXPECT_EQ(display.normal_screen_text, "again");
}

TEST(ConsolePresent, ShowsTheModelAndFlushesARedirectedOutput) {
  RecordingDisplay display;
  RecordingOutput terminal{true};
  Console on_screen{display, terminal};
  on_screen.SetScreenMode();
  on_screen.PrintText("shown");
  on_screen.Present();
  EXPECT_EQ(display.events.back(), "Present");
  EXPECT_EQ(RowTrimmed(display.shown, 1), "shown");
  // On a terminal the text travels through the model and Present, so standard output is neither
  // written nor flushed.
  EXPECT_EQ(terminal.flushes, 0);
  EXPECT_EQ(terminal.written, "");

  // Redirected, the text goes to the file, and the display (a window) still shows the model
  // as the display operations leave it.
  RecordingDisplay window;
  RecordingOutput file{false};
  Console redirected{window, file};
  redirected.SetScreenMode();
  redirected.PrintText("to the file");
  redirected.Present();
  // Present flushes the file as well as showing the model. The text went to the file alone, so row
  // 1 of the window stays blank.
  EXPECT_EQ(file.flushes, 1);
  EXPECT_EQ(window.events, (std::vector<std::string>{"EnterMode", "Present"}));
  EXPECT_EQ(RowTrimmed(window.shown, 1), "");
}

// The failure report: CR LF, the line, CR LF, written one character at a time.
constexpr std::string_view kReport =
    "\r\nFile not found in module DRAVOLIN at address 1B52:0024\r\n";

TEST_F(ConsoleOnScreen, TheReportAfterAPageStartsOnAFreshLine) {
  Receive("T0 LOCKED\rHOLDOVER 0");
  // CR and LF arrive in separate calls but must count as one line end. The first pair moves from
  // row 2 to row 3 and the closing pair from row 3 to row 4.
  for (const char byte : kReport) console.WriteStandardOutput(std::string_view(&byte, 1));
  EXPECT_EQ(RowTrimmed(console.Screen(), 2), "HOLDOVER 0");
  EXPECT_EQ(RowTrimmed(console.Screen(), 3),
            "File not found in module DRAVOLIN at address 1B52:0024");
  ExpectCursor(4, 1);
  EXPECT_EQ(RowTrimmed(display.shown, 3), RowTrimmed(console.Screen(), 3));  // shown at once
  // The cursor already stands at the start of row 4, so the leading CR LF leaves that row empty
  // and the text lands on row 5.
  console.WriteStandardOutput("\r\nHit any key to return to system");
  EXPECT_EQ(RowTrimmed(console.Screen(), 4), "");
  EXPECT_EQ(RowTrimmed(console.Screen(), 5), "Hit any key to return to system");
}

TEST_F(ConsoleOnScreen, AnEmptyLineTheCursorStoodOnStaysEmptyAboveTheReport) {
  // Ten lines leave the cursor at 11,1. The report's first CR LF then moves to row 12, and the
  // last one to row 13.
  for (int line = 0; line < 10; ++line) console.PrintLine("banner");
  console.WriteStandardOutput(kReport);
  EXPECT_EQ(RowTrimmed(console.Screen(), 11), "");
  EXPECT_EQ(RowTrimmed(console.Screen(), 12),
            "File not found in module DRAVOLIN at address 1B52:0024");
  ExpectCursor(13, 1);
}

TEST_F(ConsoleOnScreen, TheReportAfterAFullRowDoesNotSkipARow) {
  Receive(std::string(80, 'x'));
  // The first CR LF takes the pending wrap and makes only the move to row 2, whereas a received CR
  // in the same position ends on row 3.
  console.WriteStandardOutput(kReport);
  EXPECT_EQ(RowTrimmed(console.Screen(), 2).substr(0, 14), "File not found");
}

TEST_F(ConsoleOnScreen, TheReportAtTheBottomScrollsAndLeavesRow30Alone) {
  // From row 29 the first line end scrolls and the report is written on row 29; the closing line
  // end scrolls again and lifts it to row 28.
  console.PlaceCursor(29, 5);
  console.WriteStandardOutput(kReport);
  EXPECT_EQ(RowTrimmed(console.Screen(), 28).substr(0, 14), "File not found");
  EXPECT_EQ(RowText(console.Screen(), 30), std::string(80, ' '));
  ExpectCursor(29, 1);
}

// A received page, one byte at a time as the main loop prints it.
TEST(ConsoleRedirected, AReceivedPageIsWrittenByteForByteWithLineEndsAsCrLf) {
  RecordingDisplay display;
  RecordingOutput file{false};
  Console console{display, file};
  console.SetUpScreen();
  // Empties the recorded bytes, so that only what the page writes is compared.
  file.written.clear();
  console.PlaceCursor(1, 1);  // acts on the model; the column count stays
  const std::string line81(81, 'w');
  // The length 13 is given because the literal ends in a NUL that belongs to the page.
  const std::string page = std::string("#1 STAT\t\tOK\r\0", 13) + line81 + "\r\n\a";
  for (const char byte : page) console.PrintText(std::string_view(&byte, 1));
  // The NUL is dropped, the 81st "w" gets a CR LF in front of it, and the CR and the LF after it
  // become a CR LF each.
  EXPECT_EQ(file.written, "#1 STAT\t\tOK\r\n" + line81.substr(0, 80) + "\r\nw\r\n\r\n\a");
  EXPECT_TRUE(console.Screen().Cells == ScreenState{}.Cells);  // nothing drawn
  // The BEL went to the file as a byte, so it must not sound as well.
  EXPECT_EQ(std::count(display.events.begin(), display.events.end(), "Beep"), 0);
}

TEST(ConsoleRedirected, TheReportGoesToTheOutputAsItIs) {
  RecordingDisplay display;
  RecordingOutput file{false};
  Console console{display, file};
  console.SetScreenMode();
  // This path skips the changes PrintText makes: CR LF is not doubled and the NUL is written. The
  // length 5 keeps the NUL from ending the string.
  console.WriteStandardOutput(std::string("\r\nx\0\n", 5));
  EXPECT_EQ(file.written, std::string("\r\nx\0\n", 5));
  EXPECT_GE(file.flushes, 1);
  EXPECT_TRUE(console.Screen() == ScreenState{});
}

}  // namespace
}  // namespace velk
