// The keyboard: a type-ahead buffer of PC keystrokes (character code, scan code), oldest first,
// filled from the terminal or the window; or, when standard input is redirected, its bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "core/key_stroke.h"

namespace velk {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Standard input is the console (keystrokes), not a file or pipe (bytes).
  virtual bool IsConsole() const = 0;
  // Keystrokes carry the enhanced (101/102-key) keyboard's codes: 0xE0 for the separate keys.
  virtual bool Enhanced() const = 0;
  // The oldest waiting keystroke, without waiting; nothing when none waits.
  virtual std::optional<KeyStroke> TakeKeystroke() = 0;
  // Redirected standard input: the next byte, waiting for it. Nothing at the end of the input
  // or when the program has been asked to end while waiting.
  virtual std::optional<std::uint8_t> ReadInputByte() = 0;
  // Every waiting keystroke is thrown away.
  virtual void DiscardKeystrokes() = 0;
  // Waits for one keystroke and throws it away. False when an end request cut the wait short.
  virtual bool WaitForKeystroke() = 0;
};

}  // namespace velk
