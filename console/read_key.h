// ReadKey: the keyboard read of the main loop. One key per call, as KeyText: empty, one byte (a
// key with a character) or two bytes (0 and the scan code of a key without one).
//
// From the console it never waits: with nothing typed it returns empty text at once. It takes the
// oldest keystroke, which is gone whether or not it yields text. On an enhanced keyboard the
// character codes 0xE0 and 0xF0 count as 0. A keystroke with character 0 and scan 0 is the mark
// that Ctrl-Break leaves: it is dropped and the next waiting keystroke is read in the same call.
// Any other key without a character yields 0 and its scan code when the scan code is one of
// AcceptedScanCodes and nothing otherwise. Character 0xFD yields nothing; every other character
// yields itself.
//
// When standard input is redirected, ReadKey waits for the next byte and returns it, whatever
// it is. At the end of the input (or when the program is asked to end while it waits) it
// returns the single byte ESC, 27: the main loop then ends the program exactly as on the Escape
// key, which is what the end of a redirected input must do.
#pragma once

#include <array>
#include <cstdint>

#include "core/text.h"
#include "platform/keyboard.h"

namespace velk {

// The scan codes for which a keystroke without a character is returned, with their keys.
struct ScanCodeRange {
  std::uint8_t first;
  std::uint8_t last;
};
inline constexpr auto kAcceptedScanCodeRanges = std::to_array<ScanCodeRange>({
    {0x03, 0x03},  // Ctrl-2
    {0x0F, 0x0F},  // Shift-Tab
    {0x10, 0x19},  // Alt-Q to Alt-P
    {0x1E, 0x26},  // Alt-A to Alt-L
    {0x2C, 0x32},  // Alt-Z to Alt-M
    {0x3B, 0x44},  // F1 to F10
    {0x47, 0x49},  // Home, Up, PgUp
    {0x4B, 0x4B},  // Left
    {0x4D, 0x4D},  // Right
    {0x4F, 0x53},  // End, Down, PgDn, Ins, Del
    {0x54, 0x71},  // Shift-, Ctrl- and Alt-F1 to F10
    {0x72, 0x77},  // Ctrl-PrtSc, Ctrl-Left, Ctrl-Right, Ctrl-End, Ctrl-PgDn, Ctrl-Home
    {0x78, 0x83},  // Alt-1 to Alt-9, Alt-0, Alt-minus, Alt-equals
    {0x84, 0x84},  // Ctrl-PgUp
    {0x85, 0x8C},  // F11, F12, and their Shift, Ctrl and Alt forms
});

using ScanCodeSet = std::array<bool, 256>;

constexpr ScanCodeSet BuildScanCodeSet(const auto& ranges) {
  ScanCodeSet set{};
  for (const ScanCodeRange& range : ranges) {
    for (int scan = range.first; scan <= range.last; ++scan) set[scan] = true;
  }
  return set;
}

inline constexpr ScanCodeSet AcceptedScanCodes = BuildScanCodeSet(kAcceptedScanCodeRanges);

static_assert(AcceptedScanCodes[0x4F] && AcceptedScanCodes[0x8C] && !AcceptedScanCodes[0x8D]);
static_assert(!AcceptedScanCodes[0x00] && !AcceptedScanCodes[0x0E] && !AcceptedScanCodes[0x1C]);

Text ReadKey(Keyboard& keyboard);

}  // namespace velk
