// Window key events as PC keystrokes, and what the key read makes of them on the enhanced
// keyboard. The events are built as SDL delivers them: a key-down, then (for a key that types
// a character) its text input.
#include "platform/window/key_translator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/read_key.h"
#include "core/key_buffer.h"

namespace velk {
namespace {

// With `sym` 0 the key code is made from the scan code and lies outside 'a' to 'z', so Ctrl falls
// back on the US letter. A case about the layout's own letter passes `sym`.
SDL_Event Key(Uint32 type, SDL_Scancode scancode, Uint16 mod, SDL_Keycode sym) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym != 0 ? sym : SDL_SCANCODE_TO_KEYCODE(scancode);
  event.key.keysym.mod = mod;
  return event;
}
// `mod` is the modifier state at the time of the event. The translator reads it from each key
// event and does not follow the modifier keys, so a case can hold Ctrl without sending its
// key-down.
SDL_Event Down(SDL_Scancode scancode, Uint16 mod = KMOD_NONE, SDL_Keycode sym = 0) {
  return Key(SDL_KEYDOWN, scancode, mod, sym);
}
SDL_Event Up(SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
  return Key(SDL_KEYUP, scancode, mod, 0);
}
SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // The event starts zeroed and the copy leaves the last byte alone, so the text stays terminated
  // even when cut.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// The enhanced keyboard's type-ahead buffer, as ReadKey sees it.
class Buffer final : public Keyboard {
 public:
  bool IsConsole() const override { return true; }
  bool Enhanced() const override { return true; }
  // Keystrokes come from `keys` alone, which the test's callback fills; there is no byte input
  // beside it.
  std::optional<KeyStroke> TakeKeystroke() override { return keys.Pop(); }
  std::optional<std::uint8_t> ReadInputByte() override { return std::nullopt; }
  void DiscardKeystrokes() override { keys.Clear(); }
  // Does not block: with nothing in the buffer the answer is false at once.
  bool WaitForKeystroke() override { return keys.Pop().has_value(); }
  KeyBuffer keys;
};

// Each case is checked at two levels: `strokes` is what the translator emits, `text` what the key
// read makes of the same keystrokes. They can differ: Alt-Up is a keystroke but yields no text.
struct Case {
  const char* name;
  std::vector<SDL_Event> events;
  std::vector<KeyStroke> strokes;
  std::string text;  // every KeyText read until the buffer is empty, one after the other
};

// Builds the string byte by byte because most of these texts begin with a zero, where a plain
// literal would end.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text.push_back(static_cast<char>(byte));
  return text;
}

TEST(KeyTranslator, KeyEventsGiveThePcPairsAndTheirKeyText) {
  // Where a key-down made the keystroke, a Text event after it must add nothing; after a key-up,
  // text counts again. NumLock and Shift cancel out on the keypad, so keypad 8 is Up with both.
  // Alt with 3 0 0 accumulates 3, 30, then 300 % 256 = 44, the comma; its release comes from the
  // right Alt, since either one ends the number. For 6 5 the text "6" is swallowed and the sum is
  // 6 * 10 + 5 = 65, 'A'. On AZERTY the letter comes from the layout (1), the scan code from the
  // physical key (0x10).
  const Case cases[] = {
      {"Up, the separate key", {Down(SDL_SCANCODE_UP)}, {{0xE0, 0x48}}, Bytes({0, 0x48})},
      {"Up, the keypad without NumLock", {Down(SDL_SCANCODE_KP_8)}, {{0, 0x48}}, Bytes({0, 0x48})},
      {"keypad 8 with NumLock types 8",
       {Down(SDL_SCANCODE_KP_8, KMOD_NUM), Text("8")},
       {{'8', 0x09}},
       "8"},
      {"keypad 8 with NumLock and Shift is Up",
       {Down(SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT)},
       {{0, 0x48}},
       Bytes({0, 0x48})},
      {"Ctrl-Left, the separate key",
       {Down(SDL_SCANCODE_LEFT, KMOD_LCTRL)},
       {{0xE0, 0x73}},
       Bytes({0, 0x73})},
      {"Alt-Up: no code the key read accepts", {Down(SDL_SCANCODE_UP, KMOD_LALT)}, {{0, 0x98}}, ""},
      {"F1", {Down(SDL_SCANCODE_F1)}, {{0, 0x3B}}, Bytes({0, 0x3B})},
      {"F11", {Down(SDL_SCANCODE_F11)}, {{0, 0x85}}, Bytes({0, 0x85})},
      {"Shift-F12", {Down(SDL_SCANCODE_F12, KMOD_RSHIFT)}, {{0, 0x88}}, Bytes({0, 0x88})},
      {"Ctrl-F1", {Down(SDL_SCANCODE_F1, KMOD_LCTRL)}, {{0, 0x5E}}, Bytes({0, 0x5E})},
      {"Alt before Ctrl: Ctrl-Alt-F10",
       {Down(SDL_SCANCODE_F10, KMOD_LCTRL | KMOD_LALT)},
       {{0, 0x71}},
       Bytes({0, 0x71})},
      {"Alt-A, its text swallowed",
       {Down(SDL_SCANCODE_A, KMOD_LALT, 'a'), Text("a")},
       {{0, 0x1E}},
       Bytes({0, 0x1E})},
      {"Alt-1", {Down(SDL_SCANCODE_1, KMOD_LALT), Text("1")}, {{0, 0x78}}, Bytes({0, 0x78})},
      {"AltGr-Q types the layout's @",
       {Down(SDL_SCANCODE_Q, KMOD_MODE, 'q'), Text("@")},
       {{'@', 0x03}},
       "@"},
      {"Ctrl-C is 3 and nothing more",
       {Down(SDL_SCANCODE_C, KMOD_LCTRL, 'c')},
       {{3, 0x2E}},
       "\x03"},
      {"Ctrl with the layout's letter (AZERTY A on the Q key)",
       {Down(SDL_SCANCODE_Q, KMOD_LCTRL, 'a')},
       {{1, 0x10}},
       "\x01"},
      {"Ctrl-2", {Down(SDL_SCANCODE_2, KMOD_RCTRL), Text("2")}, {{0, 0x03}}, Bytes({0, 0x03})},
      {"Ctrl-Break leaves its mark; the key behind it is read at once",
       {Down(SDL_SCANCODE_PAUSE, KMOD_LCTRL), Down(SDL_SCANCODE_A, KMOD_NONE, 'a'), Text("a")},
       {{0, 0}, {'a', 0x1E}},
       "a"},
      {"Pause alone is no keystroke", {Down(SDL_SCANCODE_PAUSE)}, {}, ""},
      {"Ctrl-PrtSc", {Down(SDL_SCANCODE_PRINTSCREEN, KMOD_LCTRL)}, {{0, 0x72}}, Bytes({0, 0x72})},
      {"'a' typed", {Down(SDL_SCANCODE_A, KMOD_NONE, 'a'), Text("a")}, {{'a', 0x1E}}, "a"},
      {"a key repeat is a keystroke",
       {Down(SDL_SCANCODE_A), Text("a"), Down(SDL_SCANCODE_A), Text("a")},
       {{'a', 0x1E}, {'a', 0x1E}},
       "aa"},
      {"'é' becomes its code page 437 code", {Text("\xc3\xa9")}, {{0x82, 0}}, "\x82"},
      {"'€' has no code and is swallowed", {Text("\xe2\x82\xac")}, {}, ""},
      {"'α' is E0h, a key without a character on the enhanced keyboard",
       {Text("\xce\xb1")},
       {{0xE0, 0}},
       ""},
      {"text after a key's release counts (an input method's)",
       {Down(SDL_SCANCODE_UP), Up(SDL_SCANCODE_UP), Text("x")},
       {{0xE0, 0x48}, {'x', 0x2D}},
       Bytes({0, 0x48, 'x'})},
      {"Enter", {Down(SDL_SCANCODE_RETURN)}, {{13, 0x1C}}, "\r"},
      {"keypad Enter", {Down(SDL_SCANCODE_KP_ENTER)}, {{13, 0xE0}}, "\r"},
      {"Ctrl-Enter", {Down(SDL_SCANCODE_RETURN, KMOD_LCTRL)}, {{10, 0x1C}}, "\n"},
      {"Backspace", {Down(SDL_SCANCODE_BACKSPACE)}, {{8, 0x0E}}, "\b"},
      {"Tab", {Down(SDL_SCANCODE_TAB)}, {{9, 0x0F}}, "\t"},
      {"Shift-Tab", {Down(SDL_SCANCODE_TAB, KMOD_LSHIFT)}, {{0, 0x0F}}, Bytes({0, 0x0F})},
      {"Escape", {Down(SDL_SCANCODE_ESCAPE)}, {{27, 0x01}}, "\x1b"},
      {"Alt with keypad 6 5 types A when Alt is released",
       {Down(SDL_SCANCODE_LALT, KMOD_LALT), Down(SDL_SCANCODE_KP_6, KMOD_LALT | KMOD_NUM),
        Text("6"), Down(SDL_SCANCODE_KP_5, KMOD_LALT | KMOD_NUM), Up(SDL_SCANCODE_LALT)},
       {{'A', 0}},
       "A"},
      {"Alt with keypad 3 0 0 counts modulo 256",
       {Down(SDL_SCANCODE_KP_3, KMOD_LALT), Down(SDL_SCANCODE_KP_0, KMOD_LALT),
        Down(SDL_SCANCODE_KP_0, KMOD_LALT), Up(SDL_SCANCODE_RALT)},
       {{44, 0}},
       ","},
      {"a modifier on its own is no keystroke",
       {Down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), Up(SDL_SCANCODE_LSHIFT), Up(SDL_SCANCODE_LALT)},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, as is the translator, so no half-typed Alt number or pending swallowing
    // reaches the next one. The callback holds references to `strokes` and `buffer`, which is why
    // both are declared before the translator.
    std::vector<KeyStroke> strokes;
    Buffer buffer;
    KeyTranslator translator([&](KeyStroke key) {
      strokes.push_back(key);
      buffer.keys.Push(key);
    });
    // One translator takes the whole sequence in order, because swallowing and the Alt number
    // depend on the events before.
    for (const SDL_Event& event : c.events) translator.Translate(event);
    // Compares the separate record, since the reading below empties the buffer.
    EXPECT_EQ(strokes, c.strokes);
    std::string text;
    while (!buffer.keys.Empty()) text += ReadKey(buffer);
    // The Ctrl-Break mark (0, 0) adds nothing here: that case reads back as just "a".
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace velk
