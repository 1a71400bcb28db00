#include "tools/screenshot/terminal_picture.h"

#include <algorithm>
#include <string>

#include "core/cp437.h"
#include "platform/terminal/terminal_renderer.h"
#include "platform/window/font/pc_font.h"
#include "tests/harness/virtual_terminal.h"
#include "tools/screenshot/screen_png.h"

namespace velk {

ReceivedScreen ReceiveInTerminal(const ScreenState& screen) {
  Frame frame;
  ResolveFrame(screen, frame);
  // What velk writes to a terminal of exactly the grid's size: the way in, then the first
  // Render, which paints every cell.
  std::string bytes(TerminalRenderer::kEnter);
  TerminalRenderer renderer;
  renderer.SetTerminalSize(ScreenState::kRows, ScreenState::kColumns);
  renderer.Render(frame, bytes);

  harness::VirtualTerminal terminal(ScreenState::kRows, ScreenState::kColumns);
  terminal.Feed(bytes);
  ReceivedScreen received;
  for (int row = 1; row <= ScreenState::kRows; ++row) {
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      const harness::TerminalCell cell = terminal.Cell(row, column);
      ReceivedCell& out = received[(row - 1) * ScreenState::kColumns + (column - 1)];
      if (cell.characters.empty()) {
        out.code = ' ';
      } else if (cell.characters.size() == 1) {
        out.code = Cp437FromUnicode(cell.characters[0]);
      }
      out.foreground = Rgb8{cell.foreground.red, cell.foreground.green, cell.foreground.blue};
      out.background = Rgb8{cell.background.red, cell.background.green, cell.background.blue};
    }
  }
  return received;
}

std::vector<std::uint8_t> EncodeTerminalPng(const ScreenState& screen, std::string& error) {
  const ReceivedScreen received = ReceiveInTerminal(screen);
  // The colours the terminal used, in the order met, as the PNG's palette: the few of the
  // screen's palette, so the file is as small and its colours as exact as the window's.
  std::vector<Rgb8> palette;
  const auto index_of = [&palette](const Rgb8& colour) {
    const auto found = std::find(palette.begin(), palette.end(), colour);
    if (found != palette.end()) return static_cast<std::uint8_t>(found - palette.begin());
    palette.push_back(colour);
    return static_cast<std::uint8_t>(palette.size() - 1);
  };

  std::vector<std::uint8_t> pixels(std::size_t{kScreenWidth} * kScreenHeight);
  for (int row = 0; row < ScreenState::kRows; ++row) {
    for (int column = 0; column < ScreenState::kColumns; ++column) {
      const ReceivedCell& cell = received[row * ScreenState::kColumns + column];
      if (!cell.code) {
        error = "the terminal's cell at row " + std::to_string(row + 1) + ", column " +
                std::to_string(column + 1) + " holds no character of code page 437";
        return {};
      }
      // A palettised PNG holds 256 colours at most; a screen of 16 attributes never comes near.
      const std::uint8_t background = index_of(cell.background);
      const std::uint8_t foreground = index_of(cell.foreground);
      if (palette.size() > 256) {
        error = "the terminal's cells have more than 256 colours";
        return {};
      }
      const GlyphBitmap& glyph = kPcFont[*cell.code];
      for (int y = 0; y < kCellHeight; ++y) {
        std::uint8_t* line = &pixels[static_cast<std::size_t>(
            (row * kCellHeight + y) * kScreenWidth + column * kCellWidth)];
        for (int x = 0; x < kCellWidth; ++x) {
          line[x] = GlyphPixel(glyph, x, y) ? foreground : background;
        }
      }
    }
  }
  return EncodePalettisedPng(pixels, palette, error);
}

}  // namespace velk
