// The screen's text rules, as plain functions on a ScreenState: the byte rules (which bytes are
// drawn and which act), NewLine with the scroll of the TextWindow, the fit rule, tab stops,
// clearing, and the console writes of the failure report.
//
// The deferred wrap is explicit state: CursorColumn 81 (ScreenState::kPendingWrap) means the
// last character went into column 80 and the next drawn byte goes to column 1 of the next row.
// Every action states what it does with a pending wrap (ByteRule::wrap), much as a terminal's
// phantom column is handled. Whatever the starting state (row 30 included, which only
// PlaceCursor can reach), every byte leaves CursorRow in 1-30 and CursorColumn in 1-81.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/screen_state.h"

namespace velk {

// What a byte does on the screen.
enum class ByteAction : std::uint8_t {
  kDraw,     // the glyph of the code, drawn at the cursor
  kBeep,     // 7 BEL: the system beep
  kTab,      // 9 TAB: blanks up to the next tab stop, at least one
  kNewLine,  // 10 LF, 13 CR
  kHome,     // 11 VT: row 1, column 1
  kClear,    // 12 FF: as ClearScreen
  kRight,    // 28
  kLeft,     // 29
  kUp,       // 30
  kDown,     // 31
};

// What an action does with a pending wrap, before it acts.
enum class PendingWrap : std::uint8_t {
  kTaken,    // the wrap happens first (a NewLine), as for every drawn byte
  kKept,     // left pending
  kSettled,  // the cursor counts as standing in column 80, and the wrap is dropped
  kEnded,    // the action puts the cursor in column 1, which ends the wrap by itself
};

struct ByteRule {
  ByteAction action;
  PendingWrap wrap;
};

inline constexpr ByteRule kDrawRule{ByteAction::kDraw, PendingWrap::kTaken};

// The acted-on codes; every other code 0-255 is drawn.
inline constexpr std::array<ByteRule, 32> kControlRules = [] {
  std::array<ByteRule, 32> rules{};
  rules.fill(kDrawRule);
  rules[7] = {ByteAction::kBeep, PendingWrap::kKept};
  rules[9] = {ByteAction::kTab, PendingWrap::kTaken};
  rules[10] = {ByteAction::kNewLine, PendingWrap::kEnded};
  rules[11] = {ByteAction::kHome, PendingWrap::kEnded};
  rules[12] = {ByteAction::kClear, PendingWrap::kEnded};
  rules[13] = {ByteAction::kNewLine, PendingWrap::kEnded};
  rules[28] = {ByteAction::kRight, PendingWrap::kSettled};
  rules[29] = {ByteAction::kLeft, PendingWrap::kSettled};
  rules[30] = {ByteAction::kUp, PendingWrap::kSettled};
  rules[31] = {ByteAction::kDown, PendingWrap::kSettled};
  return rules;
}();

constexpr ByteRule RuleFor(std::uint8_t byte) {
  return byte < kControlRules.size() ? kControlRules[byte] : kDrawRule;
}

inline constexpr int kTabWidth = 8;

// The tab stop after `column` (9, 17, ..., 73, then 81 for the end of the row, and on past the
// row for the column count of a redirected output).
constexpr std::int64_t NextTabStop(std::int64_t column) {
  return ((column - 1) / kTabWidth + 1) * kTabWidth + 1;
}

// Fit rule: a text of `length` bytes that does not fit the rest of the row, written from
// `column`, starts on a new row unless it already starts at column 1. A pending wrap (or any
// column past 80) leaves no room; an empty text always fits.
constexpr bool FitNeedsNewLine(std::int64_t column, std::size_t length) {
  const std::int64_t room = column > ScreenState::kColumns ? 0 : ScreenState::kColumns + 1 - column;
  return column != 1 && length > static_cast<std::size_t>(room);
}

// Whether the display has to sound the beep for a byte.
enum class ByteEffect : std::uint8_t { kNone, kBeep };

// Every cell of all 30 rows blank in attribute 0, the cursor to row 1, column 1.
void ClearCells(ScreenState& screen);

// Column 1; then one row down, or, from row 29 or 30, the TextWindow (rows 1-29) scrolled up by
// one with row 29 blank and row 30 untouched, the cursor on row 29.
void NewLine(ScreenState& screen);

// One byte through the byte rules.
[[nodiscard]] ByteEffect ApplyByte(ScreenState& screen, std::uint8_t byte);

// One byte of the failure report written the way a console writes text: CR to column 1 of the
// same row, LF one row down (scrolling the TextWindow at its bottom), BEL the beep, every other
// byte drawn, with the deferred wrap after column 80.
[[nodiscard]] ByteEffect WriteConsoleByte(ScreenState& screen, std::uint8_t byte);

}  // namespace velk
