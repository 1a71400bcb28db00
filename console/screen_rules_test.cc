/*
 * Runs bytes through the screen rules from chosen cursor positions and compares the resulting
 * screen with one worked out by hand. Each table entry names a start, an end and the cells that
 * change; Expected builds the full screen from it without calling the rules, while the test
 * applies the byte to a second, identically marked screen. Two sweeps then cover tabs from every
 * column and cursor bounds from every position. The fit rule and the console writes have tests of
 * their own.
 */
#include "console/screen_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_test_support.h"

namespace velk {
namespace {

using console_test::RowText;

// Differs from the 7 of the marked cells and the 0 of blank cells, so a drawn cell can be told
// from both by its attribute, even where the characters agree.
constexpr std::uint8_t kForeground = 14;

// Every cell holds a character of its own position, so that any stray write, scroll or clear
// shows in a comparison of the whole screen.
ScreenState MarkedScreen() {
  ScreenState screen;
  for (int row = 1; row <= ScreenState::kRows; ++row) {
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      // Row 1, column 1 gives 4, an 'e'; row 2, column 1 gives 7, an 'h'. Neighbouring rows are
      // three letters apart, so a shift by one row alters every cell, and no marked cell is a
      // space.
      screen.At(row, column) = Cell{static_cast<std::uint8_t>('a' + (row * 3 + column) % 26), 7};
    }
  }
  screen.Foreground = kForeground;
  return screen;
}

struct Position {
  int row;
  int column;
};

// Both ends are included. Rows count from 1, so the default row 0 stands for nothing drawn.
struct Span {  // cells drawn on one row, columns first to last
  int row = 0;
  int first = 0;
  int last = 0;
};

enum class Change { kNone, kScroll, kClear };

struct ByteCase {
  const char* name;
  std::uint8_t byte;
  Position from;
  Position to;
  Change change = Change::kNone;  // made before anything is drawn
  Span drawn{};
  bool beeps = false;
};

// The change comes before the drawing because `drawn` is given in positions after the scroll. For
// a TAB pending on row 29, the rows move up, row 29 goes blank, and then its columns 1 to 8 get
// spaces in the foreground.
ScreenState Expected(const ByteCase& c) {
  const ScreenState before = MarkedScreen();
  ScreenState want = before;
  if (c.change == Change::kClear) want.Cells.fill(kBlankCell);
  if (c.change == Change::kScroll) {
    for (int row = 1; row < ScreenState::kTextWindowLastRow; ++row) {
      for (int column = 1; column <= ScreenState::kColumns; ++column) {
        // Reads from the untouched copy, so rows already overwritten in `want` cannot leak into
        // later ones. Row 30 keeps its marks.
        want.At(row, column) = before.At(row + 1, column);
      }
    }
    for (int column = 1; column <= ScreenState::kColumns; ++column)
      want.At(29, column) = kBlankCell;
  }
  // A tab leaves spaces in the current foreground, not glyphs of code 9.
  const std::uint8_t code = c.byte == '\t' ? ' ' : c.byte;
  // Without the row test an empty span would still run once, for column 0 of row 0.
  for (int column = c.drawn.first; c.drawn.row != 0 && column <= c.drawn.last; ++column) {
    want.At(c.drawn.row, column) = Cell{code, kForeground};
  }
  want.CursorRow = c.to.row;
  want.CursorColumn = c.to.column;
  return want;
}

constexpr int kPending = ScreenState::kPendingWrap;

// Entries cluster at the edges: columns 1, 80 and 81, rows 1, 29 and 30, and both sides of a tab
// stop. In "255 row 30 pending" the wrap scrolls the window and puts the cursor at row 29, column
// 1; the glyph lands there and the cursor ends in column 2, with row 30 unchanged.
const std::vector<ByteCase> kByteCases = {
    {"BEL column 1", 7, {1, 1}, {1, 1}, Change::kNone, {}, true},
    {"BEL keeps a pending wrap", 7, {5, kPending}, {5, kPending}, Change::kNone, {}, true},
    {"BEL row 30", 7, {30, 80}, {30, 80}, Change::kNone, {}, true},

    {"TAB column 1: eight blanks", 9, {1, 1}, {1, 9}, Change::kNone, {1, 1, 8}},
    {"TAB column 8: one blank", 9, {1, 8}, {1, 9}, Change::kNone, {1, 8, 8}},
    {"TAB column 9: eight blanks", 9, {1, 9}, {1, 17}, Change::kNone, {1, 9, 16}},
    {"TAB column 73 fills the row", 9, {1, 73}, {1, kPending}, Change::kNone, {1, 73, 80}},
    {"TAB column 80: one blank, wrap pending",
     9,
     {1, 80},
     {1, kPending},
     Change::kNone,
     {1, 80, 80}},
    {"TAB pending wraps first", 9, {1, kPending}, {2, 9}, Change::kNone, {2, 1, 8}},
    {"TAB pending on row 29 scrolls", 9, {29, kPending}, {29, 9}, Change::kScroll, {29, 1, 8}},
    {"TAB row 30", 9, {30, 5}, {30, 9}, Change::kNone, {30, 5, 8}},

    {"LF column 1", 10, {1, 1}, {2, 1}},
    {"CR column 80", 13, {1, 80}, {2, 1}},
    {"CR pending: one NewLine", 13, {1, kPending}, {2, 1}},
    {"LF pending: one NewLine", 10, {7, kPending}, {8, 1}},
    {"CR row 29 scrolls", 13, {29, 8}, {29, 1}, Change::kScroll},
    {"LF row 29 pending scrolls once", 10, {29, kPending}, {29, 1}, Change::kScroll},
    {"CR row 30 scrolls the window", 13, {30, 9}, {29, 1}, Change::kScroll},

    {"VT", 11, {5, 40}, {1, 1}},
    {"VT pending row 29", 11, {29, kPending}, {1, 1}},
    {"VT row 30", 11, {30, 80}, {1, 1}},

    {"FF clears all 30 rows", 12, {5, 40}, {1, 1}, Change::kClear},
    {"FF from row 30 pending", 12, {30, kPending}, {1, 1}, Change::kClear},

    {"28 column 1", 28, {1, 1}, {1, 2}},
    {"28 column 80 to the next row", 28, {1, 80}, {2, 1}},
    {"28 column 80 row 29 stays", 28, {29, 80}, {29, 80}},
    {"28 pending counts as column 80", 28, {1, kPending}, {2, 1}},
    {"28 pending row 29", 28, {29, kPending}, {29, 80}},
    {"28 column 80 row 30 stays", 28, {30, 80}, {30, 80}},

    {"29 column 9", 29, {1, 9}, {1, 8}},
    {"29 column 1 to the row above", 29, {2, 1}, {1, 80}},
    {"29 column 1 row 1 stays", 29, {1, 1}, {1, 1}},
    {"29 pending counts as column 80", 29, {1, kPending}, {1, 79}},
    {"29 column 1 row 30", 29, {30, 1}, {29, 80}},

    {"30", 30, {5, 8}, {4, 8}},
    {"30 row 1 stays", 30, {1, 8}, {1, 8}},
    {"30 pending", 30, {5, kPending}, {4, 80}},
    {"30 row 30", 30, {30, 9}, {29, 9}},

    {"31", 31, {5, 8}, {6, 8}},
    {"31 row 29 stays", 31, {29, 8}, {29, 8}},
    {"31 pending row 29", 31, {29, kPending}, {29, 80}},
    {"31 row 30 stays", 31, {30, 9}, {30, 9}},

    {"NUL drawn, column 1", 0, {1, 1}, {1, 2}, Change::kNone, {1, 1, 1}},
    {"BS drawn, column 8", 8, {1, 8}, {1, 9}, Change::kNone, {1, 8, 8}},
    {"14 drawn, column 9", 14, {1, 9}, {1, 10}, Change::kNone, {1, 9, 9}},
    {"ESC drawn in column 80", 27, {1, 80}, {1, kPending}, Change::kNone, {1, 80, 80}},
    {"DEL pending wraps", 127, {1, kPending}, {2, 2}, Change::kNone, {2, 1, 1}},
    {"128 pending row 29 scrolls", 128, {29, kPending}, {29, 2}, Change::kScroll, {29, 1, 1}},
    {"255 row 30", 255, {30, 80}, {30, kPending}, Change::kNone, {30, 80, 80}},
    {"255 row 30 pending", 255, {30, kPending}, {29, 2}, Change::kScroll, {29, 1, 1}},
    {"letter column 73", 'A', {1, 73}, {1, 74}, Change::kNone, {1, 73, 73}},
};

TEST(ByteRules, EachCodeAtTheCursorPositionsThatMatter) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.name);
    ScreenState screen = MarkedScreen();
    screen.CursorRow = c.from.row;
    screen.CursorColumn = c.from.column;
    const ByteEffect effect = ApplyByte(screen, c.byte);
    EXPECT_EQ(effect == ByteEffect::kBeep, c.beeps);
    const ScreenState want = Expected(c);
    // The cursor is checked separately because these checks print the numbers, while the
    // whole-screen comparison reports only true or false.
    EXPECT_EQ(screen.CursorRow, want.CursorRow);
    EXPECT_EQ(screen.CursorColumn, want.CursorColumn);
    EXPECT_TRUE(screen == want);
  }
}

TEST(ByteRules, TabFromEveryColumnReachesTheNextStopWithAtLeastOneBlank) {
  for (int column = 1; column <= ScreenState::kColumns; ++column) {
    SCOPED_TRACE(column);
    ScreenState screen = MarkedScreen();
    screen.CursorColumn = column;
    (void)ApplyByte(screen, '\t');
    // Column 8 gives 9 and column 9 gives 17. From 73 on the wanted column is 81, the pending
    // wrap, so the tab must not go on to the next row.
    const int want = column >= 73 ? ScreenState::kPendingWrap : ((column - 1) / 8 + 1) * 8 + 1;
    EXPECT_EQ(screen.CursorRow, 1);
    EXPECT_EQ(screen.CursorColumn, want);
    // The marks are letters, so a space here was written by the tab. `want` is always past
    // `column`, so at least one cell is checked.
    for (int drawn = column; drawn < want; ++drawn) EXPECT_EQ(screen.At(1, drawn).character, ' ');
  }
}

// No byte, from no cursor position a screen can have, leaves the cursor out of range.
TEST(ByteRules, EveryByteFromEveryPositionKeepsTheCursorInRange) {
  // One screen serves the whole sweep: the cells fill up with leftovers, but cursor movement never
  // depends on cell contents.
  ScreenState screen;
  // An int counter, since an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    for (int row = 1; row <= ScreenState::kRows; ++row) {
      for (int column = 1; column <= ScreenState::kPendingWrap; ++column) {
        for (auto write : {ApplyByte, WriteConsoleByte}) {
          screen.CursorRow = row;
          screen.CursorColumn = column;
          (void)write(screen, static_cast<std::uint8_t>(byte));
          // Stops at the first bad position; the sweep makes over a million calls.
          ASSERT_TRUE(screen.CursorRow >= 1 && screen.CursorRow <= ScreenState::kRows &&
                      screen.CursorColumn >= 1 && screen.CursorColumn <= ScreenState::kPendingWrap)
              << "byte " << byte << " from " << row << "," << column;
        }
      }
    }
  }
}

TEST(FitRule, ATextThatDoesNotFitTheRestOfTheRowStartsANewRow) {
  struct FitCase {
    std::int64_t column;
    std::size_t length;
    bool new_line;
  };
  // The room is 81 minus the column: column 80 holds one byte but not two, column 2 holds 79 but
  // not 80. Column 200 must count as no room, because a negative value would turn into a huge
  // unsigned one.
  const FitCase cases[] = {
      {1, 0, false},  {1, 200, false},  // column 1 never moves on
      {81, 0, false},                   // an empty text, even with a wrap pending
      {81, 1, true},  {80, 1, false},  {80, 2, true},
      {2, 79, false}, {2, 80, true},   {200, 1, true},  // the redirected count can pass 80
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(FitNeedsNewLine(c.column, c.length), c.new_line)
        << "column " << c.column << ", " << c.length << " bytes";
  }
}

TEST(ConsoleWrite, CrReturnsOnTheRowAndLfMovesDownKeepingTheColumn) {
  ScreenState screen = MarkedScreen();
  screen.CursorRow = 4;
  // CR has to drop the pending wrap without taking it, so the row stays 4.
  screen.CursorColumn = ScreenState::kPendingWrap;
  (void)WriteConsoleByte(screen, '\r');
  EXPECT_EQ(screen.CursorRow, 4);
  EXPECT_EQ(screen.CursorColumn, 1);
  // A column other than 1 shows that LF keeps it here, whereas byte 10 under the byte rules goes
  // to column 1.
  screen.CursorColumn = 12;
  (void)WriteConsoleByte(screen, '\n');
  EXPECT_EQ(screen.CursorRow, 5);
  EXPECT_EQ(screen.CursorColumn, 12);
  EXPECT_TRUE(screen.At(4, 1) == MarkedScreen().At(4, 1));  // nothing erased

  const ScreenState before = screen;
  // From the bottom of the window LF scrolls instead of moving down: row 2 shows up in row 1, row
  // 29 is blank and row 30 stays as it was.
  screen.CursorRow = 29;
  (void)WriteConsoleByte(screen, '\n');
  EXPECT_EQ(screen.CursorRow, 29);
  EXPECT_EQ(RowText(screen, 1), RowText(before, 2));
  EXPECT_EQ(RowText(screen, 29), std::string(80, ' '));
  EXPECT_EQ(RowText(screen, 30), RowText(before, 30));
  EXPECT_EQ(WriteConsoleByte(screen, '\a'), ByteEffect::kBeep);
}

}  // namespace
}  // namespace velk
