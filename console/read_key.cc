/*
 * Turns one waiting keystroke, or one byte of a redirected input, into the text for a single read,
 * keeping no state between calls.
 */
#include "console/read_key.h"

#include <optional>

namespace velk {
namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kSwallowedCharacter = 0xFD;

bool CountsAsNoCharacter(std::uint8_t character, bool enhanced) {
  return character == 0 || (enhanced && (character == 0xE0 || character == 0xF0));
}

Text OneByte(std::uint8_t byte) {
  // The count form makes a text of length 1 even for byte 0.
  return Text(1, static_cast<char>(byte));
}

}  // namespace

Text ReadKey(Keyboard& keyboard) {
  if (!keyboard.IsConsole()) {
    const std::optional<std::uint8_t> byte = keyboard.ReadInputByte();
    return OneByte(byte ? *byte : kEscape);
  }
  const bool enhanced = keyboard.Enhanced();
  // Each turn takes a keystroke out, so this ends when the buffer does.
  while (const std::optional<KeyStroke> stroke = keyboard.TakeKeystroke()) {
    if (CountsAsNoCharacter(stroke->character, enhanced)) {
      if (stroke->scan == 0) continue;  // the Ctrl-Break mark
      if (!AcceptedScanCodes[stroke->scan]) return {};
      // Built from a list of characters, since a text made from a C string would end at the
      // leading 0.
      return Text{'\0', static_cast<char>(stroke->scan)};
    }
    if (stroke->character == kSwallowedCharacter) return {};
    return OneByte(stroke->character);
  }
  return {};
}

}  // namespace velk
