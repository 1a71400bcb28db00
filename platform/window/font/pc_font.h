// The PC's 8 x 16 font for code page 437, the display's own font for the 640 x 480 mode, built
// into the program: the table is generated at build time from Debian's console font (see
// CMakeLists.txt), which the generator has checked to be 8 x 16 in code page 437 order.
// kPcFont[code] is the glyph of character code `code`, 0-255.
#pragma once

#include "platform/window/font/glyph.h"
#include "platform/window/font/pc_font_data.h"

namespace velk {

inline constexpr const FontGlyphs& kPcFont = kGeneratedPcFont;

static_assert(kPcFont[219] == GlyphBitmap{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
              "glyph 219 is the full block");
static_assert(kPcFont[32] == GlyphBitmap{}, "glyph 32 is the blank");
static_assert(kPcFont['A'] != GlyphBitmap{}, "glyph 65 is a letter");

}  // namespace velk
