// The terminal picture and the window picture of the same moment agree: a terminal receives
// every character of the first page where the window draws it, and, drawn in the same font,
// the two pictures are the same pixels.
#include "tools/screenshot/terminal_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/screenshot/screen_png.h"
#include "tools/screenshot/screenshots.h"

namespace velk {
namespace {

// A cell's code as the window shows it: a cell in attribute 0 shows nothing, and code 0 is a
// blank as the terminal shows it.
std::uint8_t ShownCode(const Cell& cell) {
  if ((cell.attribute & 0x0F) == 0 || cell.character == 0) return ' ';
  return cell.character;
}

std::vector<std::uint8_t> DecodeRgb(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST(TerminalPicture, TheTerminalReceivesEveryCharacterOfTheFirstPage) {
  const std::optional<ScreenState> screen = FirstPageScreen();
  ASSERT_TRUE(screen);
  const ReceivedScreen received = ReceiveInTerminal(*screen);
  std::string terminal_text;
  std::string window_text;
  for (int row = 1; row <= ScreenState::kRows; ++row) {
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      const ReceivedCell& cell = received[(row - 1) * ScreenState::kColumns + (column - 1)];
      terminal_text.push_back(static_cast<char>(cell.code.value_or('?')));
      window_text.push_back(static_cast<char>(ShownCode(screen->At(row, column))));
    }
    terminal_text.push_back('\n');
    window_text.push_back('\n');
  }
  EXPECT_EQ(terminal_text, window_text);
  EXPECT_NE(window_text.find("scpi >"), std::string::npos);
}

TEST(TerminalPicture, IsTheSamePixelsAsTheWindowPicture) {
  for (const std::optional<ScreenState>& screen : {StartScreen(), FirstPageScreen()}) {
    ASSERT_TRUE(screen);
    std::string error;
    const std::vector<std::uint8_t> terminal = EncodeTerminalPng(*screen, error);
    ASSERT_FALSE(terminal.empty()) << error;
    const std::vector<std::uint8_t> window = EncodeScreenPng(*screen, error);
    ASSERT_FALSE(window.empty()) << error;
    const std::vector<std::uint8_t> terminal_rgb = DecodeRgb(terminal);
    ASSERT_EQ(terminal_rgb.size(), 640u * 480u * 3u);
    EXPECT_TRUE(terminal_rgb == DecodeRgb(window));
  }
}

TEST(TerminalPicture, EveryCodeComesBackFromTheTerminalAsItself) {
  // Code 0 goes out as a blank, so it comes back as 32.
  ScreenState screen;
  for (int code = 0; code < 256; ++code) {
    screen.At(1 + code / 80, 1 + code % 80) = Cell{static_cast<std::uint8_t>(code), 15};
  }
  const ReceivedScreen received = ReceiveInTerminal(screen);
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(received[static_cast<std::size_t>(code)].code, code) << "code " << code;
  }
  EXPECT_EQ(received[0].code, ' ');
}

}  // namespace
}  // namespace velk
