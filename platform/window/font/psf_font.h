// PSF console fonts, versions 1 and 2 (the Linux console's format): the glyphs of the PC's
// 8 x 16 code page 437 font, read from a whole, already decompressed, font file.
//
// Only a font that can be the PC's is accepted: 8 pixels wide, 16 high, at least 256 glyphs
// (the first 256 are taken), in code page 437 order. The order is checked on the bitmaps (glyph
// 32 is blank, glyph 65 'A' is not, glyph 219, the full block, has all 16 rows set) and, when
// the file carries a Unicode table, on the table too: every code 1-255 must list its code page
// 437 character (code 0 has none of its own). Anything else (not a PSF file, a header or table
// that runs past the end, another size, another order) is an error with a message; no input
// makes the reader read outside the bytes it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/window/font/glyph.h"

namespace velk {

struct PsfFont {
  FontGlyphs glyphs{};
  int version = 0;             // 1 or 2
  int glyphs_in_file = 0;      // 256 or more
  bool unicode_table = false;  // the order was also checked against the file's Unicode table
};

struct PsfReading {
  std::optional<PsfFont> font;
  std::string error;  // why there is no font
};

PsfReading ReadPsfFont(std::span<const std::uint8_t> file);

}  // namespace velk
