// KeyTranslator: the window's key events as PC keystrokes (character code, scan code), with the
// codes of the enhanced (101/102-key) keyboard service and the US layout's scan codes, the
// physical key deciding the scan code as on the PC.
//
// - A key that types a character, with no Ctrl or Alt held, gives nothing by itself: SDL's text
//   input that follows it carries the character (UTF-8, whatever the layout, AltGr and dead keys
//   included), which becomes its code page 437 code; a character that code page 437 lacks is
//   swallowed. ASCII characters come with the scan code of the US key that types them, others
//   with scan code 0.
// - The separate cursor and editing keys give 0xE0 and the key's scan code (Up E0h/48h), with
//   Ctrl 0xE0 and the PC's Ctrl code, with Alt 0 and the Alt code. The keypad's keys give 0 and
//   the scan code while NumLock is off (or on with Shift held), their digits otherwise; Ctrl
//   gives the Ctrl codes either way. Holding Alt and typing a decimal number on the keypad
//   types the character of that code (modulo 256) when Alt is released, as on the PC.
// - F1 to F12 give 0 and their scan codes (F11 85h, F12 86h), with the PC's Shift, Ctrl and Alt
//   codes.
// - Enter 13, Backspace 8, Tab 9 and Escape 27, and their PC forms with modifiers (Ctrl-Enter
//   10, Ctrl-Backspace 127, Shift-Tab 0/0Fh, Alt-Enter 0/1Ch); the keypad's Enter is 13 with
//   scan code E0h.
// - Ctrl with a letter gives its control code (Ctrl-C 3, the layout's letter); Ctrl-2 0/03h,
//   Ctrl-6 1Eh, Ctrl-minus 1Fh, Ctrl with [ \ ] 1Bh 1Ch 1Dh, Ctrl-Space a blank. Alt with a
//   letter, digit, minus or equals gives 0 and the Alt scan code (Alt-A 0/1Eh, Alt-1 0/78h).
// - Ctrl-Break (Ctrl with Pause) leaves the (0, 0) mark; Ctrl-PrtSc gives 0/72h.
// - With several modifiers held, Alt comes before Ctrl before Shift. AltGr, which SDL reports
//   as the Mode modifier, is not Alt: it types the layout's characters.
// A key event that makes a keystroke itself also swallows the text input that the same key
// brings right after it, so that no key counts twice. Other events are ignored (and end that
// swallowing). Key repeats are keystrokes, as the PC's typematic repeat is.
#pragma once

#include <SDL.h>

#include <functional>
#include <optional>

#include "core/key_stroke.h"
#include "platform/terminal/key_decoder.h"

namespace velk {

class KeyTranslator {
 public:
  explicit KeyTranslator(std::function<void(KeyStroke)> emit);

  void Translate(const SDL_Event& event);
  // Forgets a number being typed with Alt and any swallowing in progress.
  void Reset();

 private:
  void KeyDown(const SDL_KeyboardEvent& key);
  void KeyUp(const SDL_KeyboardEvent& key);
  void Text(const char* utf8);

  std::function<void(KeyStroke)> emit_;
  KeyDecoder text_decoder_;
  bool swallow_text_ = false;
  std::optional<unsigned> alt_number_;
};

}  // namespace velk
