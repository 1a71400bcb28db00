#include "tools/screenshot/screen_png.h"

#include <png.h>

#include <cstdio>
#include <fstream>

#include "platform/window/pixels/screen_pixels.h"

namespace velk {

std::vector<std::uint8_t> EncodeScreenPng(const ScreenState& screen, std::string& error) {
  const AttributeImage pixels(screen);
  const RgbPalette palette = ScalePalette(screen.Palette);
  std::uint8_t colour_map[16 * 3];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colour_map[i * 3] = palette[i].red;
    colour_map[i * 3 + 1] = palette[i].green;
    colour_map[i * 3 + 2] = palette[i].blue;
  }

  // libpng's simplified interface: no setjmp in our frames, errors come back as a message.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 16;  // sixteen entries: written four bits a pixel

  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.Row(0), kScreenWidth, colour_map)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.Row(0), kScreenWidth,
                                 colour_map)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  bytes.resize(size);
  return bytes;
}

bool WriteScreenPng(const ScreenState& screen, const std::string& path, std::string& error) {
  const std::vector<std::uint8_t> bytes = EncodeScreenPng(screen, error);
  if (bytes.empty()) return false;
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

}  // namespace velk
