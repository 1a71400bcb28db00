#include "console/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/console_test_support.h"

namespace velk {
namespace {

using console_test::RecordingDisplay;
using console_test::RecordingOutput;
using console_test::RowTrimmed;

TEST(Banner, TheCreditLineNamesTheProgramAndItsVersion) {
  EXPECT_EQ(kCreditLine, "velk 0.1.0, a status monitor for SCPI GPS receivers");
}

class StartUpScreen : public ::testing::Test {
 protected:
  RecordingDisplay display;
  RecordingOutput output{true};
  Console console{display, output};
};

TEST_F(StartUpScreen, TheBannerFillsRows1To10InAttribute1OnThePaleBackground) {
  console.SetUpScreen();
  const ScreenState& screen = console.Screen();
  EXPECT_EQ(display.events, (std::vector<std::string>{"ClearStartScreen", "EnterMode"}));
  for (int row = 1; row <= 10; ++row) {
    SCOPED_TRACE(row);
    const std::string_view line = kBannerLines[static_cast<std::size_t>(row - 1)];
    EXPECT_EQ(RowTrimmed(screen, row), line);
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      const bool drawn = static_cast<std::size_t>(column) <= line.size();
      EXPECT_EQ(screen.At(row, column).attribute, drawn ? 1 : 0);
    }
  }
  EXPECT_EQ(RowTrimmed(screen, 2), "Simple QEM VELK Status monitor for older computers");
  EXPECT_EQ(RowTrimmed(screen, 9), "Press ESC to quit...");
  for (int row = 11; row <= ScreenState::kRows; ++row) EXPECT_EQ(RowTrimmed(screen, row), "");
  EXPECT_EQ(screen.CursorRow, 11);
  EXPECT_EQ(screen.CursorColumn, 1);
  EXPECT_EQ(screen.Foreground, 15);

  PaletteTable palette = DefaultPalette;
  palette[0] = Colour{63, 63, 56};
  palette[15] = Colour{32, 32, 0};
  EXPECT_EQ(screen.Palette, palette);
}

TEST_F(StartUpScreen, TheSettingsLineIsRow12AndTheCursorEndsOnRow14) {
  console.SetUpScreen();
  console.ShowSettings("Z3815A", "9600", "1");
  const ScreenState& screen = console.Screen();
  EXPECT_EQ(RowTrimmed(screen, 11), "");
  EXPECT_EQ(RowTrimmed(screen, 12), "  Set for Z3815A at 9600 on COM1");
  EXPECT_EQ(screen.At(12, 3).attribute, 15);
  EXPECT_EQ(RowTrimmed(screen, 13), "");
  EXPECT_EQ(screen.CursorRow, 14);
  EXPECT_EQ(screen.CursorColumn, 1);
}

TEST_F(StartUpScreen, EachPieceOfTheSettingsLineThatDoesNotFitStartsANewRow) {
  console.SetUpScreen();
  const std::string model(75, 'M');
  console.ShowSettings(model, "9600", "2");
  const ScreenState& screen = console.Screen();
  EXPECT_EQ(RowTrimmed(screen, 12), "  Set for");
  EXPECT_EQ(RowTrimmed(screen, 13), model + " at");  // " at " just fits after it
  EXPECT_EQ(RowTrimmed(screen, 14), "9600 on COM2");
  EXPECT_EQ(screen.CursorRow, 16);
  EXPECT_EQ(screen.CursorColumn, 1);
}

TEST(StartUpScreenRedirected, TheBannerAndSettingsLineAreWrittenAsPlainLines) {
  RecordingDisplay display;
  RecordingOutput file{false};
  Console console{display, file};
  console.SetUpScreen();
  console.ShowSettings("Z3815A", "9600", "1");
  EXPECT_EQ(file.written,
            "\r\n"
            "Simple QEM VELK Status monitor for older computers\r\n"
            "\r\n"
            "velk 0.1.0, a status monitor for SCPI GPS receivers\r\n"
            "\r\n"
            "Edit VELK.SET for COM Port and Update Rate\r\n"
            "before starting program for the first time.\r\n"
            "\r\n"
            "Press ESC to quit...\r\n"
            "\r\n"
            "\r\n"
            "  Set for Z3815A at 9600 on COM1\r\n"
            "\r\n");
  // The colours still act on the model.
  EXPECT_EQ(console.Screen().Palette[0], (Colour{63, 63, 56}));
  EXPECT_EQ(console.Screen().Foreground, 15);
}

TEST(StartUpScreenRedirected, ALongSettingPieceMovesToANewLineByTheColumnCount) {
  RecordingDisplay display;
  RecordingOutput file{false};
  Console console{display, file};
  console.ShowSettings(std::string(75, 'M'), "9600", "2");
  EXPECT_EQ(file.written,
            "\r\n  Set for \r\n" + std::string(75, 'M') + " at \r\n9600 on COM2\r\n\r\n");
}

}  // namespace
}  // namespace velk
