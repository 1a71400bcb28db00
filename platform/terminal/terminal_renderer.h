// The terminal renderer: shows the 80 x 30 character screen in a UTF-8 terminal with 24-bit
// colour (xterm and its kin). It remembers what the terminal shows (cells, cursor position,
// pending wrap, current colours) and turns the next frame into the fewest bytes it can find:
// unchanged cells are skipped, the cursor takes the cheapest of an absolute move, a carriage
// return, relative moves or rewriting the cells in between, and colours are set only when they
// change. Every code 0-255 goes out as its code page 437 glyph, never as a control code.
// Runs of blanks are erased (ECH, or EL to the terminal's last column) in the background of the
// run, set first, where that is shorter than writing them. When rows 1-29 of the next frame are
// those shown moved up (text streaming in at the bottom of the text window), the terminal
// scrolls them within a scrolling region of rows 1-29, reset in the same output, and only the
// rows that come in are drawn.
//
// The grid sits at the top-left. A larger terminal keeps the rest as it is; a smaller one gets
// what fits (and all of it once it is large enough again, after SetTerminalSize). Column 80 is
// written without ever wrapping or scrolling: when it is the terminal's last column the cursor
// is left pending a wrap, and the next output then starts with a carriage return or an absolute
// move.
//
// Pure computation: no system calls; the caller writes the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/screen_state.h"

namespace velk {

// A colour as the terminal receives it: 0xRRGGBB, 8 bits a component.
using Rgb = std::uint32_t;

// A 6-bit intensity (0-63) on the terminal's 0-255 scale: round(v * 255 / 63). The quotient is
// never exactly halfway, so adding 31 before dividing rounds it.
constexpr std::uint8_t ScaleIntensity(std::uint8_t six_bit) {
  return static_cast<std::uint8_t>((six_bit * 255u + 31u) / 63u);
}

constexpr Rgb RgbOf(const Colour& colour) {
  return (Rgb{ScaleIntensity(colour.red)} << 16) | (Rgb{ScaleIntensity(colour.green)} << 8) |
         Rgb{ScaleIntensity(colour.blue)};
}

static_assert(ScaleIntensity(0) == 0 && ScaleIntensity(63) == 255 && ScaleIntensity(42) == 170 &&
              ScaleIntensity(32) == 130 && ScaleIntensity(56) == 227);

// One cell as it looks: its glyph and the colours of its glyph and its background. A blank
// (U+0020) has no glyph pixels, so its foreground is always stored equal to its background:
// two cells look the same exactly when they compare equal.
struct FrameCell {
  char32_t glyph = U' ';
  Rgb foreground = 0;
  Rgb background = 0;
  bool operator==(const FrameCell&) const = default;
};

struct Frame {
  static constexpr int kRows = ScreenState::kRows;
  static constexpr int kColumns = ScreenState::kColumns;

  std::array<FrameCell, kRows * kColumns> Cells{};

  // Rows and columns count from 1.
  FrameCell& At(int row, int column) { return Cells[(row - 1) * kColumns + (column - 1)]; }
  const FrameCell& At(int row, int column) const {
    return Cells[(row - 1) * kColumns + (column - 1)];
  }
};

// A set of the grid's rows: bit r - 1 for row r.
using RowMask = std::uint32_t;
inline constexpr RowMask kAllRows = (RowMask{1} << Frame::kRows) - 1;
constexpr RowMask RowBit(int row) {
  return RowMask{1} << (row - 1);
}

// How the screen looks: foreground Palette[attribute], background Palette[0]; a cell in
// attribute 0 shows only background and becomes a blank.
void ResolveFrame(const ScreenState& screen, Frame& frame);
// The same for the rows in `rows` only; the other rows of `frame` are left as they are.
void ResolveRows(const ScreenState& screen, RowMask rows, Frame& frame);

class TerminalRenderer {
 public:
  // Clears the normal screen as the program finds it, cursor home.
  static constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
  // Selects the alternate screen and hides the cursor: the grid's display mode. The keys are
  // asked for in the forms the key decoder reads everywhere: keypad transmit and application
  // cursor keys (st, for one, sends ESC [ P for Delete without them), and xterm's "Alt sends
  // ESC" (by default xterm sends Alt-A as the 8-bit character A0h + 41h), its own setting saved
  // first where the terminal can save it.
  static constexpr std::string_view kSelectGrid =
      "\x1b[?1049h\x1b[?25l\x1b[?1h\x1b=\x1b[?1036s\x1b[?1036h";
  // The whole way in after clearing the screen as found (a full paint follows at the next
  // Render); the terminal display itself leaves the normal screen as it is.
  static constexpr std::string_view kEnter =
      "\x1b[H\x1b[2J\x1b[?1049h\x1b[?25l\x1b[?1h\x1b=\x1b[?1036s\x1b[?1036h";
  // The way out: attributes reset, the scrolling region the whole screen again (a way out in the
  // middle of a scroll must not leave it set), cursor shown, the keys' modes put back (xterm's
  // Alt mode as saved), alternate screen left. Plain bytes, so that an emergency path can write
  // them from a signal handler.
  static constexpr std::string_view kLeave =
      "\x1b[0m\x1b[r\x1b[?25h\x1b[?1l\x1b>\x1b[?1036r\x1b[?1049l";

  TerminalRenderer();

  // The terminal's size in cells. A change of size forgets what the terminal shows.
  void SetTerminalSize(int rows, int columns);
  int TerminalRows() const { return terminal_rows_; }
  int TerminalColumns() const { return terminal_columns_; }

  // Forgets what the terminal shows: the next Render clears it and paints all that fits.
  void Forget();

  // Appends to `out` the bytes that take the terminal from what it shows to `next`; afterwards
  // the terminal shows `next` (the part that fits). Appends nothing when nothing changed.
  void Render(const Frame& next, std::string& out) { Render(next, kAllRows, out); }
  // The same when only the rows in `changed` can differ from the frame of the last Render: the
  // others are not looked at. After Forget (or a change of size) every row is drawn.
  void Render(const Frame& next, RowMask changed, std::string& out);

 private:
  enum class Horizontal { kStay, kForward, kBack, kRewrite };
  struct HorizontalPlan {
    Horizontal how = Horizontal::kStay;
    int cost = 0;
  };

  void RenderRow(const Frame& next, int row, int columns, std::string& out);
  // Erases cells `from` to `to` (0-based, `to` excluded) of `row`, all to become `blank`, when
  // that is shorter than writing them; false when it is not.
  bool EraseRun(int row, int from, int to, const FrameCell& blank, std::string& out);
  // Scrolls the text window when `next` shows its rows moved up; returns the rows to be
  // compared again (the whole window), none when it did not scroll.
  RowMask ScrollTextWindow(const Frame& next, RowMask changed, std::string& out);
  void SetColours(const FrameCell& cell, std::string& out);
  void MoveTo(int row, int column, std::string& out);
  HorizontalPlan PlanHorizontal(int row, int from, int to) const;
  void EmitHorizontal(const HorizontalPlan& plan, int row, int from, int to,
                      std::string& out) const;
  bool Rewritable(const FrameCell& cell) const;

  // What the terminal shows in the grid's cells; kUnknownGlyph where that is not known.
  std::array<FrameCell, Frame::kRows * Frame::kColumns> shown_{};
  int terminal_rows_ = Frame::kRows;
  int terminal_columns_ = Frame::kColumns;
  bool clear_first_ = true;

  // The terminal's cursor, counted from 0. While a wrap is pending the cursor stands in the last
  // column and only a carriage return or an absolute move is safe.
  bool cursor_known_ = false;
  bool wrap_pending_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;

  // The terminal's current colours, when known.
  bool foreground_known_ = false;
  bool background_known_ = false;
  Rgb foreground_ = 0;
  Rgb background_ = 0;
};

static_assert(TerminalRenderer::kEnter.substr(0, TerminalRenderer::kClearScreen.size()) ==
                  TerminalRenderer::kClearScreen &&
              TerminalRenderer::kEnter.substr(TerminalRenderer::kClearScreen.size()) ==
                  TerminalRenderer::kSelectGrid);

}  // namespace velk
