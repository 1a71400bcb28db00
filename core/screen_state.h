// ScreenState: the 80 x 30 character screen as a plain value. The display only shows it; every
// rule of what text does to the screen acts on this record (console/console.h).
#pragma once

#include <array>
#include <cstdint>

namespace velk {

// One palette colour, each intensity 0-63.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Colour&) const = default;
};

using PaletteTable = std::array<Colour, 16>;

// The palette that the mode switch loads.
inline constexpr PaletteTable DefaultPalette = {{
    {0, 0, 0},     // 0 black
    {0, 0, 42},    // 1 blue
    {0, 42, 0},    // 2 green
    {0, 42, 42},   // 3 cyan
    {42, 0, 0},    // 4 red
    {42, 0, 42},   // 5 magenta
    {42, 21, 0},   // 6 brown
    {42, 42, 42},  // 7 light grey
    {21, 21, 21},  // 8 dark grey
    {21, 21, 63},  // 9 light blue
    {21, 63, 21},  // 10 light green
    {21, 63, 63},  // 11 light cyan
    {63, 21, 21},  // 12 light red
    {63, 21, 63},  // 13 light magenta
    {63, 63, 21},  // 14 yellow
    {63, 63, 63},  // 15 white
}};

// A character cell: the code page 437 code and the attribute of its glyph pixels. Every other
// pixel of the cell is attribute 0, the background.
struct Cell {
  std::uint8_t character = 32;
  std::uint8_t attribute = 0;
  bool operator==(const Cell&) const = default;
};

inline constexpr Cell kBlankCell{};  // a cleared cell: blank in attribute 0

struct ScreenState {
  static constexpr int kRows = 30;
  static constexpr int kColumns = 80;
  static constexpr int kTextWindowLastRow = 29;  // TextWindow is rows 1-29; row 30 stays blank
  static constexpr int kPendingWrap = 81;        // CursorColumn while a wrap is pending

  std::array<Cell, kRows * kColumns> Cells{};
  int CursorRow = 1;     // 1-30
  int CursorColumn = 1;  // 1-81
  int Foreground = 15;   // 0-15
  PaletteTable Palette = DefaultPalette;

  // Rows and columns count from 1.
  Cell& At(int row, int column) { return Cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& At(int row, int column) const { return Cells[(row - 1) * kColumns + (column - 1)]; }

  bool operator==(const ScreenState&) const = default;
};

}  // namespace velk
