// A glyph of the PC's 8 x 16 font: 16 rows of 8 pixels, one byte a row from the top, the
// leftmost pixel in the most significant bit. A set bit is a glyph pixel; it takes the cell's
// attribute, every other pixel of the cell is attribute 0.
#pragma once

#include <array>
#include <cstdint>

namespace velk {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;
inline constexpr int kGlyphCount = 256;

using GlyphBitmap = std::array<std::uint8_t, kGlyphHeight>;
using FontGlyphs = std::array<GlyphBitmap, kGlyphCount>;

constexpr bool GlyphPixel(const GlyphBitmap& glyph, int x, int y) {
  return (glyph[static_cast<std::size_t>(y)] & (0x80u >> x)) != 0;
}

}  // namespace velk
