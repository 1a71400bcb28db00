// The terminal version of the screen, for velk.png: what a terminal shows of it, not what the
// window draws. The bytes that velk's TerminalRenderer sends for the screen (after the way in
// that velk writes on starting) go into libvterm, an xterm-like terminal in memory, and the
// picture is drawn from libvterm's cells: each cell's character back to its code page 437 code,
// drawn in the PC's 8 x 16 font in the foreground and background colours that the terminal
// gave the cell. A renderer that sent a wrong character, colour or position shows in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/screen_state.h"
#include "platform/window/pixels/screen_pixels.h"

namespace velk {

// One cell as the terminal holds it. `code` is the code page 437 code of its character: 32 for
// a cell that holds nothing, nothing for a character that code page 437 does not have (or more
// than one character in the cell).
struct ReceivedCell {
  std::optional<std::uint8_t> code;
  Rgb8 foreground;
  Rgb8 background;
};

// Row after row, ScreenState::kRows x ScreenState::kColumns.
using ReceivedScreen = std::array<ReceivedCell, ScreenState::kRows * ScreenState::kColumns>;

// The screen as an 80 x 30 terminal shows it after velk has drawn it there.
ReceivedScreen ReceiveInTerminal(const ScreenState& screen);

// ReceiveInTerminal's cells as a PNG file's bytes; empty, with the reason in `error`, when a
// cell holds what code page 437 cannot show or libpng fails.
std::vector<std::uint8_t> EncodeTerminalPng(const ScreenState& screen, std::string& error);

}  // namespace velk
