#include "console/screen_rules.h"

#include <algorithm>

namespace velk {
namespace {

constexpr int kColumns = ScreenState::kColumns;
constexpr int kWindowLastRow = ScreenState::kTextWindowLastRow;

// Rows 2-29 move up into rows 1-28; row 29 becomes blank in attribute 0. Row 30 is outside the
// TextWindow and is never touched.
void ScrollTextWindow(ScreenState& screen) {
  auto window_end = screen.Cells.begin() + kWindowLastRow * kColumns;
  std::copy(screen.Cells.begin() + kColumns, window_end, screen.Cells.begin());
  std::fill(window_end - kColumns, window_end, kBlankCell);
}

// One row down; from the bottom of the TextWindow (or from row 30) the window scrolls and the
// cursor stays on its last row.
void LineDown(ScreenState& screen) {
  if (screen.CursorRow >= kWindowLastRow) {
    ScrollTextWindow(screen);
    screen.CursorRow = kWindowLastRow;
  } else {
    ++screen.CursorRow;
  }
}

// The drawn-byte rule: a pending wrap is taken first, then the glyph goes into the cell at the
// cursor in the current foreground and the cursor moves on; from column 80 it moves to 81, the
// pending wrap.
void DrawCharacter(ScreenState& screen, std::uint8_t code) {
  if (screen.CursorColumn == ScreenState::kPendingWrap) NewLine(screen);
  screen.At(screen.CursorRow, screen.CursorColumn) =
      Cell{code, static_cast<std::uint8_t>(screen.Foreground)};
  ++screen.CursorColumn;
}

void Tab(ScreenState& screen) {
  do {
    DrawCharacter(screen, ' ');
  } while ((screen.CursorColumn - 1) % kTabWidth != 0);
}

void CursorRight(ScreenState& screen) {
  if (screen.CursorColumn < kColumns) {
    ++screen.CursorColumn;
  } else if (screen.CursorRow < kWindowLastRow) {
    ++screen.CursorRow;
    screen.CursorColumn = 1;
  }
}

void CursorLeft(ScreenState& screen) {
  if (screen.CursorColumn > 1) {
    --screen.CursorColumn;
  } else if (screen.CursorRow > 1) {
    --screen.CursorRow;
    screen.CursorColumn = kColumns;
  }
}

}  // namespace

void ClearCells(ScreenState& screen) {
  screen.Cells.fill(kBlankCell);
  screen.CursorRow = 1;
  screen.CursorColumn = 1;
}

void NewLine(ScreenState& screen) {
  screen.CursorColumn = 1;
  LineDown(screen);
}

ByteEffect ApplyByte(ScreenState& screen, std::uint8_t byte) {
  const ByteRule rule = RuleFor(byte);
  if (screen.CursorColumn == ScreenState::kPendingWrap) {
    if (rule.wrap == PendingWrap::kTaken) NewLine(screen);
    if (rule.wrap == PendingWrap::kSettled) screen.CursorColumn = kColumns;
  }
  switch (rule.action) {
    case ByteAction::kDraw:
      DrawCharacter(screen, byte);
      break;
    case ByteAction::kBeep:
      return ByteEffect::kBeep;
    case ByteAction::kTab:
      Tab(screen);
      break;
    case ByteAction::kNewLine:
      NewLine(screen);
      break;
    case ByteAction::kHome:
      screen.CursorRow = 1;
      screen.CursorColumn = 1;
      break;
    case ByteAction::kClear:
      ClearCells(screen);
      break;
    case ByteAction::kRight:
      CursorRight(screen);
      break;
    case ByteAction::kLeft:
      CursorLeft(screen);
      break;
    case ByteAction::kUp:
      if (screen.CursorRow > 1) --screen.CursorRow;
      break;
    case ByteAction::kDown:
      if (screen.CursorRow < kWindowLastRow) ++screen.CursorRow;
      break;
  }
  return ByteEffect::kNone;
}

ByteEffect WriteConsoleByte(ScreenState& screen, std::uint8_t byte) {
  switch (byte) {
    case '\r':
      screen.CursorColumn = 1;
      break;
    case '\n':
      LineDown(screen);
      break;
    case '\a':
      return ByteEffect::kBeep;
    default:
      DrawCharacter(screen, byte);
      break;
  }
  return ByteEffect::kNone;
}

}  // namespace velk
