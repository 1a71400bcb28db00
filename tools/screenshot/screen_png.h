// The character screen as a PNG picture: 640 x 480, each pixel the palette's colour (on the
// 0-255 scale) for the attribute that the window would give it, glyphs from the PC's own
// 8 x 16 font: the window version, exactly as velk-vga shows the screen. Written with the
// screen's 16 colours as the PNG's palette, four bits a pixel, so the pictures are small and
// their colours exact. (The terminal version is in terminal_picture.h.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/screen_state.h"
#include "platform/window/pixels/screen_pixels.h"

namespace velk {

// The PNG file's bytes; empty (with the reason in `error`) when libpng fails.
std::vector<std::uint8_t> EncodeScreenPng(const ScreenState& screen, std::string& error);

// kScreenWidth x kScreenHeight pixels, row after row, each an index into `palette` (1 to 256
// colours) as a palettised PNG; empty (with the reason in `error`) when libpng fails.
std::vector<std::uint8_t> EncodePalettisedPng(std::span<const std::uint8_t> pixels,
                                              std::span<const Rgb8> palette, std::string& error);

// Writes `bytes` to `path`, replacing it whole or not at all; false with the reason.
bool WritePngFile(std::span<const std::uint8_t> bytes, const std::string& path, std::string& error);

// EncodeScreenPng, then WritePngFile.
bool WriteScreenPng(const ScreenState& screen, const std::string& path, std::string& error);

}  // namespace velk
