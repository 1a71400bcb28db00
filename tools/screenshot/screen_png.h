// The character screen as a PNG picture: 640 x 480, each pixel the palette's colour (on the
// 0-255 scale) for the attribute that the window would give it, glyphs from the PC's own
// 8 x 16 font. The same picture stands for velk in a terminal: it is the same grid of the same
// glyphs. Written with the screen's 16 colours as the PNG's palette, four bits a pixel, so the
// pictures are small and their colours exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen_state.h"

namespace velk {

// The PNG file's bytes; empty (with the reason in `error`) when libpng fails.
std::vector<std::uint8_t> EncodeScreenPng(const ScreenState& screen, std::string& error);

// Writes the picture to `path`, replacing it whole or not at all; false with the reason.
bool WriteScreenPng(const ScreenState& screen, const std::string& path, std::string& error);

}  // namespace velk
