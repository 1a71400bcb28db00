// Reading PSF fonts: both versions, with and without a Unicode table, and every way a file can
// fail to be the PC's 8 x 16 code page 437 font, including every truncation of a good one.
#include "platform/window/font/psf_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/cp437.h"

namespace velk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A font that passes the order checks: the blank at 32, the full block at 219, and every other
// glyph a pattern of its own code.
GlyphBitmap GlyphOf(int code) {
  // The order checks look at glyphs 32, 65 and 219. The pattern leaves 65 non-blank by itself,
  // since row 0 is the code, 0x41; 32 and 219 need cases of their own.
  GlyphBitmap glyph{};
  for (int row = 0; row < kGlyphHeight; ++row) {
    // Multiplying the row by 17 repeats it in both halves of the byte (row 5 gives 0x55, row 15
    // gives 0xFF), so nothing overflows. Two pattern glyphs differ in all 16 rows, so a glyph read
    // from the wrong place shows up as a mismatch.
    glyph[static_cast<std::size_t>(row)] = code == 32 ? 0
                                           : code == 219
                                               ? 0xFF
                                               : static_cast<std::uint8_t>(code ^ (row * 17));
  }
  return glyph;
}

void AppendGlyphs(Bytes& bytes, int count) {
  for (int code = 0; code < count; ++code) {
    // In a 512-glyph font the second half repeats the first: glyph 321 is drawn as glyph 65.
    const GlyphBitmap glyph = GlyphOf(code % 256);
    bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  }
}

void AppendLe32(Bytes& bytes, std::uint32_t value) {
  // Least significant byte first, as PSF2 stores its fields: 32 becomes 20 00 00 00.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Encodes up to U+FFFF in one to three bytes; there is no four-byte form here.
void AppendUtf8(Bytes& bytes, char32_t c) {
  if (c < 0x80) {
    bytes.push_back(static_cast<std::uint8_t>(c));
  } else if (c < 0x800) {
    // The shift binds tighter than the OR. U+03B2 gives 0xC0 | 0x0E and 0x80 | 0x32, the bytes CE
    // B2.
    bytes.push_back(static_cast<std::uint8_t>(0xC0 | c >> 6));
    bytes.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    // U+2588 becomes E2 96 88.
    bytes.push_back(static_cast<std::uint8_t>(0xE0 | c >> 12));
    bytes.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}

// The character a table lists for `code`; tests change one to break the order.
using TableCharacter = std::function<char32_t(int code)>;
char32_t Cp437(int code) {
  return kCp437ToUnicode[static_cast<std::size_t>(code)];
}

// `height` goes into the header alone; the glyphs keep 16 rows. The 8 x 14 case therefore has to
// be refused by what the header says. Bit 0 of the mode byte is set for a count of 512 exactly,
// and bit 1 announces the table.
Bytes Psf1(int count = 256, int height = 16, bool table = false, TableCharacter of = Cp437) {
  Bytes bytes = {0x36, 0x04, static_cast<std::uint8_t>((count == 512 ? 1 : 0) | (table ? 2 : 0)),
                 static_cast<std::uint8_t>(height)};
  AppendGlyphs(bytes, count);
  if (table) {
    for (int code = 0; code < count; ++code) {
      // Characters are 16-bit, low byte first, and the second 256 glyphs list the same characters
      // as the first.
      const char32_t c = of(code % 256);
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
      if (code == 'A') {  // a sequence after the glyph's own characters: A with a ring
        for (std::uint16_t v : {0xFFFE, 0x0041, 0x030A}) {
          bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
          bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
      }
      // 0xFFFF closes the glyph's list, also after a sequence.
      bytes.push_back(0xFF);
      bytes.push_back(0xFF);
    }
  }
  return bytes;
}

// The defaults describe a good font with a table, so a test names just the field it wants wrong.
// The fields stand in the order in which the file stores them.
struct Psf2Header {
  std::uint32_t version = 0, header_size = 32, flags = 1, count = 256, glyph_bytes = 16,
                height = 16, width = 8;
};

// The glyph data stays 256 glyphs of 16 bytes whatever `count` and `glyph_bytes` claim, so those
// cases are headers that disagree with their data.
Bytes Psf2(Psf2Header header = {}, TableCharacter of = Cp437) {
  Bytes bytes = {0x72, 0xB5, 0x4A, 0x86};
  for (std::uint32_t value : {header.version, header.header_size, header.flags, header.count,
                              header.glyph_bytes, header.height, header.width}) {
    AppendLe32(bytes, value);
  }
  // The signature and seven fields already take 32 bytes. A header size of 40 adds 8 zero bytes, 8
  // cuts nothing off, and 0xFFFFFFFF stops at 64 instead of asking for 4 GB.
  bytes.resize(
      std::max<std::size_t>(bytes.size(), std::min<std::uint32_t>(header.header_size, 64)));
  AppendGlyphs(bytes, 256);
  if (header.flags & 1) {
    for (int code = 0; code < 256; ++code) {
      AppendUtf8(bytes, of(code));
      if (code == 0xE1) AppendUtf8(bytes, 0x03B2);  // beta shares the glyph of sharp s
      // 0xFF never occurs in UTF-8, so it can end a glyph's list.
      bytes.push_back(0xFF);
    }
  }
  return bytes;
}

// The first `size` bytes of `bytes`.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(PsfFont, ReadsBothVersionsWithTheGlyphsInOrder) {
  struct Case {
    const char* name;
    Bytes file;
    int version;
    int glyphs_in_file;
    bool unicode_table;
  };
  const Case cases[] = {
      {"PSF1, 256 glyphs, no table", Psf1(), 1, 256, false},
      {"PSF1, 512 glyphs, table", Psf1(512, 16, true), 1, 512, true},
      {"PSF2, table", Psf2(), 2, 256, true},
      {"PSF2, no table, longer header", Psf2({.header_size = 40, .flags = 0}), 2, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PsfReading reading = ReadPsfFont(c.file);
    // Has to be an ASSERT: the lines below dereference the font.
    ASSERT_TRUE(reading.font) << reading.error;
    EXPECT_EQ(reading.font->version, c.version);
    EXPECT_EQ(reading.font->glyphs_in_file, c.glyphs_in_file);
    EXPECT_EQ(reading.font->unicode_table, c.unicode_table);
    // Both ends of the range, and two of the glyphs that the order check looks at.
    for (int code : {0, 1, 65, 219, 255}) EXPECT_EQ(reading.font->glyphs[code], GlyphOf(code));
  }
}

TEST(PsfFont, RefusesWhatIsNotThePcFont) {
  // Changes the table and leaves the bitmaps in order, so the table check is what must catch it.
  const auto letter_b_for_a = [](int code) { return code == 'A' ? U'B' : Cp437(code); };
  Bytes no_block = Psf1();
  // Row 7 of glyph 219 loses its rightmost pixel: one missing dot is enough to refuse the font.
  no_block[4 + 219 * 16 + 7] = 0xFE;
  Bytes marked_blank = Psf1();
  marked_blank[4 + 32 * 16] = 0x10;
  Bytes blank_a = Psf1();
  std::memset(&blank_a[4 + 65 * 16], 0, 16);
  Bytes bad_utf8 = Psf2();
  // The table starts right after the 32-byte header and 4096 bytes of glyphs, so this overwrites
  // the first byte of glyph 0's entry.
  bad_utf8[32 + 256 * 16] = 0xC3;  // a lead byte followed by the end mark
  const Bytes table = Psf1(256, 16, true);
  // Glyph 255's entry is four bytes, a character and the end mark; this leaves half of the
  // character.
  const Bytes table_cut = Cut(table, table.size() - 3);

  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  // The two 0xFFFFFFFF cases also guard the reader's arithmetic. Summed in 32 bits, header size
  // plus 4096 would wrap to 4095, and 32 plus count times 16 would wrap to 16, both inside the
  // file. The 9 x 16 case keeps 16 bytes a glyph and expects the message about dimensions, so that
  // check must come before the one on glyph size.
  const Case cases[] = {
      {"empty", {}, "not a PSF font"},
      {"another format", {'G', 'I', 'F', '8', '9', 'a'}, "not a PSF font"},
      {"PSF1 header cut", {0x36, 0x04, 0x00}, "PSF1 header cut short"},
      {"PSF1 8 x 14", Psf1(256, 14), "glyphs are 8 x 14, not 8 x 16"},
      {"PSF1 glyphs cut", Cut(Psf1(), 4 + 256 * 16 - 1), "glyph data cut short"},
      {"PSF1 table cut", table_cut, "Unicode table cut short"},
      {"PSF2 header cut", Cut(Psf2(), 31), "PSF2 header cut short"},
      {"PSF2 version 1", Psf2({.version = 1}), "PSF2 version 1 is not known"},
      {"PSF2 header size 8", Psf2({.header_size = 8}), "PSF2 header size too small"},
      {"PSF2 9 x 16", Psf2({.width = 9}), "glyphs are 9 x 16, not 8 x 16"},
      {"PSF2 glyph size", Psf2({.glyph_bytes = 32}), "glyph size does not match 8 x 16"},
      {"PSF2 128 glyphs", Psf2({.count = 128}), "only 128 glyphs, not 256"},
      {"PSF2 header past the end", Psf2({.header_size = 0xFFFFFFFF}), "glyph data cut short"},
      {"PSF2 count past the end", Psf2({.count = 0xFFFFFFFF}), "glyph data cut short"},
      {"PSF2 table not UTF-8", bad_utf8, "Unicode table cut short or not UTF-8"},
      {"no full block", no_block, "glyph 219 is not the full block: not code page 437 order"},
      {"32 not blank", marked_blank, "glyph 32 is not blank: not code page 437 order"},
      {"65 blank", blank_a, "glyph 65 ('A') is blank: not code page 437 order"},
      {"table in another order", Psf2({}, letter_b_for_a),
       "glyph 0x41 is not code page 437's character by the Unicode table"},
      {"PSF1 table in another order", Psf1(256, 16, true, letter_b_for_a),
       "glyph 0x41 is not code page 437's character by the Unicode table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PsfReading reading = ReadPsfFont(c.file);
    EXPECT_FALSE(reading.font);
    EXPECT_EQ(reading.error, c.error);
  }
}

// Every prefix of a good file is refused without reading past its end (the sanitizer build
// would catch a read outside the copy).
TEST(PsfFont, EveryTruncationIsRefused) {
  // Both files end in a table, so even the loss of the last byte leaves glyph 255's list without
  // its end mark.
  for (const Bytes& whole : {Psf1(256, 16, true), Psf2()}) {
    for (std::size_t size = 0; size < whole.size(); ++size) {
      EXPECT_FALSE(ReadPsfFont(Cut(whole, size)).font) << "size " << size;
    }
    // The uncut file must still read, or the refusals above would prove nothing.
    EXPECT_TRUE(ReadPsfFont(whole).font);
  }
}

}  // namespace
}  // namespace velk
