// The character screen as pixels: 640 x 480, each pixel an attribute 0-15. Each of the 80 x 30
// cells covers 8 x 16 pixels; the pixels of its glyph (the PC's 8 x 16 font) take the cell's
// attribute and every other pixel of the cell takes attribute 0, so a cell of attribute 0 is all
// 0 whatever its character. What the viewer sees of a pixel is the palette's colour for its
// attribute: the pixels never depend on the palette, and a palette change recolours the screen
// without any cell being drawn again.
//
// CellPainter keeps what it drew last and draws only the cells that changed since, returning
// the rectangle that covers them, so that a caller can pass on just that part.
//
// Pure computation on memory that the caller provides (an SDL surface, an image buffer).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/screen_state.h"

namespace velk {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kCellWidth = kScreenWidth / ScreenState::kColumns;
inline constexpr int kCellHeight = kScreenHeight / ScreenState::kRows;
static_assert(kCellWidth == 8 && kCellHeight == 16);

// kScreenWidth x kScreenHeight attribute pixels; row y starts at pixels + y * pitch.
struct AttributeCanvas {
  std::uint8_t* pixels = nullptr;
  int pitch = kScreenWidth;

  std::uint8_t At(int x, int y) const { return pixels[y * pitch + x]; }
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  // Grows to cover `other` too.
  void Include(const PixelRect& other);
  bool operator==(const PixelRect&) const = default;
};

inline constexpr PixelRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

// Draws `cell` into the cell at `row`, `column` (from 1).
void DrawCell(AttributeCanvas canvas, int row, int column, Cell cell);
// Draws every cell.
void DrawScreen(const ScreenState& screen, AttributeCanvas canvas);

class CellPainter {
 public:
  // Draws the cells of `screen` that differ from what this painter last drew into `canvas`
  // (all of them the first time and after Forget); returns what changed, empty for nothing.
  PixelRect Paint(const ScreenState& screen, AttributeCanvas canvas);
  // The canvas no longer holds what was drawn: the next Paint draws every cell.
  void Forget() { valid_ = false; }

 private:
  std::array<Cell, ScreenState::kRows * ScreenState::kColumns> drawn_{};
  bool valid_ = false;
};

// A screen's pixels in memory of their own (the picture tool, tests).
class AttributeImage {
 public:
  AttributeImage() : pixels_(kScreenWidth * kScreenHeight, 0) {}
  explicit AttributeImage(const ScreenState& screen) : AttributeImage() {
    DrawScreen(screen, Canvas());
  }
  AttributeCanvas Canvas() { return AttributeCanvas{pixels_.data(), kScreenWidth}; }
  std::uint8_t At(int x, int y) const { return pixels_[y * kScreenWidth + x]; }
  const std::uint8_t* Row(int y) const { return pixels_.data() + y * kScreenWidth; }

 private:
  std::vector<std::uint8_t> pixels_;
};

// A palette colour on the 0-255 scale of today's displays: each 6-bit intensity v becomes
// round(v * 255 / 63).
struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb8&) const = default;
};
using RgbPalette = std::array<Rgb8, 16>;

RgbPalette ScalePalette(const PaletteTable& palette);

}  // namespace velk
