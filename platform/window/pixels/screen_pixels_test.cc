// The screen as attribute pixels: glyphs in the cell's attribute on attribute 0, only changed
// cells drawn again, and the palette scaled to 8 bits.
#include "platform/window/pixels/screen_pixels.h"

#include <gtest/gtest.h>

#include "platform/window/font/pc_font.h"

namespace velk {
namespace {

// Every pixel of the cell at row, column against the glyph of `code` drawn in `attribute`.
void ExpectCell(const AttributeImage& image, int row, int column, int code, int attribute) {
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const int expected = GlyphPixel(kPcFont[code], x, y) ? attribute : 0;
      ASSERT_EQ(image.At((column - 1) * 8 + x, (row - 1) * 16 + y), expected)
          << "cell " << row << "," << column << " pixel " << x << "," << y;
    }
  }
}

TEST(ScreenPixels, GlyphPixelsTakeTheAttributeAndTheRestIsZero) {
  ScreenState screen;
  screen.At(1, 1) = Cell{1, 15};     // the smiley, top-left
  screen.At(30, 80) = Cell{219, 9};  // the full block, bottom-right
  screen.At(12, 40) = Cell{'A', 1};
  screen.At(12, 41) = Cell{219, 0};  // attribute 0: nothing shows, whatever the glyph
  const AttributeImage image(screen);
  ExpectCell(image, 1, 1, 1, 15);
  ExpectCell(image, 30, 80, 219, 9);
  ExpectCell(image, 12, 40, 'A', 1);
  ExpectCell(image, 12, 41, 219, 0);
  ExpectCell(image, 1, 2, ' ', 0);
  EXPECT_EQ(image.At(639, 479), 9);
  EXPECT_EQ(image.At(639, 463), 0);  // the row above the bottom-right cell
}

TEST(CellPainter, DrawsOnlyTheCellsThatChanged) {
  AttributeImage image;
  CellPainter painter;
  ScreenState screen;
  EXPECT_EQ(painter.Paint(screen, image.Canvas()), kWholeScreen);
  EXPECT_TRUE(painter.Paint(screen, image.Canvas()).Empty());

  // A pixel that no cell change covers stays as it is: those cells are not drawn again.
  image.Canvas().pixels[200 * kScreenWidth + 300] = 7;
  screen.At(3, 5) = Cell{'x', 15};
  screen.At(10, 70) = Cell{'y', 15};
  EXPECT_EQ(painter.Paint(screen, image.Canvas()), (PixelRect{4 * 8, 2 * 16, 66 * 8, 8 * 16}));
  EXPECT_EQ(image.At(300, 200), 7);
  ExpectCell(image, 3, 5, 'x', 15);
  ExpectCell(image, 10, 70, 'y', 15);

  // Only the attribute changes: the cell is drawn again.
  screen.At(3, 5).attribute = 4;
  EXPECT_EQ(painter.Paint(screen, image.Canvas()), (PixelRect{4 * 8, 2 * 16, 8, 16}));
  ExpectCell(image, 3, 5, 'x', 4);

  painter.Forget();
  EXPECT_EQ(painter.Paint(screen, image.Canvas()), kWholeScreen);
  EXPECT_EQ(image.At(300, 200), 0);
}

TEST(ScalePalette, SixBitIntensitiesBecomeEightBitRounded) {
  PaletteTable palette = DefaultPalette;
  palette[0] = Colour{63, 63, 56};
  palette[15] = Colour{32, 32, 0};
  const RgbPalette scaled = ScalePalette(palette);
  EXPECT_EQ(scaled[0], (Rgb8{255, 255, 227}));
  EXPECT_EQ(scaled[1], (Rgb8{0, 0, 170}));
  EXPECT_EQ(scaled[6], (Rgb8{170, 85, 0}));
  EXPECT_EQ(scaled[8], (Rgb8{85, 85, 85}));
  EXPECT_EQ(scaled[15], (Rgb8{130, 130, 0}));
}

}  // namespace
}  // namespace velk
