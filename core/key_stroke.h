// KeyStroke: one PC keystroke as the keyboard hands it over, the pair of a character code and
// a scan code (0x00 or 0xE0 as the character for a key that has none). The terminal's and the
// window's keys are translated into these pairs; the program reads nothing else.
#pragma once

#include <cstdint>

namespace velk {

struct KeyStroke {
  std::uint8_t character = 0;  // 0 for a key without a character
  std::uint8_t scan = 0;
  bool operator==(const KeyStroke&) const = default;
};

}  // namespace velk
