// The terminal's keys as data: which key each escape sequence names (xterm and its relatives,
// the Linux console, tmux and screen, rxvt), how a sequence carries Shift, Alt and Ctrl, and
// the PC keyboard's (character, scan code) pair for every key and modifier, US layout. The
// decoder only walks the byte grammar; every key it knows is a row here.
//
// The PC pairs are those of the PC keyboard service's extended codes. When several modifiers
// are held the PC takes Alt before Ctrl before Shift, and so does KeyStrokeOf. A pair whose
// scan is 0 with character 0 means "the PC has no code for this": nothing is emitted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/keyboard.h"

namespace velk {

// Modifier bits as xterm counts them: the parameter m of `CSI 1 ; m X` is 1 + their sum.
inline constexpr std::uint8_t kModShift = 1;
inline constexpr std::uint8_t kModAlt = 2;
inline constexpr std::uint8_t kModCtrl = 4;
inline constexpr std::uint8_t kModKnown = kModShift | kModAlt | kModCtrl;

// The keys without a character that sequences name.
enum class NamedKey : std::uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kBegin,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kBackTab,
};
inline constexpr std::size_t kNamedKeyCount = 24;

// A key's PC scan codes (character 0) plain and with each modifier; 0 where the PC has none.
struct PcScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// Indexed by NamedKey. Shift leaves the separate cursor and editing keys unchanged on the PC.
inline constexpr std::array<PcScanCodes, kNamedKeyCount> kPcScanCodes = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4C, 0x4C, 0x8F, 0x00},  // Begin: the keypad's centre key
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x0F, 0x0F, 0x94, 0xA5},  // Shift-Tab (Ctrl and Alt give the PC's Ctrl-Tab and Alt-Tab)
}};

// A sequence's last byte (or number) and the key it names, with any modifier it implies.
struct FinalKey {
  char final;
  NamedKey key;
  std::uint8_t implied = 0;
};
struct NumberKey {
  int number;
  NamedKey key;
  std::uint8_t implied = 0;
};

// `CSI X` and `CSI 1 ; m X`.
inline constexpr std::array<FinalKey, 16> kCsiLetterKeys = {{
    {'A', NamedKey::kUp},
    {'B', NamedKey::kDown},
    {'C', NamedKey::kRight},
    {'D', NamedKey::kLeft},
    {'E', NamedKey::kBegin},
    {'F', NamedKey::kEnd},
    {'H', NamedKey::kHome},
    {'P', NamedKey::kF1},
    {'Q', NamedKey::kF2},
    {'R', NamedKey::kF3},
    {'S', NamedKey::kF4},
    {'Z', NamedKey::kBackTab},
    {'a', NamedKey::kUp, kModShift},  // rxvt's Shift arrows
    {'b', NamedKey::kDown, kModShift},
    {'c', NamedKey::kRight, kModShift},
    {'d', NamedKey::kLeft, kModShift},
}};

// `SS3 X`, and the older `SS3 m X` and `SS3 1 ; m X` that some terminals send with modifiers.
inline constexpr std::array<FinalKey, 15> kSs3Keys = {{
    {'A', NamedKey::kUp},
    {'B', NamedKey::kDown},
    {'C', NamedKey::kRight},
    {'D', NamedKey::kLeft},
    {'E', NamedKey::kBegin},
    {'F', NamedKey::kEnd},
    {'H', NamedKey::kHome},
    {'P', NamedKey::kF1},
    {'Q', NamedKey::kF2},
    {'R', NamedKey::kF3},
    {'S', NamedKey::kF4},
    {'a', NamedKey::kUp, kModCtrl},  // rxvt's Ctrl arrows
    {'b', NamedKey::kDown, kModCtrl},
    {'c', NamedKey::kRight, kModCtrl},
    {'d', NamedKey::kLeft, kModCtrl},
}};

// `CSI n ~` and `CSI n ; m ~`; rxvt ends the same numbers with `$`, `^` or `@` instead.
// 25-34 are the Linux console's and rxvt's Shift-F3 to Shift-F10. Their Shift-F1 and Shift-F2
// are 23 and 24, which every terminal also sends for F11 and F12: those win. 200 and 201 (the
// bracketed-paste markers) are deliberately absent, so they are swallowed and the pasted text
// between them arrives as typed keys.
inline constexpr std::array<NumberKey, 28> kTildeKeys = {{
    {1, NamedKey::kHome},
    {2, NamedKey::kInsert},
    {3, NamedKey::kDelete},
    {4, NamedKey::kEnd},
    {5, NamedKey::kPageUp},
    {6, NamedKey::kPageDown},
    {7, NamedKey::kHome},
    {8, NamedKey::kEnd},
    {11, NamedKey::kF1},
    {12, NamedKey::kF2},
    {13, NamedKey::kF3},
    {14, NamedKey::kF4},
    {15, NamedKey::kF5},
    {17, NamedKey::kF6},
    {18, NamedKey::kF7},
    {19, NamedKey::kF8},
    {20, NamedKey::kF9},
    {21, NamedKey::kF10},
    {23, NamedKey::kF11},
    {24, NamedKey::kF12},
    {25, NamedKey::kF3, kModShift},
    {26, NamedKey::kF4, kModShift},
    {28, NamedKey::kF5, kModShift},
    {29, NamedKey::kF6, kModShift},
    {31, NamedKey::kF7, kModShift},
    {32, NamedKey::kF8, kModShift},
    {33, NamedKey::kF9, kModShift},
    {34, NamedKey::kF10, kModShift},
}};

// The final byte after a `CSI n` and the modifiers it stands for.
struct ModifierFinal {
  char final;
  std::uint8_t modifiers;
};
inline constexpr std::array<ModifierFinal, 4> kTildeFinals = {{
    {'~', 0},
    {'$', kModShift},             // rxvt
    {'^', kModCtrl},              // rxvt
    {'@', kModCtrl | kModShift},  // rxvt
}};

// The Linux console's `CSI [ X`.
inline constexpr std::array<FinalKey, 5> kLinuxConsoleKeys = {{
    {'A', NamedKey::kF1},
    {'B', NamedKey::kF2},
    {'C', NamedKey::kF3},
    {'D', NamedKey::kF4},
    {'E', NamedKey::kF5},
}};

// The application keypad's `SS3 X`: the character that the key types.
struct FinalCharacter {
  char final;
  char character;
};
inline constexpr std::array<FinalCharacter, 20> kSs3KeypadCharacters = {{
    {'M', '\r'}, {'I', '\t'}, {' ', ' '}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','},
    {'m', '-'},  {'n', '.'},  {'o', '/'}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'},  {'u', '5'},  {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
}};

// The US layout: the scan code of the key that types each printable character, row by row.
struct KeyRow {
  std::uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
inline constexpr std::array<KeyRow, 5> kUsKeyRows = {{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

// Control bytes that are not simply Ctrl with a letter (those take the letter's scan code).
// DEL is what terminals send for Backspace; NUL is Ctrl-2 (Ctrl-@).
struct ControlKey {
  std::uint8_t byte;
  KeyStroke stroke;
};
inline constexpr std::array<ControlKey, 10> kControlKeys = {{
    {0x00, {0x00, 0x03}},
    {0x08, {0x08, 0x0E}},
    {0x09, {0x09, 0x0F}},
    {0x0D, {0x0D, 0x1C}},
    {0x1B, {0x1B, 0x01}},
    {0x1C, {0x1C, 0x2B}},
    {0x1D, {0x1D, 0x1B}},
    {0x1E, {0x1E, 0x07}},
    {0x1F, {0x1F, 0x0C}},
    {0x7F, {0x08, 0x0E}},
}};

// The PC's Alt pair for each key, by the key's scan code; {0, 0} where Alt gives nothing.
constexpr std::array<KeyStroke, 0x3A> BuildAltKeys() {
  std::array<KeyStroke, 0x3A> alt{};
  constexpr std::uint8_t kSameScan[] = {0x01, 0x0E, 0x1A, 0x1B, 0x1C, 0x27,
                                        0x28, 0x29, 0x2B, 0x33, 0x34, 0x35};
  for (std::uint8_t scan : kSameScan) alt[scan] = {0, scan};
  for (int scan = 0x10; scan <= 0x19; ++scan) alt[scan] = {0, static_cast<std::uint8_t>(scan)};
  for (int scan = 0x1E; scan <= 0x26; ++scan) alt[scan] = {0, static_cast<std::uint8_t>(scan)};
  for (int scan = 0x2C; scan <= 0x32; ++scan) alt[scan] = {0, static_cast<std::uint8_t>(scan)};
  // 1 to 9, 0, minus and equals.
  for (int scan = 0x02; scan <= 0x0D; ++scan)
    alt[scan] = {0, static_cast<std::uint8_t>(scan + 0x76)};
  alt[0x0F] = {0, 0xA5};    // Alt-Tab
  alt[0x39] = {' ', 0x39};  // Alt-Space still types a blank on the PC
  return alt;
}
inline constexpr std::array<KeyStroke, 0x3A> kAltKeys = BuildAltKeys();

// The PC pair of every byte below 128 as a key on its own.
constexpr std::array<KeyStroke, 128> BuildAsciiKeys() {
  std::array<KeyStroke, 128> keys{};
  for (int byte = 0; byte < 128; ++byte) keys[byte] = {static_cast<std::uint8_t>(byte), 0};
  for (const KeyRow& row : kUsKeyRows) {
    for (int i = 0; row.plain[i] != '\0'; ++i) {
      const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
      keys[static_cast<unsigned char>(row.plain[i])].scan = scan;
      keys[static_cast<unsigned char>(row.shifted[i])].scan = scan;
    }
  }
  for (int byte = 1; byte <= 26; ++byte) keys[byte].scan = keys['a' + byte - 1].scan;
  for (const ControlKey& control : kControlKeys) keys[control.byte] = control.stroke;
  return keys;
}
inline constexpr std::array<KeyStroke, 128> kAsciiKeys = BuildAsciiKeys();

// The pair of `key` with the xterm modifier bits `modifiers`; {0, 0} where the PC has none.
constexpr KeyStroke KeyStrokeOf(NamedKey key, std::uint8_t modifiers) {
  const PcScanCodes& codes = kPcScanCodes[static_cast<std::size_t>(key)];
  const std::uint8_t scan = (modifiers & kModAlt)     ? codes.alt
                            : (modifiers & kModCtrl)  ? codes.ctrl
                            : (modifiers & kModShift) ? codes.shift
                                                      : codes.plain;
  return {0, scan};
}

// The pair that Alt with the key of `plain` gives; {0, 0} where the PC has none.
constexpr KeyStroke AltKeyStrokeOf(KeyStroke plain) {
  return plain.scan < kAltKeys.size() ? kAltKeys[plain.scan] : KeyStroke{};
}

static_assert(kAsciiKeys['\r'] == KeyStroke{13, 0x1C} && kAsciiKeys[0x7F] == KeyStroke{8, 0x0E});
static_assert(kAsciiKeys[3] == KeyStroke{3, 0x2E} && kAsciiKeys['X'] == KeyStroke{'X', 0x2D});
static_assert(kAsciiKeys[0] == KeyStroke{0, 0x03} && kAsciiKeys['~'] == KeyStroke{'~', 0x29});
static_assert(AltKeyStrokeOf(kAsciiKeys['x']) == KeyStroke{0, 0x2D});
static_assert(AltKeyStrokeOf(kAsciiKeys['1']) == KeyStroke{0, 0x78});
static_assert(AltKeyStrokeOf(kAsciiKeys['=']) == KeyStroke{0, 0x83});
static_assert(KeyStrokeOf(NamedKey::kLeft, kModCtrl) == KeyStroke{0, 0x73});
static_assert(KeyStrokeOf(NamedKey::kF1, kModCtrl | kModShift) == KeyStroke{0, 0x5E});
static_assert(KeyStrokeOf(NamedKey::kF11, kModAlt | kModCtrl) == KeyStroke{0, 0x8B});

}  // namespace velk
