// The PC keyboard as data: the (character, scan code) pair of every key and modifier as the PC
// keyboard service gives it, US layout. The terminal's key decoder and the window's key
// translator both end in these pairs; how a terminal names its keys is
// platform/terminal/key_sequences.h.
//
// When several modifiers are held the PC takes Alt before Ctrl before Shift, and so does
// KeyStrokeOf. A pair whose scan is 0 with character 0 means "the PC has no code for this":
// nothing is emitted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/key_stroke.h"

namespace velk {

// The modifier bits, Shift 1, Alt 2, Ctrl 4: as xterm counts them, so that the parameter m of
// its `CSI 1 ; m X` is 1 + their sum.
inline constexpr std::uint8_t kModShift = 1;
inline constexpr std::uint8_t kModAlt = 2;
inline constexpr std::uint8_t kModCtrl = 4;
inline constexpr std::uint8_t kModKnown = kModShift | kModAlt | kModCtrl;

// The keys without a character (the cursor, editing and function keys).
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
  kBackTab,  // the last: kNamedKeyCount counts on it
};
inline constexpr std::size_t kNamedKeyCount = static_cast<std::size_t>(NamedKey::kBackTab) + 1;

// A key's PC scan codes (character 0) plain and with each modifier; 0 where the PC has none.
struct PcScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// Indexed by NamedKey. Shift leaves the separate cursor and editing keys unchanged on the PC.
inline constexpr auto kPcScanCodes = std::to_array<PcScanCodes>({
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
});
static_assert(kPcScanCodes.size() == kNamedKeyCount, "one row for each NamedKey");
constexpr bool EveryNamedKeyHasAPlainCode() {
  for (const PcScanCodes& codes : kPcScanCodes) {
    if (codes.plain == 0) return false;
  }
  return true;
}
static_assert(EveryNamedKeyHasAPlainCode());

// The US layout: the scan code of the key that types each printable character, row by row.
struct KeyRow {
  std::uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
inline constexpr auto kUsKeyRows = std::to_array<KeyRow>({
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
});

// Control bytes that are not simply Ctrl with a letter (those take the letter's scan code).
// DEL is what terminals send for Backspace; NUL is Ctrl-2 (Ctrl-@).
struct ControlByte {
  std::uint8_t byte;
  KeyStroke stroke;
};
inline constexpr auto kControlBytes = std::to_array<ControlByte>({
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
});

// The PC's Alt pair for each key, by the key's scan code up to Space's; {0, 0} where Alt gives
// nothing.
inline constexpr std::size_t kAltScanCount = 0x39 + 1;
constexpr std::array<KeyStroke, kAltScanCount> BuildAltKeys() {
  std::array<KeyStroke, kAltScanCount> alt{};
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
inline constexpr std::array<KeyStroke, kAltScanCount> kAltKeys = BuildAltKeys();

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
  for (const ControlByte& control : kControlBytes) keys[control.byte] = control.stroke;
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
