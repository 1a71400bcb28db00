#include "platform/window/pixels/screen_pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/terminal/terminal_renderer.h"
#include "platform/window/font/pc_font.h"

namespace velk {
namespace {

// Each glyph row (8 bits, the leftmost pixel in the top bit) spread over 8 bytes in memory
// order, 1 for a glyph pixel and 0 for the background. Multiplied by an attribute (at most 15,
// so no byte carries into the next) it is the row's 8 pixels, written at once.
constexpr std::array<std::uint64_t, 256> BuildRowSpreads() {
  std::array<std::uint64_t, 256> spreads{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::uint64_t spread = 0;
    for (int x = 0; x < 8; ++x) {
      if (bits & (0x80u >> x)) spread |= std::uint64_t{1} << (8 * x);
    }
    spreads[bits] = spread;
  }
  return spreads;
}
constexpr std::array<std::uint64_t, 256> kRowSpreads = BuildRowSpreads();

// The pixels are bytes in memory order; the spread above is built for a little-endian word.
static_assert(std::endian::native == std::endian::little);

}  // namespace

void PixelRect::Include(const PixelRect& other) {
  if (other.Empty()) return;
  if (Empty()) {
    *this = other;
    return;
  }
  const int right = std::max(x + width, other.x + other.width);
  const int bottom = std::max(y + height, other.y + other.height);
  x = std::min(x, other.x);
  y = std::min(y, other.y);
  width = right - x;
  height = bottom - y;
}

void DrawCell(AttributeCanvas canvas, int row, int column, Cell cell) {
  const GlyphBitmap& glyph = kPcFont[cell.character];
  const std::uint64_t attribute = cell.attribute & 0x0F;
  std::uint8_t* line =
      canvas.pixels + (row - 1) * kCellHeight * canvas.pitch + (column - 1) * kCellWidth;
  for (int y = 0; y < kCellHeight; ++y, line += canvas.pitch) {
    const std::uint64_t pixels = kRowSpreads[glyph[static_cast<std::size_t>(y)]] * attribute;
    std::memcpy(line, &pixels, sizeof pixels);
  }
}

void DrawScreen(const ScreenState& screen, AttributeCanvas canvas) {
  for (int row = 1; row <= ScreenState::kRows; ++row) {
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      DrawCell(canvas, row, column, screen.At(row, column));
    }
  }
}

PixelRect CellPainter::Paint(const ScreenState& screen, AttributeCanvas canvas) {
  static_assert(sizeof(Cell) == 2, "cells compare as bytes");
  constexpr std::size_t kRowCells = ScreenState::kColumns;
  PixelRect changed;
  for (int row = 1; row <= ScreenState::kRows; ++row) {
    const std::size_t start = static_cast<std::size_t>(row - 1) * kRowCells;
    // Most rows are as they were: one comparison passes them by.
    if (valid_ &&
        std::memcmp(&drawn_[start], &screen.Cells[start], kRowCells * sizeof(Cell)) == 0) {
      continue;
    }
    int first = 0;
    int last = 0;
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      const std::size_t i = start + static_cast<std::size_t>(column - 1);
      const Cell cell = screen.Cells[i];
      if (valid_ && drawn_[i] == cell) continue;
      drawn_[i] = cell;
      DrawCell(canvas, row, column, cell);
      if (first == 0) first = column;
      last = column;
    }
    changed.Include(PixelRect{(first - 1) * kCellWidth, (row - 1) * kCellHeight,
                              (last - first + 1) * kCellWidth, kCellHeight});
  }
  valid_ = true;
  return changed;
}

RgbPalette ScalePalette(const PaletteTable& palette) {
  RgbPalette scaled{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    scaled[i] = Rgb8{ScaleIntensity(palette[i].red), ScaleIntensity(palette[i].green),
                     ScaleIntensity(palette[i].blue)};
  }
  return scaled;
}

}  // namespace velk
