// The table built into the binary is the console font, glyph for glyph: the generator wrote
// every row of every glyph, in order.
#include "platform/window/font/pc_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "platform/window/font/psf_font.h"

namespace velk {
namespace {

std::vector<std::uint8_t> Inflate(const char* path) {
  std::vector<std::uint8_t> bytes;
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return bytes;
  std::uint8_t buffer[4096];
  for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  gzclose(file);
  return bytes;
}

TEST(PcFont, IsTheConsoleFontGlyphForGlyph) {
  const PsfReading reading = ReadPsfFont(Inflate(VELK_PC_FONT));
  ASSERT_TRUE(reading.font) << reading.error;
  for (int code = 0; code < kGlyphCount; ++code) {
    EXPECT_EQ(kPcFont[code], reading.font->glyphs[code]) << "glyph " << code;
  }
}

}  // namespace
}  // namespace velk
