#include "platform/terminal/terminal_renderer.h"

#include <algorithm>

#include "core/cp437.h"
#include "core/utf8.h"

namespace velk {
namespace {

// Marks a cell whose content on the terminal is not known: no glyph is ever this value, so the
// cell always differs from the frame to be shown.
constexpr char32_t kUnknownGlyph = 0xFFFFFFFF;
constexpr FrameCell kUnknownCell{kUnknownGlyph, 0, 0};

// Resets the attributes and the scrolling region, then clears the whole terminal in its default
// colours, cursor home:
// the start of every full paint, so that nothing left from before (another program's output, a
// resize) survives outside the cells that the paint writes.
constexpr std::string_view kFullPaintStart = "\x1b[0m\x1b[r\x1b[H\x1b[2J";

constexpr int DigitCount(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// ESC [ n <final>, the count left out when it is 1.
constexpr int CountedSequenceCost(int n) {
  return n == 1 ? 3 : 3 + DigitCount(n);
}

// ESC [ row ; column H with 0-based arguments, the defaults left out where they are 1.
constexpr int AbsoluteMoveCost(int row, int column) {
  if (column == 0) return row == 0 ? 3 : 3 + DigitCount(row + 1);
  return 4 + DigitCount(row + 1) + DigitCount(column + 1);
}

constexpr int VerticalMoveCost(int from, int to) {
  return from == to ? 0 : CountedSequenceCost(from < to ? to - from : from - to);
}

constexpr int Utf8Length(char32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point < 0x10000) return 3;
  return 4;
}

void AppendNumber(int n, std::string& out) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

void AppendCountedSequence(int n, char final_byte, std::string& out) {
  out += "\x1b[";
  if (n != 1) AppendNumber(n, out);
  out += final_byte;
}

void AppendAbsoluteMove(int row, int column, std::string& out) {
  out += "\x1b[";
  if (row != 0 || column != 0) AppendNumber(row + 1, out);
  if (column != 0) {
    out += ';';
    AppendNumber(column + 1, out);
  }
  out += 'H';
}

void AppendVerticalMove(int from, int to, std::string& out) {
  if (from < to) AppendCountedSequence(to - from, 'B', out);
  if (from > to) AppendCountedSequence(from - to, 'A', out);
}

void AppendRgb(Rgb colour, std::string& out) {
  AppendNumber(static_cast<int>((colour >> 16) & 0xFF), out);
  out += ';';
  AppendNumber(static_cast<int>((colour >> 8) & 0xFF), out);
  out += ';';
  AppendNumber(static_cast<int>(colour & 0xFF), out);
}

}  // namespace

void ResolveFrame(const ScreenState& screen, Frame& frame) {
  ResolveRows(screen, kAllRows, frame);
}

void ResolveRows(const ScreenState& screen, RowMask rows, Frame& frame) {
  std::array<Rgb, 16> palette{};
  for (std::size_t attribute = 0; attribute < palette.size(); ++attribute) {
    palette[attribute] = RgbOf(screen.Palette[attribute]);
  }
  const Rgb background = palette[0];
  for (int row = 1; row <= Frame::kRows; ++row) {
    if ((rows & RowBit(row)) == 0) continue;
    const std::size_t start = static_cast<std::size_t>(row - 1) * Frame::kColumns;
    for (std::size_t i = start; i < start + Frame::kColumns; ++i) {
      const Cell& cell = screen.Cells[i];
      // The model keeps attributes within 0-15; the mask keeps the palette look-up in bounds
      // even if it did not.
      const unsigned attribute = cell.attribute & 0x0Fu;
      const char32_t glyph = attribute == 0 ? U' ' : kCp437ToUnicode[cell.character];
      frame.Cells[i] =
          FrameCell{glyph, glyph == U' ' ? background : palette[attribute], background};
    }
  }
}

TerminalRenderer::TerminalRenderer() {
  Forget();
}

void TerminalRenderer::SetTerminalSize(int rows, int columns) {
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  if (rows == terminal_rows_ && columns == terminal_columns_) return;
  terminal_rows_ = rows;
  terminal_columns_ = columns;
  Forget();
}

void TerminalRenderer::Forget() {
  shown_.fill(kUnknownCell);
  clear_first_ = true;
  cursor_known_ = false;
  wrap_pending_ = false;
  foreground_known_ = false;
  background_known_ = false;
}

void TerminalRenderer::Render(const Frame& next, RowMask changed, std::string& out) {
  const int rows = std::min(Frame::kRows, terminal_rows_);
  const int columns = std::min(Frame::kColumns, terminal_columns_);
  if (rows <= 0 || columns <= 0) return;

  if (clear_first_) {
    out += kFullPaintStart;
    clear_first_ = false;
    cursor_known_ = true;
    wrap_pending_ = false;
    cursor_row_ = 0;
    cursor_column_ = 0;
    foreground_known_ = false;
    background_known_ = false;
    changed = kAllRows;
  } else {
    changed |= ScrollTextWindow(next, changed, out);
  }

  for (int row = 0; row < rows; ++row) {
    if ((changed & RowBit(row + 1)) != 0) RenderRow(next, row, columns, out);
  }
}

void TerminalRenderer::RenderRow(const Frame& next, int row, int columns, std::string& out) {
  const int row_start = row * Frame::kColumns;
  for (int column = 0; column < columns; ++column) {
    const FrameCell& wanted = next.Cells[row_start + column];
    FrameCell& shown = shown_[row_start + column];
    if (shown == wanted) continue;
    if (wanted.glyph == U' ') {
      // The run of blanks alike from here, up to the last of them the terminal does not show.
      int end = column + 1;
      for (int j = column + 1; j < columns && next.Cells[row_start + j] == wanted; ++j) {
        if (shown_[row_start + j] != wanted) end = j + 1;
      }
      if (EraseRun(row, column, end, wanted, out)) {
        column = end - 1;
        continue;
      }
    }
    SetColours(wanted, out);
    MoveTo(row, column, out);
    AppendUtf8(wanted.glyph, out);
    shown = wanted;
    cursor_row_ = row;
    if (column + 1 >= terminal_columns_) {
      // The terminal's last column: the cursor stays on it, a wrap pending.
      cursor_column_ = column;
      wrap_pending_ = true;
    } else {
      cursor_column_ = column + 1;
      wrap_pending_ = false;
    }
  }
}

bool TerminalRenderer::EraseRun(int row, int from, int to, const FrameCell& blank,
                                std::string& out) {
  const int count = to - from;
  // To the terminal's last column, EL erases the rest of the line; elsewhere ECH erases
  // `count` cells. Neither moves the cursor.
  const bool to_line_end = to >= terminal_columns_;
  const int cost = to_line_end ? 3 : CountedSequenceCost(count);
  if (cost >= count) return false;
  // Both erase in the current background: it is set to the run's first.
  SetColours(blank, out);
  MoveTo(row, from, out);
  if (to_line_end) {
    out += "\x1b[K";
  } else {
    AppendCountedSequence(count, 'X', out);
  }
  std::fill(shown_.begin() + row * Frame::kColumns + from,
            shown_.begin() + row * Frame::kColumns + to, blank);
  return true;
}

RowMask TerminalRenderer::ScrollTextWindow(const Frame& next, RowMask changed, std::string& out) {
  constexpr int kWindowRows = ScreenState::kTextWindowLastRow;
  constexpr int kColumns = Frame::kColumns;
  // The region's rows and the cells of a row must all be the terminal's own: in a smaller
  // terminal the scroll would move rows the renderer does not track. A wider one scrolls the
  // columns beyond the grid too, which hold nothing of it (blank in the default colours, as
  // the full paint left them, and as the default background fills the rows coming in).
  if (terminal_rows_ < Frame::kRows || terminal_columns_ < kColumns) return 0;
  // A scroll changes the top row (unless the text repeats itself): without it, no scroll.
  if ((changed & RowBit(1)) == 0) return 0;

  const FrameCell* const wanted = next.Cells.data();
  FrameCell* const shown = shown_.data();
  auto rows_equal = [](const FrameCell* one, const FrameCell* other) {
    return std::equal(one, one + Frame::kColumns, other);
  };
  // The shift that brings the most rows into place that would otherwise be drawn again: a
  // row of `next` that the terminal shows `k` rows further down. A scroll moves the top row,
  // so only shifts that bring it into place are weighed. The rows below those that came into
  // place (a line written after the scroll) are drawn as ever.
  int shift = 0;
  int best_rows = 0;
  for (int k = 1; k < kWindowRows; ++k) {
    if (!rows_equal(wanted, shown + k * kColumns)) continue;
    int rows_in_place = 0;
    for (int row = 0; row + k < kWindowRows; ++row) {
      const FrameCell* row_wanted = wanted + row * kColumns;
      if (rows_equal(row_wanted, shown + (row + k) * kColumns) &&
          !rows_equal(row_wanted, shown + row * kColumns)) {
        ++rows_in_place;
      }
    }
    if (rows_in_place > best_rows) {
      best_rows = rows_in_place;
      shift = k;
    }
  }
  // Worth it only when it spares more than the scroll's own bytes and the drawing of the rows
  // that come in: two rows at the least.
  if (best_rows < 2) return 0;

  // The rows that come in are filled in the default background: the columns beyond the grid
  // keep the terminal's own colours, and the grid's cells of those rows are drawn afterwards.
  out += "\x1b[49m";
  background_known_ = false;
  out += "\x1b[1;";
  AppendNumber(kWindowRows, out);
  out += 'r';
  AppendAbsoluteMove(kWindowRows - 1, 0, out);
  out.append(static_cast<std::size_t>(shift), '\n');
  // Resetting the region moves the cursor, to where depends on the terminal's origin mode: the
  // next move is an absolute one.
  out += "\x1b[r";
  cursor_known_ = false;
  wrap_pending_ = false;

  std::copy(shown + shift * kColumns, shown + kWindowRows * kColumns, shown);
  std::fill(shown + (kWindowRows - shift) * kColumns, shown + kWindowRows * kColumns, kUnknownCell);
  RowMask came_in = 0;
  for (int row = kWindowRows - shift + 1; row <= kWindowRows; ++row) came_in |= RowBit(row);
  return came_in;
}

void TerminalRenderer::SetColours(const FrameCell& cell, std::string& out) {
  const bool set_background = !background_known_ || background_ != cell.background;
  // A blank has no glyph pixels: whatever foreground is current does for it.
  const bool set_foreground =
      cell.glyph != U' ' && (!foreground_known_ || foreground_ != cell.foreground);
  if (!set_foreground && !set_background) return;
  out += "\x1b[";
  if (set_foreground) {
    out += "38;2;";
    AppendRgb(cell.foreground, out);
    foreground_ = cell.foreground;
    foreground_known_ = true;
  }
  if (set_background) {
    if (set_foreground) out += ';';
    out += "48;2;";
    AppendRgb(cell.background, out);
    background_ = cell.background;
    background_known_ = true;
  }
  out += 'm';
}

bool TerminalRenderer::Rewritable(const FrameCell& cell) const {
  if (cell.glyph == kUnknownGlyph) return false;
  if (!background_known_ || cell.background != background_) return false;
  return cell.glyph == U' ' || (foreground_known_ && cell.foreground == foreground_);
}

TerminalRenderer::HorizontalPlan TerminalRenderer::PlanHorizontal(int row, int from, int to) const {
  if (to == from) return {Horizontal::kStay, 0};
  if (to < from) return {Horizontal::kBack, CountedSequenceCost(from - to)};
  const int forward_cost = CountedSequenceCost(to - from);
  // Writing the cells in between again, as the terminal already shows them, is worth it only
  // when their colours are the current ones and their glyphs take fewer bytes than the move.
  int rewrite_cost = 0;
  for (int column = from; column < to; ++column) {
    const FrameCell& cell = shown_[row * Frame::kColumns + column];
    if (!Rewritable(cell)) return {Horizontal::kForward, forward_cost};
    rewrite_cost += Utf8Length(cell.glyph);
    if (rewrite_cost >= forward_cost) return {Horizontal::kForward, forward_cost};
  }
  return {Horizontal::kRewrite, rewrite_cost};
}

void TerminalRenderer::EmitHorizontal(const HorizontalPlan& plan, int row, int from, int to,
                                      std::string& out) const {
  switch (plan.how) {
    case Horizontal::kStay:
      break;
    case Horizontal::kForward:
      AppendCountedSequence(to - from, 'C', out);
      break;
    case Horizontal::kBack:
      AppendCountedSequence(from - to, 'D', out);
      break;
    case Horizontal::kRewrite:
      for (int column = from; column < to; ++column) {
        AppendUtf8(shown_[row * Frame::kColumns + column].glyph, out);
      }
      break;
  }
}

void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
  if (cursor_known_ && !wrap_pending_ && cursor_row_ == row && cursor_column_ == column) return;

  enum class Route { kAbsolute, kRelative, kCarriageReturn };
  Route route = Route::kAbsolute;
  int best_cost = AbsoluteMoveCost(row, column);
  HorizontalPlan relative;
  HorizontalPlan from_line_start;
  if (cursor_known_) {
    const int vertical_cost = VerticalMoveCost(cursor_row_, row);
    // With a wrap pending, where a relative move lands differs from terminal to terminal;
    // a carriage return is understood alike everywhere.
    if (!wrap_pending_) {
      relative = PlanHorizontal(row, cursor_column_, column);
      if (vertical_cost + relative.cost < best_cost) {
        route = Route::kRelative;
        best_cost = vertical_cost + relative.cost;
      }
    }
    from_line_start = PlanHorizontal(row, 0, column);
    if (1 + vertical_cost + from_line_start.cost < best_cost) {
      route = Route::kCarriageReturn;
      best_cost = 1 + vertical_cost + from_line_start.cost;
    }
  }

  switch (route) {
    case Route::kAbsolute:
      AppendAbsoluteMove(row, column, out);
      break;
    case Route::kRelative:
      AppendVerticalMove(cursor_row_, row, out);
      EmitHorizontal(relative, row, cursor_column_, column, out);
      break;
    case Route::kCarriageReturn:
      out += '\r';
      AppendVerticalMove(cursor_row_, row, out);
      EmitHorizontal(from_line_start, row, 0, column, out);
      break;
  }
  cursor_known_ = true;
  wrap_pending_ = false;
  cursor_row_ = row;
  cursor_column_ = column;
}

}  // namespace velk
