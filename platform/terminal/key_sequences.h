// The terminal's keys as data: which key each escape sequence names (xterm and its relatives,
// the Linux console, tmux and screen, rxvt) and how a sequence carries Shift, Alt and Ctrl.
// The decoder only walks the byte grammar; every key it knows is a row here, and every key
// becomes its PC pair by core/pc_keys.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/pc_keys.h"

namespace velk {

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
inline constexpr auto kCsiLetterKeys = std::to_array<FinalKey>({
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
});

// `SS3 X`, and the older `SS3 m X` and `SS3 1 ; m X` that some terminals send with modifiers.
inline constexpr auto kSs3Keys = std::to_array<FinalKey>({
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
});

// `CSI n ~` and `CSI n ; m ~`; rxvt ends the same numbers with `$`, `^` or `@` instead.
// 25-34 are the Linux console's and rxvt's Shift-F3 to Shift-F10. Their Shift-F1 and Shift-F2
// are 23 and 24, which every terminal also sends for F11 and F12: those win. 200 and 201 (the
// bracketed-paste markers) are deliberately absent, so they are swallowed and the pasted text
// between them arrives as typed keys.
inline constexpr auto kTildeKeys = std::to_array<NumberKey>({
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
});

// The final byte after a `CSI n` and the modifiers it stands for.
struct ModifierFinal {
  char final;
  std::uint8_t modifiers;
};
inline constexpr auto kTildeFinals = std::to_array<ModifierFinal>({
    {'~', 0},
    {'$', kModShift},             // rxvt
    {'^', kModCtrl},              // rxvt
    {'@', kModCtrl | kModShift},  // rxvt
});

// The Linux console's `CSI [ X`.
inline constexpr auto kLinuxConsoleKeys = std::to_array<FinalKey>({
    {'A', NamedKey::kF1},
    {'B', NamedKey::kF2},
    {'C', NamedKey::kF3},
    {'D', NamedKey::kF4},
    {'E', NamedKey::kF5},
});

// The application keypad's `SS3 X`: the character that the key types.
struct FinalCharacter {
  char final;
  char character;
};
inline constexpr auto kSs3KeypadCharacters = std::to_array<FinalCharacter>({
    {'M', '\r'}, {'I', '\t'}, {' ', ' '}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','},
    {'m', '-'},  {'n', '.'},  {'o', '/'}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'},  {'u', '5'},  {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
});

}  // namespace velk
