/*
 * Turns the bytes of a PSF console font, already inflated, into 256 bitmaps of 8 x 16, or into an
 * error text that says why the font was refused. The leading bytes choose a version 1 or version 2
 * reader, which checks sizes before it copies glyphs and reads the Unicode table if the flags
 * announce one. Both readers end in the same order check, which compares a few telling bitmaps
 * and, given a table, the characters listed for the glyphs against code page 437. Nothing is kept
 * between calls, and each failure returns at once without a font.
 */
#include "platform/window/font/psf_font.h"

#include <algorithm>
#include <vector>

#include "core/cp437.h"

namespace velk {
namespace {

constexpr std::uint8_t kPsf1Magic[] = {0x36, 0x04};
constexpr std::uint8_t kPsf1Has512 = 0x01;
constexpr std::uint8_t kPsf1HasTable = 0x02;
constexpr std::uint8_t kPsf1HasSequences = 0x04;
constexpr std::size_t kPsf1HeaderSize = 4;
constexpr std::uint16_t kPsf1EndOfGlyph = 0xFFFF;
constexpr std::uint16_t kPsf1StartOfSequence = 0xFFFE;

constexpr std::uint8_t kPsf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t kPsf2HasTable = 0x01;
constexpr std::size_t kPsf2HeaderSize = 32;
constexpr std::uint8_t kPsf2EndOfGlyph = 0xFF;
constexpr std::uint8_t kPsf2StartOfSequence = 0xFE;

constexpr std::size_t kBytesPerGlyph = kGlyphHeight;  // one byte a row at 8 pixels wide

// The code page 437 glyphs whose bitmaps show the order: the blank, a letter, the full block.
constexpr int kBlank = 32;
constexpr int kLetterA = 65;
constexpr int kFullBlock = 219;

// The characters each of the first 256 glyphs stands for alone (sequences left out).
using GlyphCharacters = std::vector<std::vector<char32_t>>;

// The caller must have checked that four bytes exist from `at`. Each byte is widened before its
// shift, because a byte of 0x80 or more moved up 24 places would not fit a signed int. Bytes 00 01
// 00 00 give 256.
std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

PsfReading Fail(std::string error) {
  return PsfReading{std::nullopt, std::move(error)};
}

// Needs at least 256 * 16 = 4096 bytes in `data`, which both readers establish first. Glyph 65
// comes from offset 1040; glyphs past the first 256 are ignored.
void CopyGlyphs(std::span<const std::uint8_t> data, PsfFont& font) {
  for (int code = 0; code < kGlyphCount; ++code) {
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(code * kBytesPerGlyph), kBytesPerGlyph,
                font.glyphs[static_cast<std::size_t>(code)].begin());
  }
}

// Version 1's table: for each glyph, 16-bit little-endian characters up to 0xFFFF; after a
// 0xFFFE come sequences, which do not name the glyph alone.
bool ReadPsf1Table(std::span<const std::uint8_t> table, GlyphCharacters& characters) {
  std::size_t at = 0;
  // Reading ends after the 256 entries of `characters`, so in a 512-glyph font the entries of the
  // second half are neither stored nor checked.
  for (auto& glyph : characters) {
    bool in_sequences = false;
    for (;;) {
      // A table that ends before a glyph's end mark is a failure, even if the characters read so
      // far were whole.
      if (at + 2 > table.size()) return false;
      const auto value = static_cast<std::uint16_t>(table[at] | table[at + 1] << 8);
      at += 2;
      if (value == kPsf1EndOfGlyph) break;
      if (value == kPsf1StartOfSequence) {
        in_sequences = true;
      } else if (!in_sequences) {
        glyph.push_back(value);
      }
    }
  }
  return true;
}

// One UTF-8 character at `at`; nothing when the bytes there are not one.
std::optional<char32_t> DecodeUtf8(std::span<const std::uint8_t> bytes, std::size_t& at) {
  // The caller guarantees that `at` is inside `bytes`. `at` moves past the character on success
  // and stays put on failure.
  const std::uint8_t lead = bytes[at];
  int more = 0;
  char32_t value = 0;
  // The least value that needs this many bytes. It refuses overlong forms: C0 80 decodes to 0,
  // below 0x80.
  char32_t smallest = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    more = 1, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, value = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + 1 + static_cast<std::size_t>(more) > bytes.size()) return std::nullopt;
  for (int i = 1; i <= more; ++i) {
    const std::uint8_t next = bytes[at + static_cast<std::size_t>(i)];
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 96 88 goes from 0x2 to 0x96 to 0x2588, the full
    // block.
    value = value << 6 | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += 1 + static_cast<std::size_t>(more);
  return value;
}

// Version 2's table: for each glyph, UTF-8 characters up to 0xFF; after a 0xFE come sequences.
bool ReadPsf2Table(std::span<const std::uint8_t> table, GlyphCharacters& characters) {
  std::size_t at = 0;
  for (auto& glyph : characters) {
    bool in_sequences = false;
    for (;;) {
      if (at >= table.size()) return false;
      // Both marks are tested before decoding, since neither 0xFE nor 0xFF can begin a UTF-8
      // character and DecodeUtf8 would reject them.
      if (table[at] == kPsf2EndOfGlyph) {
        ++at;
        break;
      }
      if (table[at] == kPsf2StartOfSequence) {
        ++at;
        in_sequences = true;
        continue;
      }
      const std::optional<char32_t> character = DecodeUtf8(table, at);
      if (!character) return false;
      // Characters inside sequences are still decoded, to step over them and to catch malformed
      // bytes, but are not stored.
      if (!in_sequences) glyph.push_back(*character);
    }
  }
  return true;
}

// Two digits, enough for codes 0-255: 219 becomes 0xDB.
std::string Hex(int code) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kDigits[(code >> 4) & 0xF];
  text += kDigits[code & 0xF];
  return text;
}

// The checks that the glyphs are the PC's, in code page 437 order.
std::string CheckOrder(const PsfFont& font, const GlyphCharacters* characters) {
  const auto blank = [](const GlyphBitmap& glyph) {
    return std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row == 0; });
  };
  const GlyphBitmap& full = font.glyphs[kFullBlock];
  if (!std::all_of(full.begin(), full.end(), [](std::uint8_t row) { return row == 0xFF; })) {
    return "glyph 219 is not the full block: not code page 437 order";
  }
  if (!blank(font.glyphs[kBlank])) return "glyph 32 is not blank: not code page 437 order";
  if (blank(font.glyphs[kLetterA])) return "glyph 65 ('A') is blank: not code page 437 order";
  if (characters == nullptr) return {};
  // Code 0 is not compared. A glyph may list several characters, and one match with its code page
  // 437 character is enough.
  for (int code = 1; code < kGlyphCount; ++code) {
    const std::vector<char32_t>& listed = (*characters)[static_cast<std::size_t>(code)];
    if (std::find(listed.begin(), listed.end(), kCp437ToUnicode[static_cast<std::size_t>(code)]) ==
        listed.end()) {
      return "glyph " + Hex(code) + " is not code page 437's character by the Unicode table";
    }
  }
  return {};
}

// An empty text from CheckOrder means the font passed. `characters` is used during this call
// alone, so the readers can pass the address of a local.
PsfReading Finish(PsfFont font, const GlyphCharacters* characters) {
  std::string error = CheckOrder(font, characters);
  if (!error.empty()) return Fail(std::move(error));
  return PsfReading{std::move(font), {}};
}

PsfReading ReadPsf1(std::span<const std::uint8_t> file) {
  if (file.size() < kPsf1HeaderSize) return Fail("PSF1 header cut short");
  const std::uint8_t mode = file[2];
  const std::uint8_t height = file[3];
  if (height != kGlyphHeight) {
    return Fail("glyphs are 8 x " + std::to_string(height) + ", not 8 x 16");
  }
  const std::size_t count = (mode & kPsf1Has512) != 0 ? 512 : 256;
  // With 256 glyphs the data ends at 4 + 4096 = 4100, with 512 at 8196; a table starts there.
  const std::size_t data_end = kPsf1HeaderSize + count * kBytesPerGlyph;
  if (file.size() < data_end) return Fail("glyph data cut short");

  PsfFont font;
  font.version = 1;
  font.glyphs_in_file = static_cast<int>(count);
  CopyGlyphs(file.subspan(kPsf1HeaderSize), font);
  // Either flag means that a table follows, as single characters and sequences share it.
  if ((mode & (kPsf1HasTable | kPsf1HasSequences)) == 0) return Finish(std::move(font), nullptr);
  GlyphCharacters characters(kGlyphCount);
  if (!ReadPsf1Table(file.subspan(data_end), characters)) return Fail("Unicode table cut short");
  font.unicode_table = true;
  return Finish(std::move(font), &characters);
}

PsfReading ReadPsf2(std::span<const std::uint8_t> file) {
  // Must come before the Le32 calls, which read up to byte 31 without checking.
  if (file.size() < kPsf2HeaderSize) return Fail("PSF2 header cut short");
  const std::uint32_t version = Le32(file, 4);
  const std::uint64_t header_size = Le32(file, 8);
  const std::uint32_t flags = Le32(file, 12);
  const std::uint64_t count = Le32(file, 16);
  const std::uint64_t glyph_bytes = Le32(file, 20);
  const std::uint32_t height = Le32(file, 24);
  const std::uint32_t width = Le32(file, 28);
  if (version != 0) return Fail("PSF2 version " + std::to_string(version) + " is not known");
  // A larger header is accepted: the glyphs are taken from `header_size`, so extra header bytes
  // are skipped.
  if (header_size < kPsf2HeaderSize) return Fail("PSF2 header size too small");
  if (width != kGlyphWidth || height != kGlyphHeight) {
    return Fail("glyphs are " + std::to_string(width) + " x " + std::to_string(height) +
                ", not 8 x 16");
  }
  if (glyph_bytes != kBytesPerGlyph) return Fail("glyph size does not match 8 x 16");
  // Together with the 16-byte glyph size and the data check below, this secures the 4096 bytes
  // CopyGlyphs reads.
  if (count < kGlyphCount) return Fail("only " + std::to_string(count) + " glyphs, not 256");
  // Both factors are below 2^32, so the sums cannot overflow 64 bits.
  const std::uint64_t data_end = header_size + count * glyph_bytes;
  if (data_end > file.size()) return Fail("glyph data cut short");

  PsfFont font;
  font.version = 2;
  // Capped so that a 32-bit count fits an int; the number is informative and does not steer the
  // copying.
  font.glyphs_in_file = static_cast<int>(std::min<std::uint64_t>(count, 1u << 30));
  CopyGlyphs(file.subspan(static_cast<std::size_t>(header_size)), font);
  if ((flags & kPsf2HasTable) == 0) return Finish(std::move(font), nullptr);
  GlyphCharacters characters(kGlyphCount);
  if (!ReadPsf2Table(file.subspan(static_cast<std::size_t>(data_end)), characters)) {
    return Fail("Unicode table cut short or not UTF-8");
  }
  font.unicode_table = true;
  return Finish(std::move(font), &characters);
}

bool StartsWith(std::span<const std::uint8_t> file, std::span<const std::uint8_t> magic) {
  // The size test comes first so that a file shorter than the magic, even an empty one, is not
  // read past its end.
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

}  // namespace

PsfReading ReadPsfFont(std::span<const std::uint8_t> file) {
  if (StartsWith(file, kPsf2Magic)) return ReadPsf2(file);
  if (StartsWith(file, kPsf1Magic)) return ReadPsf1(file);
  return Fail("not a PSF font");
}

}  // namespace velk
