// WindowKeyboard: the Keyboard of velk-vga while standard input is the terminal it was started
// from: keystrokes come from the window's key events (KeyTranslator), with the enhanced
// keyboard's codes, into a type-ahead buffer. Looking for a key takes in the window's queue, so
// keys are seen even while the program is too busy to wait.
//
// The buffer (KeyBuffer) drops keys typed while it is full, as the PC's does.
// When no window is open (it never opened, or it has closed) the failure prompt's wait for a key
// is answered at the terminal instead, through `wait_at_terminal`, so that it never waits for a
// window that cannot come. (A redirected standard input is not this keyboard's: velk-vga then
// reads its bytes as velk does.)
#pragma once

#include <functional>
#include <optional>

#include "core/key_buffer.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/window/key_translator.h"
#include "platform/window/window_display.h"

namespace velk {

class WindowKeyboard final : public Keyboard {
 public:
  // `wait_at_terminal` discards what waits at the terminal, then waits for one keystroke there;
  // false when an end request cut it short. Null: no terminal to wait at.
  WindowKeyboard(WindowDisplay& window, Host& host, std::function<bool()> wait_at_terminal);
  ~WindowKeyboard() override;
  WindowKeyboard(const WindowKeyboard&) = delete;
  WindowKeyboard& operator=(const WindowKeyboard&) = delete;

  bool IsConsole() const override { return true; }
  bool Enhanced() const override { return true; }
  std::optional<KeyStroke> TakeKeystroke() override;
  std::optional<std::uint8_t> ReadInputByte() override { return std::nullopt; }
  void DiscardKeystrokes() override;
  bool WaitForKeystroke() override;

 private:
  WindowDisplay& window_;
  Host& host_;
  std::function<bool()> wait_at_terminal_;
  KeyTranslator translator_;
  KeyBuffer typed_;
};

}  // namespace velk
