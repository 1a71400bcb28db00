/*
 * Passes key events from the display's pump through the translator into a buffer, from which
 * keystrokes are then taken.
 */
#include "platform/window/window_keyboard.h"

namespace velk {

WindowKeyboard::WindowKeyboard(WindowDisplay& window, Host& host,
                               std::function<bool()> wait_at_terminal)
    : window_(window),
      host_(host),
      wait_at_terminal_(std::move(wait_at_terminal)),
      translator_([this](KeyStroke key) { typed_.Push(key); }) {
  window_.SetKeySink([this](const SDL_Event& event) { translator_.Translate(event); });
}

WindowKeyboard::~WindowKeyboard() {
  // The sink captures this object, and the display may still pump events afterwards.
  window_.SetKeySink(nullptr);
}

std::optional<KeyStroke> WindowKeyboard::TakeKeystroke() {
  if (typed_.Empty()) window_.PumpEvents();
  return typed_.Pop();
}

void WindowKeyboard::DiscardKeystrokes() {
  // Pumped first, so that keys still in the window's queue are dropped too.
  window_.PumpEvents();
  typed_.Clear();
  translator_.Reset();
}

bool WindowKeyboard::WaitForKeystroke() {
  for (;;) {
    // Looked at first, so a key already typed wins over an end request.
    if (TakeKeystroke()) return true;
    if (host_.EndRequested()) return false;
    if (!window_.IsOpen()) return wait_at_terminal_ ? wait_at_terminal_() : false;
    host_.Wait(WaitRequest{.keyboard = true});
  }
}

}  // namespace velk
