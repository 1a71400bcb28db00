// The PNG picture: 640 x 480, four-bit palettised, and every pixel the colour of the attribute
// that the window gives it.
#include "tools/screenshot/screen_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include "platform/window/pixels/screen_pixels.h"

namespace velk {
namespace {

TEST(ScreenPng, EveryPixelIsThePaletteColourOfItsAttribute) {
  ScreenState screen;
  screen.Palette[0] = Colour{63, 63, 56};
  screen.Palette[15] = Colour{32, 32, 0};
  screen.Palette[9] = Colour{1, 2, 3};
  for (int code = 0; code < 256; ++code) {
    screen.At(2 + code / 80, 1 + code % 80) = Cell{static_cast<std::uint8_t>(code), 15};
  }
  screen.At(1, 1) = Cell{219, 1};
  screen.At(30, 80) = Cell{'A', 9};

  std::string error;
  const std::vector<std::uint8_t> file = EncodeScreenPng(screen, error);
  ASSERT_FALSE(file.empty()) << error;
  EXPECT_EQ(file[24], 4) << "bit depth";
  EXPECT_EQ(file[25], 3) << "colour type: palette";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;

  const AttributeImage attributes(screen);
  const RgbPalette palette = ScalePalette(screen.Palette);
  int mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const Rgb8 expected = palette[attributes.At(x, y)];
      const std::uint8_t* pixel = &rgb[static_cast<std::size_t>((y * 640 + x) * 3)];
      if (Rgb8{pixel[0], pixel[1], pixel[2]} != expected) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The colours themselves: the full block in blue, the pale background beside it.
  EXPECT_EQ((Rgb8{rgb[0], rgb[1], rgb[2]}), (Rgb8{0, 0, 170}));
  EXPECT_EQ((Rgb8{rgb[8 * 3], rgb[8 * 3 + 1], rgb[8 * 3 + 2]}), (Rgb8{255, 255, 227}));
}

TEST(ScreenPng, WritingToAnImpossiblePathFailsWithTheReason) {
  std::string error;
  EXPECT_FALSE(WriteScreenPng(ScreenState{}, "/nonexistent-directory/velk.png", error));
  EXPECT_NE(error.find("/nonexistent-directory/velk.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace velk
