#include "tools/screenshot/screen_png.h"

#include <png.h>

#include <cstdio>
#include <fstream>

namespace velk {

std::vector<std::uint8_t> EncodePalettisedPng(std::span<const std::uint8_t> pixels,
                                              std::span<const Rgb8> palette, std::string& error) {
  if (pixels.size() != std::size_t{kScreenWidth} * kScreenHeight || palette.empty() ||
      palette.size() > 256) {
    error = "no 640 x 480 picture in 1 to 256 colours";
    return {};
  }
  std::vector<std::uint8_t> colour_map;
  for (const Rgb8& colour : palette) {
    colour_map.insert(colour_map.end(), {colour.red, colour.green, colour.blue});
  }

  // libpng's simplified interface: no setjmp in our frames, errors come back as a message.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  // libpng takes the fewest bits a pixel that the entries need: four for sixteen colours.
  image.colormap_entries = static_cast<png_uint_32>(palette.size());

  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), kScreenWidth,
                                       colour_map.data())) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), kScreenWidth,
                                 colour_map.data())) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> EncodeScreenPng(const ScreenState& screen, std::string& error) {
  const AttributeImage pixels(screen);
  const RgbPalette palette = ScalePalette(screen.Palette);
  return EncodePalettisedPng({pixels.Row(0), std::size_t{kScreenWidth} * kScreenHeight}, palette,
                             error);
}

bool WritePngFile(std::span<const std::uint8_t> bytes, const std::string& path,
                  std::string& error) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      error = "cannot write " + partial;
      std::remove(partial.c_str());
      return false;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path;
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

bool WriteScreenPng(const ScreenState& screen, const std::string& path, std::string& error) {
  const std::vector<std::uint8_t> bytes = EncodeScreenPng(screen, error);
  return !bytes.empty() && WritePngFile(bytes, path, error);
}

}  // namespace velk
