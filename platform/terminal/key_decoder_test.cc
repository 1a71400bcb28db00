/*
 * Checks the key decoder by feeding it terminal bytes and comparing what comes out at two levels:
 * the key text that ReadKey gives a program, and the raw pairs of character and scan code before
 * ReadKey sees them. Bytes go through the decoder, whose callback pushes strokes into a type-ahead
 * buffer, and the helpers then drain that buffer. Since a lone ESC and a cut-off sequence settle
 * only after a quiet spell, the table tests call Timeout once the bytes are in and before they
 * read. Time is just the number passed to Timeout, so nothing here waits. The last test drops the
 * keyboard and drives a bare decoder with random bytes.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/read_key.h"
#include "core/cp437.h"
#include "core/key_buffer.h"

namespace velk {
namespace {

// The terminal side of the keyboard as the program sees it: a decoder filling a type-ahead
// buffer that ReadKey reads.
class TerminalKeyboard : public Keyboard {
 public:
  // The callback holds `this` and uses buffer_, which is declared later and so is built after the
  // decoder. That order is harmless because the decoder's constructor only stores the callback;
  // strokes come from Feed and Timeout alone. A copy of this object would still push into the
  // first one's buffer, so build it where it is used.
  KeyDecoder decoder{[this](KeyStroke stroke) { buffer_.Push(stroke); }};

  // A string literal passed here ends at its first NUL, so a case that types NUL has to come as a
  // std::string with an explicit length, as std::string(1, '\0') does.
  void Feed(std::string_view bytes) {
    for (char byte : bytes) decoder.Feed(static_cast<std::uint8_t>(byte));
  }
  // Every key text that the waiting keystrokes give, one after another.
  Text ReadAll() {
    // The loop asks the buffer, not the returned text, whether to go on: a read that gives an
    // empty text must not hide the keys queued behind it.
    Text all;
    while (!buffer_.Empty()) all += ReadKey(*this);
    return all;
  }
  // Goes round ReadKey, so strokes whose scan code ReadKey would swallow still show up, as does
  // the scan code of a plain character. It empties the buffer, so a second call reports only what
  // was emitted since the first.
  std::vector<KeyStroke> TakeAll() {
    std::vector<KeyStroke> strokes;
    while (const std::optional<KeyStroke> stroke = buffer_.Pop()) strokes.push_back(*stroke);
    return strokes;
  }

  bool IsConsole() const override { return true; }
  bool Enhanced() const override { return false; }
  std::optional<KeyStroke> TakeKeystroke() override { return buffer_.Pop(); }
  std::optional<std::uint8_t> ReadInputByte() override { return std::nullopt; }
  void DiscardKeystrokes() override { buffer_.Clear(); }
  bool WaitForKeystroke() override { return buffer_.Pop().has_value(); }

 private:
  KeyBuffer buffer_;
};

// Takes ints because a braced 0x85 would be a narrowing error for a list of char where char is
// signed. Zeros are kept as ordinary elements, which the two-byte texts of keys without a
// character depend on.
Text Bytes(std::initializer_list<int> bytes) {
  Text text;
  for (int byte : bytes) text.push_back(static_cast<char>(byte));
  return text;
}

// Writes one to three bytes, so `c` must not exceed FFFFh. For U+00E9 the two-byte branch gives C3
// A9; for U+2591 the three-byte branch gives E2 (2591h >> 12 is 2), 96 and 91.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Works for any case type with a `name`. GoogleTest builds the test's name from it, so it must be
// unique within its table and made of letters, digits or underscores, with no spaces or dashes.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A key without a character appears in `expected` as 0 followed by its scan code, so Up is 0, 48h.
// An empty `expected` means that the program sees nothing at all.
struct TypedCase {
  const char* name;
  std::string typed;  // one burst from the terminal, then quiet
  Text expected;      // the key texts of every ReadKey, run together
};

class TypedKeysTest : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedKeysTest, TerminalBytesGiveTheKeyTextOfThePcKey) {
  TerminalKeyboard keyboard;
  keyboard.Feed(GetParam().typed);
  // Exactly 50 ms already counts as quiet, since the decoder turns away only smaller values. If
  // the bytes were complete the decoder is back in its ground state and this call does nothing, so
  // one test body serves both whole sequences and a lone ESC.
  keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
  EXPECT_FALSE(keyboard.decoder.Pending());
  EXPECT_EQ(keyboard.ReadAll(), GetParam().expected);
}

// Cut at what the decoder holds, this would read as Del (CSI 3 ~).
const std::string kLongCsi = "\x1b[" + std::string(KeyDecoder::kMostHeldBytes - 1, '0') + "34~q";

// Where a digit follows ESC the literal uses octal, as in "\0331": a hex escape takes in every hex
// digit after it, so "\x1b1" would be one oversized character. The trailing q in many rows shows
// that the sequence before it ended where it should, neither eating the next key nor leaking its
// own bytes. A modifier parameter is one more than its bits: in "\x1b[1;5D" 5 - 1 = 4 is Ctrl, and
// in "\x1bO2P" 2 - 1 = 1 is Shift. "\x1b[1;5;7;9A" fails at its third semicolon, because three
// parameters are the most that are parsed.
INSTANTIATE_TEST_SUITE_P(
    Keys, TypedKeysTest,
    testing::ValuesIn<TypedCase>({
        // Keys with a character.
        {"Enter", "\r", Bytes({13})},
        {"BackspaceAsDel", "\x7f", Bytes({8})},
        {"BackspaceAsBs", "\b", Bytes({8})},
        {"Tab", "\t", Bytes({9})},
        {"Escape", "\x1b", Bytes({27})},
        {"CtrlC", "\x03", Bytes({3})},
        {"Nul", std::string(1, '\0'), Bytes({0, 0x03})},
        {"Printable", "aZ~ 0", "aZ~ 0"},
        // Cursor and editing keys in their forms.
        {"UpCsi", "\x1b[A", Bytes({0, 0x48})},
        {"UpSs3", "\x1bOA", Bytes({0, 0x48})},
        {"DownRightLeft", "\x1b[B\x1bOC\x1b[D", Bytes({0, 0x50, 0, 0x4D, 0, 0x4B})},
        {"HomeCsi", "\x1b[H", Bytes({0, 0x47})},
        {"HomeSs3", "\x1bOH", Bytes({0, 0x47})},
        {"HomeTilde", "\x1b[1~\x1b[7~", Bytes({0, 0x47, 0, 0x47})},
        {"EndCsi", "\x1b[F", Bytes({0, 0x4F})},
        {"EndSs3", "\x1bOF", Bytes({0, 0x4F})},
        {"EndTilde", "\x1b[4~\x1b[8~", Bytes({0, 0x4F, 0, 0x4F})},
        {"Ins", "\x1b[2~", Bytes({0, 0x52})},
        {"Del", "\x1b[3~", Bytes({0, 0x53})},
        {"PgUp", "\x1b[5~", Bytes({0, 0x49})},
        {"PgDn", "\x1b[6~", Bytes({0, 0x51})},
        {"ShiftInsRxvt", "\x1b[2$", Bytes({0, 0x52})},
        {"ShiftUpRxvt", "\x1b[a", Bytes({0, 0x48})},
        {"ShiftTab", "\x1b[Z", Bytes({0, 0x0F})},
        // Function keys.
        {"F1Ss3", "\x1bOP", Bytes({0, 0x3B})},
        {"F1Tilde", "\x1b[11~", Bytes({0, 0x3B})},
        {"F1LinuxConsole", "\x1b[[A", Bytes({0, 0x3B})},
        {"F5LinuxConsole", "\x1b[[E", Bytes({0, 0x3F})},
        {"F4Ss3", "\x1bOS", Bytes({0, 0x3E})},
        {"F6F10", "\x1b[17~\x1b[21~", Bytes({0, 0x40, 0, 0x44})},
        {"F11", "\x1b[23~", Bytes({0, 0x85})},
        {"F12", "\x1b[24~", Bytes({0, 0x86})},
        // Modified keys.
        {"CtrlLeft", "\x1b[1;5D", Bytes({0, 0x73})},
        {"CtrlLeftRxvt", "\x1bOd", Bytes({0, 0x73})},
        {"CtrlRight", "\x1b[1;5C", Bytes({0, 0x74})},
        {"CtrlHome", "\x1b[1;5H", Bytes({0, 0x77})},
        {"CtrlEnd", "\x1b[1;5F", Bytes({0, 0x75})},
        {"CtrlPgUp", "\x1b[5;5~", Bytes({0, 0x84})},
        {"CtrlPgUpRxvt", "\x1b[5^", Bytes({0, 0x84})},
        {"CtrlPgDn", "\x1b[6;5~", Bytes({0, 0x76})},
        {"ShiftF1", "\x1b[1;2P", Bytes({0, 0x54})},
        {"ShiftF1OldSs3", "\x1bO2P", Bytes({0, 0x54})},
        {"ShiftF3Rxvt", "\x1b[25~", Bytes({0, 0x56})},
        {"ShiftF11", "\x1b[23;2~", Bytes({0, 0x87})},
        {"ShiftF12Rxvt", "\x1b[24$", Bytes({0, 0x88})},
        {"CtrlF1", "\x1b[1;5P", Bytes({0, 0x5E})},
        {"CtrlF10", "\x1b[21;5~", Bytes({0, 0x67})},
        {"CtrlF10Rxvt", "\x1b[21^", Bytes({0, 0x67})},
        {"CtrlF11", "\x1b[23;5~", Bytes({0, 0x89})},
        {"AltF1", "\x1b[1;3P", Bytes({0, 0x68})},
        {"AltF11", "\x1b[23;3~", Bytes({0, 0x8B})},
        {"AltF12", "\x1b[24;3~", Bytes({0, 0x8C})},
        {"AltF1Rxvt", "\x1b\x1b[11~", Bytes({0, 0x68})},
        {"CtrlShiftF1TakesCtrl", "\x1b[1;6P", Bytes({0, 0x5E})},
        {"CtrlAltF1TakesAlt", "\x1b[1;7P", Bytes({0, 0x68})},
        // Keys without an accepted scan code: decoded, then swallowed by the read.
        {"CtrlUp", "\x1b[1;5A", Bytes({})},
        {"CtrlUpRxvt", "\x1bOa", Bytes({})},
        {"AltUp", "\x1b[1;3A", Bytes({})},
        {"AltUpRxvtIsNotEscape", "\x1b\x1b[A", Bytes({})},
        {"AltBackspace", "\x1b\x7f", Bytes({})},
        {"AltEnter", "\x1b\r", Bytes({})},
        {"Begin", "\x1b[E", Bytes({})},
        // Alt with a key, as an ESC prefix.
        {"AltX", "\x1bx", Bytes({0, 0x2D})},
        {"AltShiftX", "\x1bX", Bytes({0, 0x2D})},
        {"AltP", "\x1bp", Bytes({0, 0x19})},
        {"Alt1", "\0331", Bytes({0, 0x78})},
        {"Alt0", "\0330", Bytes({0, 0x81})},
        {"AltMinus", "\x1b-", Bytes({0, 0x82})},
        {"AltEquals", "\x1b=", Bytes({0, 0x83})},
        {"EscapeEscape", "\x1b\x1b", Bytes({27, 27})},
        {"EscapeThenAltX", "\x1b\x1bx", Bytes({27, 0, 0x2D})},
        // The application keypad types its characters.
        {"KeypadDigitEnterSpace", "\x1bOq\x1bOM\x1bO ", Bytes({'1', 13, ' '})},
        // Typed characters beyond ASCII.
        {"EAcute", "\xc3\xa9", Bytes({0x82})},
        {"Pound", "\xc2\xa3", Bytes({0x9C})},
        {"LightShade", "\xe2\x96\x91", Bytes({0xB0})},
        {"EuroSwallowed", "\xe2\x82\xac", Bytes({})},
        {"EmojiSwallowed", "\xf0\x9f\x98\x80", Bytes({})},
        {"InvalidByteSwallowed", "\xffq", "q"},
        {"StrayContinuationSwallowed", "\x80\xbfq", "q"},
        {"CutCharacterSwallowed", "\xc3q", "q"},
        {"OverlongSwallowed", "\xc0\xaf\xe0\x80\xafq", "q"},
        {"AltWithCharacterSwallowed", "\x1b\xc3\xa9q", "q"},
        // Sequences that are no key never leak their bytes.
        {"UnknownCsi", "\x1b[99;99zq", "q"},
        {"PrivateCsi", "\x1b[?1;2cq", "q"},
        {"IntermediateCsi", "\x1b[1 qq", "q"},
        {"UnknownTildeNumber", "\x1b[16~\x1b[99~q", "q"},
        {"TildeNumberZeroNamesNoKey", "\x1b[0~\x1b[~q", "q"},
        {"TooManyParameters", "\x1b[1;5;7;9Aq", "q"},
        {"UnknownSs3", "\x1bOzq", "q"},
        {"FocusReport", "\x1b[I\x1b[Oq", "q"},
        {"MouseReport", "\x1b[M !!q", "q"},
        {"ControlByteEndsAMouseReport", "\x1b[M\rq", "\rq"},
        {"SgrMouseReport", "\x1b[<0;10;5Mq", "q"},
        {"OscEndedByBel", "\x1b]11;rgb:ffff/ffff/ffff\x07q", "q"},
        {"OscEndedBySt", "\x1b]0;title\x1b\\q", "q"},
        {"DcsString", "\x1bP1$r0m\x1b\\q", "q"},
        {"ApcString", "\x1b_Gi=1;OK\x1b\\q", "q"},
        {"BracketedPaste", "\x1b[200~hi\r\x1b[201~", "hi\r"},
        {"OverlongSequence", kLongCsi, "q"},
        {"ControlByteEndsASequence", "\x1b[1;\r", Bytes({13})},
        {"EscapeEndsASequence", "\x1b[1;\x1b[B", Bytes({0, 0x50})},
    }),
    CaseName<TypedCase>);

// For what key text cannot show: the scan code beside a character, and strokes that ReadKey drops.
// Ctrl-Up gives an empty text in the table above but is the pair 0, 8Dh here.
struct PairCase {
  const char* name;
  std::string typed;
  std::vector<KeyStroke> expected;
};

class DecodedPairsTest : public testing::TestWithParam<PairCase> {};

TEST_P(DecodedPairsTest, TerminalBytesGiveThePcPair) {
  TerminalKeyboard keyboard;
  keyboard.Feed(GetParam().typed);
  keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
  EXPECT_EQ(keyboard.TakeAll(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DecodedPairsTest,
                         testing::ValuesIn<PairCase>({
                             {"Letter", "a", {{'a', 0x1E}}},
                             {"CtrlC", "\x03", {{3, 0x2E}}},
                             {"Enter", "\r", {{13, 0x1C}}},
                             {"Backspace", "\x7f", {{8, 0x0E}}},
                             {"Escape", "\x1b", {{27, 0x01}}},
                             {"Nul", std::string(1, '\0'), {{0, 0x03}}},
                             {"CtrlUp", "\x1b[1;5A", {{0, 0x8D}}},
                             {"CtrlDown", "\x1b[1;5B", {{0, 0x91}}},
                             {"AltUp", "\x1b[1;3A", {{0, 0x98}}},
                             {"AltUpRxvt", "\x1b\x1b[A", {{0, 0x98}}},
                             {"AltBackspace", "\x1b\x7f", {{0, 0x0E}}},
                             {"AltEnter", "\x1b\r", {{0, 0x1C}}},
                             {"AltSpaceTypesABlank", "\x1b ", {{' ', 0x39}}},
                             {"Begin", "\x1bOE", {{0, 0x4C}}},
                             {"EAcute", "\xc3\xa9", {{0x82, 0}}},
                             {"StringEndedBySt", "\x1b]0;t\x1b\\", {}},
                             {"GlyphOfAControlCode", "\xe2\x98\xba", {{0x01, 0}}},
                         }),
                         CaseName<PairCase>);

TEST(KeyDecoderTest, EveryCodePage437GlyphTypedGivesItsCode) {
  // Code 0 is left out because the decoder never emits the pair 0, 0. No Timeout is needed: a
  // multi-byte character is emitted on its last byte.
  for (int code = 1; code < 256; ++code) {
    if (code >= 0x20 && code < 0x7F) continue;  // ASCII comes as itself
    TerminalKeyboard keyboard;
    keyboard.Feed(Utf8(kCp437ToUnicode[code]));
    EXPECT_EQ(keyboard.TakeAll(), (std::vector<KeyStroke>{{static_cast<std::uint8_t>(code), 0}}))
        << "code " << code;
  }
}

TEST(KeyDecoderTest, EveryPrintableByteIsItselfWithAScanCode) {
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    TerminalKeyboard keyboard;
    keyboard.decoder.Feed(static_cast<std::uint8_t>(byte));
    const std::vector<KeyStroke> strokes = keyboard.TakeAll();
    // Must stop the test when it fails, since the lines below index the first stroke.
    ASSERT_EQ(strokes.size(), 1u) << byte;
    EXPECT_EQ(strokes[0].character, byte);
    EXPECT_NE(strokes[0].scan, 0) << byte;
  }
}

// The Escape key is told from the start of a sequence by the quiet after it alone.
TEST(KeyDecoderTimingTest, LoneEscapeBecomesEscapeOnlyAfterTheTimeout) {
  TerminalKeyboard keyboard;
  keyboard.Feed("\x1b");
  EXPECT_TRUE(keyboard.decoder.Pending());
  // The argument is the whole quiet since the last byte, not an addition to earlier calls. So 49
  // leaves the ESC held, and the 50 passed further down settles it by itself.
  keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs - 1);
  EXPECT_TRUE(keyboard.TakeAll().empty());
  EXPECT_TRUE(keyboard.decoder.Pending());
  keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
  EXPECT_EQ(keyboard.TakeAll(), (std::vector<KeyStroke>{{27, 0x01}}));
  EXPECT_FALSE(keyboard.decoder.Pending());
  keyboard.decoder.Timeout(1000);  // nothing held: nothing happens
  EXPECT_TRUE(keyboard.TakeAll().empty());
}

TEST(KeyDecoderTimingTest, BytesWithinTheTimeoutMakeOneKey) {
  struct Case {
    std::vector<std::string> bursts;  // fed with a quiet of 49 ms between them
    Text expected;
  };
  // The cuts fall in different states: after ESC, inside the parameters, between ESC and the
  // backslash that end a string, and inside a character. In the last row a decoder that gave up on
  // the first ESC would yield 27 instead of an empty text.
  const Case cases[] = {
      {{"\x1b", "[A"}, Bytes({0, 0x48})},     {{"\x1b", "[", "A"}, Bytes({0, 0x48})},
      {{"\x1b", "x"}, Bytes({0, 0x2D})},      {{"\x1b[", "1;", "5D"}, Bytes({0, 0x73})},
      {{"\x1b]0;ti", "tle\x1b", "\\q"}, "q"}, {{"\xe2", "\x96", "\x91"}, Bytes({0xB0})},
      {{"\x1b", "\x1b", "[B"}, Bytes({})},  // rxvt's Alt-Down, never Escape
  };
  for (const Case& c : cases) {
    TerminalKeyboard keyboard;
    for (const std::string& burst : c.bursts) {
      keyboard.Feed(burst);
      keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs - 1);
    }
    keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
    // The failure message reads the first two bursts, so each row needs at least two.
    EXPECT_EQ(keyboard.ReadAll(), c.expected) << c.bursts[0] << c.bursts[1];
  }
}

TEST(KeyDecoderTimingTest, WhatIsHeldWhenTheTerminalFallsQuietIsSettled) {
  struct Case {
    const char* typed;
    std::vector<KeyStroke> at_timeout;
  };
  // What settles depends on whether anything followed the introducer: ESC [ alone is a typed key,
  // while ESC [ 1;5 can only be a broken sequence. The row for ESC ESC [ gives two strokes, Escape
  // and then Alt-[, which is the most one Timeout may emit.
  const Case cases[] = {
      {"\x1b[1;5", {}},        // an incomplete sequence is swallowed whole
      {"\x1b]0;tit", {}},      // so is an unended string
      {"\xc3", {}},            // and half a character
      {"\x1b[M !", {}},        // and half a mouse report
      {"\x1bO", {{0, 0x18}}},  // ESC O alone was Alt-O
      {"\x1b[", {{0, 0x1A}}},  // ESC [ alone was Alt-[
      {"\x1bP", {{0, 0x19}}},  // ESC P alone was Alt-P
      {"\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
      {"\x1b\x1b[", {{27, 0x01}, {0, 0x1A}}},
  };
  for (const Case& c : cases) {
    TerminalKeyboard keyboard;
    keyboard.Feed(c.typed);
    EXPECT_TRUE(keyboard.decoder.Pending()) << c.typed;
    EXPECT_TRUE(keyboard.TakeAll().empty()) << c.typed;
    keyboard.decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
    EXPECT_EQ(keyboard.TakeAll(), c.at_timeout) << c.typed;
    EXPECT_FALSE(keyboard.decoder.Pending());
    // A is a telling probe: were ESC [ still held, it would complete the sequence for Up instead
    // of typing a letter.
    keyboard.Feed("A");  // the decoder has started afresh
    EXPECT_EQ(keyboard.ReadAll(), "A") << c.typed;
  }
}

// Any bytes at all: nothing breaks, no keystroke reads as the Ctrl-Break mark, no byte gives
// more keystrokes than promised, and after a quiet spell the next key is decoded cleanly.
TEST(KeyDecoderTest, SurvivesArbitraryBytes) {
  // Characters that open or separate sequences are repeated so that they are drawn more often.
  // Uniform bytes, used in the even rounds, hit ESC only about once in 256 and would seldom get
  // deep into a sequence.
  const std::string escape_heavy = "\x1b\x1b[[[OOP]_;;0123456789~$^@ABCDHFPZMadq\x07\\\xc3\xe2\x80";
  // The fixed seed makes the byte stream the same on each run, so a failure can be reproduced.
  std::mt19937 random(20240601);
  for (int round = 0; round < 200; ++round) {
    std::vector<KeyStroke> emitted;
    KeyDecoder decoder([&](KeyStroke stroke) { emitted.push_back(stroke); });
    for (int i = 0; i < 2000; ++i) {
      const std::uint8_t byte =
          round % 2 == 0 ? static_cast<std::uint8_t>(random())
                         : static_cast<std::uint8_t>(escape_heavy[random() % escape_heavy.size()]);
      std::size_t before = emitted.size();
      decoder.Feed(byte);
      // Two strokes from one byte do occur: after ESC ESC, an x emits the held Escape and then
      // Alt-X.
      ASSERT_LE(emitted.size() - before, std::size_t{KeyDecoder::kMostKeysPerByte});
      if (random() % 64 == 0) {
        before = emitted.size();
        // Draws 0 to 99 ms, so about half of these calls fall short of the limit and must leave
        // the held bytes alone, while the rest cut a sequence off at a random point.
        decoder.Timeout(static_cast<int>(random() % 100));
        ASSERT_LE(emitted.size() - before, std::size_t{KeyDecoder::kMostKeysPerByte});
      }
    }
    for (const KeyStroke& stroke : emitted) {
      ASSERT_FALSE(stroke.character == 0 && stroke.scan == 0);
    }
    decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
    ASSERT_FALSE(decoder.Pending());
    // The Timeout above may itself have emitted strokes for what was held, so they are cleared
    // before the probe key is compared.
    emitted.clear();
    decoder.Feed('k');
    ASSERT_EQ(emitted, (std::vector<KeyStroke>{{'k', 0x25}}));
  }
}

}  // namespace
}  // namespace velk
