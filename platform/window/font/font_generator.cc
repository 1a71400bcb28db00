// velk-font-generator FONT HEADER: turns the console font FONT (a PSF file, gzip-compressed or
// not) into HEADER, a C++ header that holds its first 256 glyphs as a constexpr table. Run at
// build time; a font that is not the PC's 8 x 16 code page 437 font fails the build with the
// reason.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/font/psf_font.h"

namespace {

// Far more than any 8 x 16 console font: a file that inflates beyond it is not one.
constexpr std::size_t kMostFontBytes = 1 << 20;

// The whole file, inflated when it is gzip data (zlib passes other data through unchanged).
std::optional<std::vector<std::uint8_t>> ReadFontFile(const char* path, std::string& error) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) {
    error = "cannot open";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[16384];
  for (;;) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      error = gzerror(file, &code);
      gzclose(file);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMostFontBytes) {
      gzclose(file);
      error = "larger than any console font";
      return std::nullopt;
    }
  }
  gzclose(file);
  return bytes;
}

std::string HeaderText(const velk::PsfFont& font, const std::string& source) {
  std::string text;
  text += "// Generated at build time by velk-font-generator from\n// " + source + " (PSF" +
          std::to_string(font.version) + ", " + std::to_string(font.glyphs_in_file) + " glyphs" +
          (font.unicode_table ? ", order checked against its Unicode table" : "") +
          "). Do not edit.\n";
  text += "#pragma once\n\n#include \"platform/window/font/glyph.h\"\n\nnamespace velk {\n\n";
  text += "inline constexpr FontGlyphs kGeneratedPcFont = {{\n";
  char line[160];
  for (int code = 0; code < velk::kGlyphCount; ++code) {
    const velk::GlyphBitmap& glyph = font.glyphs[static_cast<std::size_t>(code)];
    std::string rows;
    for (int row = 0; row < velk::kGlyphHeight; ++row) {
      std::snprintf(line, sizeof line, "%s0x%02X", row == 0 ? "" : ", ",
                    glyph[static_cast<std::size_t>(row)]);
      rows += line;
    }
    std::snprintf(line, sizeof line, "    {{%s}},  // 0x%02X\n", rows.c_str(), code);
    text += line;
  }
  text += "}};\n\n}  // namespace velk\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velk-font-generator FONT.psf[.gz] HEADER.h\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string target = argv[2];
  std::string error;
  const std::optional<std::vector<std::uint8_t>> bytes = ReadFontFile(argv[1], error);
  if (!bytes) {
    std::fprintf(stderr, "velk-font-generator: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const velk::PsfReading reading = velk::ReadPsfFont(*bytes);
  if (!reading.font) {
    std::fprintf(stderr, "velk-font-generator: %s: %s\n", argv[1], reading.error.c_str());
    return 1;
  }
  // Written beside the target and renamed over it, so a failed run never leaves half a header.
  const std::string partial = target + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << HeaderText(*reading.font, source);
    if (!out.flush()) {
      std::fprintf(stderr, "velk-font-generator: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "velk-font-generator: cannot write %s\n", target.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
