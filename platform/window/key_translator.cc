#include "platform/window/key_translator.h"

#include <array>
#include <cstring>

#include "core/pc_keys.h"

namespace velk {
namespace {

// What a physical key is to the PC.
enum class Role : std::uint8_t {
  kNone,
  kText,         // types a character; `value` is the US layout's unshifted one (0 for none)
  kControl,      // Enter, Backspace, Tab, Escape: `value` indexes kControlForms
  kSeparate,     // a separate cursor or editing key: `value` is its NamedKey
  kKeypad,       // a keypad cursor or editing key: `value` is its NamedKey, `digit` its digit
  kFunction,     // F1-F12: `value` is the NamedKey
  kPause,        // Break with Ctrl
  kPrintScreen,  // Ctrl-PrtSc
  kAlt,          // a left or right Alt key, whose release ends a keypad number
};

struct KeyRole {
  Role role = Role::kNone;
  std::uint8_t value = 0;
  std::int8_t digit = -1;
};

// A control key's four forms, plain, Shift, Ctrl and Alt.
struct ControlForms {
  KeyStroke plain, shift, ctrl, alt;
};
enum ControlFormsRow : std::uint8_t { kEnter, kKeypadEnter, kBackspace, kTab, kEscape };
inline constexpr auto kControlForms = std::to_array<ControlForms>({
    {{13, 0x1C}, {13, 0x1C}, {10, 0x1C}, {0, 0x1C}},  // Enter
    {{13, 0xE0}, {13, 0xE0}, {10, 0xE0}, {0, 0xA6}},  // keypad Enter
    {{8, 0x0E}, {8, 0x0E}, {0x7F, 0x0E}, {0, 0x0E}},  // Backspace
    {{9, 0x0F}, {0, 0x0F}, {0, 0x94}, {0, 0xA5}},     // Tab
    {{27, 0x01}, {27, 0x01}, {27, 0x01}, {0, 0x01}},  // Escape
});
static_assert(kControlForms.size() == kEscape + 1, "one row for each ControlFormsRow");

// The control codes that Ctrl gives with keys other than letters, by the US character of the
// key; the scan code is the key's own.
struct CtrlCharacter {
  char key;
  std::uint8_t code;
};
inline constexpr auto kCtrlCharacters = std::to_array<CtrlCharacter>({
    {'2', 0x00},
    {'6', 0x1E},
    {'-', 0x1F},
    {'[', 0x1B},
    {'\\', 0x1C},
    {']', 0x1D},
    {' ', 0x20},
});

struct TextKey {
  SDL_Scancode scancode;
  char us;
};
inline constexpr auto kPunctuationKeys = std::to_array<TextKey>({
    {SDL_SCANCODE_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, '='},
    {SDL_SCANCODE_LEFTBRACKET, '['},
    {SDL_SCANCODE_RIGHTBRACKET, ']'},
    {SDL_SCANCODE_BACKSLASH, '\\'},
    {SDL_SCANCODE_NONUSHASH, '\\'},  // the ISO keyboard's key in the same place
    {SDL_SCANCODE_SEMICOLON, ';'},
    {SDL_SCANCODE_APOSTROPHE, '\''},
    {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_COMMA, ','},
    {SDL_SCANCODE_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, '/'},
    {SDL_SCANCODE_SPACE, ' '},
    {SDL_SCANCODE_NONUSBACKSLASH, 0},  // the ISO keyboard's 102nd key: no US character
    {SDL_SCANCODE_KP_DIVIDE, 0},       // the keypad's operators type their characters
    {SDL_SCANCODE_KP_MULTIPLY, 0},
});

struct NamedScancode {
  SDL_Scancode scancode;
  NamedKey key;
  std::int8_t digit = -1;
};
inline constexpr auto kSeparateKeys = std::to_array<NamedScancode>({
    {SDL_SCANCODE_UP, NamedKey::kUp},
    {SDL_SCANCODE_DOWN, NamedKey::kDown},
    {SDL_SCANCODE_LEFT, NamedKey::kLeft},
    {SDL_SCANCODE_RIGHT, NamedKey::kRight},
    {SDL_SCANCODE_HOME, NamedKey::kHome},
    {SDL_SCANCODE_END, NamedKey::kEnd},
    {SDL_SCANCODE_PAGEUP, NamedKey::kPageUp},
    {SDL_SCANCODE_PAGEDOWN, NamedKey::kPageDown},
    {SDL_SCANCODE_INSERT, NamedKey::kInsert},
    {SDL_SCANCODE_DELETE, NamedKey::kDelete},
});
inline constexpr auto kKeypadKeys = std::to_array<NamedScancode>({
    {SDL_SCANCODE_KP_8, NamedKey::kUp, 8},
    {SDL_SCANCODE_KP_2, NamedKey::kDown, 2},
    {SDL_SCANCODE_KP_4, NamedKey::kLeft, 4},
    {SDL_SCANCODE_KP_6, NamedKey::kRight, 6},
    {SDL_SCANCODE_KP_7, NamedKey::kHome, 7},
    {SDL_SCANCODE_KP_1, NamedKey::kEnd, 1},
    {SDL_SCANCODE_KP_9, NamedKey::kPageUp, 9},
    {SDL_SCANCODE_KP_3, NamedKey::kPageDown, 3},
    {SDL_SCANCODE_KP_0, NamedKey::kInsert, 0},
    {SDL_SCANCODE_KP_PERIOD, NamedKey::kDelete},
    {SDL_SCANCODE_KP_5, NamedKey::kBegin, 5},
});
inline constexpr auto kFunctionKeys = std::to_array<NamedScancode>({
    {SDL_SCANCODE_F1, NamedKey::kF1},
    {SDL_SCANCODE_F2, NamedKey::kF2},
    {SDL_SCANCODE_F3, NamedKey::kF3},
    {SDL_SCANCODE_F4, NamedKey::kF4},
    {SDL_SCANCODE_F5, NamedKey::kF5},
    {SDL_SCANCODE_F6, NamedKey::kF6},
    {SDL_SCANCODE_F7, NamedKey::kF7},
    {SDL_SCANCODE_F8, NamedKey::kF8},
    {SDL_SCANCODE_F9, NamedKey::kF9},
    {SDL_SCANCODE_F10, NamedKey::kF10},
    {SDL_SCANCODE_F11, NamedKey::kF11},
    {SDL_SCANCODE_F12, NamedKey::kF12},
});
static_assert(kFunctionKeys.size() == 12, "F1 to F12");

// Every physical key that SDL numbers below 256, by its role.
constexpr std::size_t kRoleCount = 256;
constexpr std::array<KeyRole, kRoleCount> BuildRoles() {
  std::array<KeyRole, kRoleCount> roles{};
  for (int i = 0; i < 26; ++i) {
    roles[SDL_SCANCODE_A + i] = {Role::kText, static_cast<std::uint8_t>('a' + i)};
  }
  for (int i = 0; i < 10; ++i) {  // SDL numbers the digit row 1 to 9, then 0
    roles[SDL_SCANCODE_1 + i] = {Role::kText, static_cast<std::uint8_t>(i == 9 ? '0' : '1' + i)};
  }
  for (const TextKey& key : kPunctuationKeys) {
    roles[key.scancode] = {Role::kText, static_cast<std::uint8_t>(key.us)};
  }
  roles[SDL_SCANCODE_KP_MINUS] = {Role::kText, 0};
  roles[SDL_SCANCODE_KP_PLUS] = {Role::kText, 0};
  roles[SDL_SCANCODE_RETURN] = {Role::kControl, kEnter};
  roles[SDL_SCANCODE_RETURN2] = {Role::kControl, kEnter};
  roles[SDL_SCANCODE_KP_ENTER] = {Role::kControl, kKeypadEnter};
  roles[SDL_SCANCODE_BACKSPACE] = {Role::kControl, kBackspace};
  roles[SDL_SCANCODE_TAB] = {Role::kControl, kTab};
  roles[SDL_SCANCODE_ESCAPE] = {Role::kControl, kEscape};
  for (const NamedScancode& key : kSeparateKeys) {
    roles[key.scancode] = {Role::kSeparate, static_cast<std::uint8_t>(key.key)};
  }
  for (const NamedScancode& key : kKeypadKeys) {
    roles[key.scancode] = {Role::kKeypad, static_cast<std::uint8_t>(key.key), key.digit};
  }
  for (const NamedScancode& key : kFunctionKeys) {
    roles[key.scancode] = {Role::kFunction, static_cast<std::uint8_t>(key.key)};
  }
  roles[SDL_SCANCODE_PAUSE] = {Role::kPause};
  roles[SDL_SCANCODE_PRINTSCREEN] = {Role::kPrintScreen};
  roles[SDL_SCANCODE_LALT] = {Role::kAlt};
  roles[SDL_SCANCODE_RALT] = {Role::kAlt};
  return roles;
}
inline constexpr std::array<KeyRole, kRoleCount> kRoles = BuildRoles();

static_assert(kRoles[SDL_SCANCODE_0].value == '0' && kRoles[SDL_SCANCODE_9].value == '9');
static_assert(kRoles[SDL_SCANCODE_KP_8].role == Role::kKeypad);

KeyRole RoleOf(SDL_Scancode scancode) {
  const auto index = static_cast<std::size_t>(scancode);
  return index < kRoleCount ? kRoles[index] : KeyRole{};
}

// The held modifiers that count, as the key tables count them. AltGr (Mode) is not Alt.
std::uint8_t ModifiersOf(std::uint16_t mod) {
  std::uint8_t modifiers = 0;
  if (mod & KMOD_SHIFT) modifiers |= kModShift;
  if (mod & KMOD_CTRL) modifiers |= kModCtrl;
  if ((mod & KMOD_ALT) && !(mod & KMOD_MODE)) modifiers |= kModAlt;
  return modifiers;
}

// The tables give {0, 0} where the PC has no keystroke for a combination.
std::optional<KeyStroke> Known(KeyStroke stroke) {
  if (stroke.character == 0 && stroke.scan == 0) return std::nullopt;
  return stroke;
}

KeyStroke ControlStroke(const ControlForms& forms, std::uint8_t modifiers) {
  if (modifiers & kModAlt) return forms.alt;
  if (modifiers & kModCtrl) return forms.ctrl;
  if (modifiers & kModShift) return forms.shift;
  return forms.plain;
}

// Ctrl or Alt with a key that types a character; {0, 0} where the PC has nothing.
KeyStroke ModifiedTextStroke(char us, SDL_Keycode layout, std::uint8_t modifiers) {
  if (us == 0) return {};
  const KeyStroke plain = kAsciiKeys[static_cast<unsigned char>(us)];
  if (modifiers & kModAlt) return AltKeyStrokeOf(plain);
  // Ctrl with a letter: the layout's letter, so that Ctrl-A is 1 on any Latin layout.
  const char letter = (layout >= 'a' && layout <= 'z') ? static_cast<char>(layout)
                      : (us >= 'a' && us <= 'z')       ? us
                                                       : 0;
  if (letter != 0) return {static_cast<std::uint8_t>(letter - 'a' + 1), plain.scan};
  for (const CtrlCharacter& c : kCtrlCharacters) {
    if (c.key == us) return {c.code, plain.scan};
  }
  return {};
}

}  // namespace

KeyTranslator::KeyTranslator(std::function<void(KeyStroke)> emit)
    : emit_(std::move(emit)), text_decoder_([this](KeyStroke key) { emit_(key); }) {}

void KeyTranslator::Reset() {
  swallow_text_ = false;
  alt_number_.reset();
  if (text_decoder_.Pending()) text_decoder_.Timeout(1 << 30);
}

void KeyTranslator::Translate(const SDL_Event& event) {
  if (event.type == SDL_TEXTINPUT) {
    if (!swallow_text_) Text(event.text.text);
    return;
  }
  swallow_text_ = false;
  if (event.type == SDL_KEYDOWN) {
    KeyDown(event.key);
  } else if (event.type == SDL_KEYUP) {
    KeyUp(event.key);
  }
}

void KeyTranslator::KeyDown(const SDL_KeyboardEvent& key) {
  const KeyRole role = RoleOf(key.keysym.scancode);
  const std::uint8_t modifiers = ModifiersOf(key.keysym.mod);
  const bool num_lock = (key.keysym.mod & KMOD_NUM) != 0;
  if (role.role != Role::kKeypad && role.role != Role::kAlt) alt_number_.reset();

  std::optional<KeyStroke> stroke;
  switch (role.role) {
    case Role::kNone:
    case Role::kAlt:
      return;
    case Role::kText:
      if ((modifiers & (kModAlt | kModCtrl)) == 0) return;  // the text input brings it
      stroke = Known(ModifiedTextStroke(static_cast<char>(role.value), key.keysym.sym, modifiers));
      break;
    case Role::kControl:
      stroke = ControlStroke(kControlForms[role.value], modifiers);
      break;
    case Role::kSeparate: {
      const KeyStroke named = KeyStrokeOf(static_cast<NamedKey>(role.value), modifiers);
      // The enhanced keyboard marks the separate keys with 0xE0, except in their Alt forms.
      if (named.scan != 0) {
        stroke = KeyStroke{static_cast<std::uint8_t>((modifiers & kModAlt) ? 0 : 0xE0), named.scan};
      }
      break;
    }
    case Role::kKeypad:
      if (modifiers & kModAlt) {
        // Nothing now: the number goes when Alt is released.
        if (role.digit >= 0) {
          alt_number_ = (alt_number_.value_or(0) * 10 + static_cast<unsigned>(role.digit)) % 256;
        }
      } else if (modifiers & kModCtrl) {
        stroke = Known(KeyStrokeOf(static_cast<NamedKey>(role.value), kModCtrl));
      } else if (num_lock != ((modifiers & kModShift) != 0)) {
        return;  // the digit or point comes as text input
      } else {
        stroke = Known(KeyStrokeOf(static_cast<NamedKey>(role.value), 0));
      }
      break;
    case Role::kFunction:
      stroke = Known(KeyStrokeOf(static_cast<NamedKey>(role.value), modifiers));
      break;
    case Role::kPause:
      // Pause alone holds the PC's output and makes no keystroke; with Ctrl it is Break, whose
      // mark is character 0 with scan code 0.
      if (modifiers & kModCtrl) stroke = KeyStroke{0, 0};
      break;
    case Role::kPrintScreen:
      if ((modifiers & kModCtrl) && !(modifiers & kModAlt)) stroke = KeyStroke{0, 0x72};
      break;
  }
  swallow_text_ = true;
  if (stroke) emit_(*stroke);
}

void KeyTranslator::KeyUp(const SDL_KeyboardEvent& key) {
  if (RoleOf(key.keysym.scancode).role != Role::kAlt || !alt_number_) return;
  emit_(KeyStroke{static_cast<std::uint8_t>(*alt_number_), 0});
  alt_number_.reset();
}

void KeyTranslator::Text(const char* utf8) {
  const std::size_t length = ::strnlen(utf8, SDL_TEXTINPUTEVENT_TEXT_SIZE);
  text_decoder_.Feed(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8), length));
  // SDL never splits a character between two events: whatever is left unfinished is dropped.
  if (text_decoder_.Pending()) text_decoder_.Timeout(1 << 30);
}

}  // namespace velk
