#include "platform/terminal/key_decoder.h"

#include <optional>
#include <utility>

#include "core/cp437.h"

namespace velk {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr int kMostParameters = 3;
constexpr int kLargestParameter = 65535;

// The numeric parameters of a sequence, when it has nothing else: no private marker, no
// intermediate byte, no sub-parameter. Anything else is no key of ours.
struct Parameters {
  bool plain = true;
  int count = 0;
  std::array<int, kMostParameters> values{};  // 0 where omitted
};

Parameters ParseParameters(std::span<const std::uint8_t> bytes) {
  Parameters parsed;
  if (bytes.empty()) return parsed;
  parsed.count = 1;
  for (std::uint8_t byte : bytes) {
    if (byte >= '0' && byte <= '9') {
      int& value = parsed.values[parsed.count - 1];
      value = value * 10 + (byte - '0');
      if (value > kLargestParameter) return Parameters{.plain = false};
    } else if (byte == ';' && parsed.count < kMostParameters) {
      ++parsed.count;
    } else {
      return Parameters{.plain = false};
    }
  }
  return parsed;
}

// xterm's modifier parameter (1 + the modifier bits); omitted or 0 means none. Bits beyond
// Shift, Alt and Ctrl (Meta, Super and the like) have no PC counterpart and are ignored.
std::optional<std::uint8_t> ModifierBits(int parameter) {
  if (parameter == 0) return 0;
  if (parameter > 256) return std::nullopt;
  return static_cast<std::uint8_t>((parameter - 1) & kModKnown);
}

template <typename Table>
auto FindFinal(const Table& table, std::uint8_t final) -> const typename Table::value_type* {
  for (const auto& row : table) {
    if (static_cast<std::uint8_t>(row.final) == final) return &row;
  }
  return nullptr;
}

const NumberKey* FindNumber(int number) {
  for (const NumberKey& row : kTildeKeys) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

}  // namespace

KeyDecoder::KeyDecoder(std::function<void(KeyStroke)> emit) : emit_(std::move(emit)) {
  if (!emit_) emit_ = [](KeyStroke) {};
}

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) Feed(byte);
}

void KeyDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      return OnGround(byte);
    case State::kEscape:
      return OnEscape(byte);
    case State::kEscapeEscape:
      return OnEscapeEscape(byte);
    case State::kSequence:
      return OnSequence(byte);
    case State::kLinuxFunction:
      return OnLinuxFunction(byte);
    case State::kMouse:
      return OnMouse(byte);
    case State::kString:
      return OnString(byte);
    case State::kStringEscape:
      return OnStringEscape(byte);
    case State::kUtf8:
      return OnUtf8(byte);
  }
}

void KeyDecoder::Timeout(int elapsed_ms) {
  if (elapsed_ms < kEscapeTimeoutMs || state_ == State::kGround) return;
  const KeyStroke escape = kAsciiKeys[kEsc];
  switch (state_) {
    case State::kEscape:
      Emit(escape);
      break;
    case State::kEscapeEscape:
      Emit(escape);
      Emit(escape);
      break;
    case State::kSequence:
      // ESC [ or ESC O and then quiet: the user typed Alt-[ or Alt-O (Alt-Shift-O).
      if (held_size_ == 0 && !overlong_) {
        if (alt_) Emit(escape);
        Emit(AltKeyStrokeOf(kAsciiKeys[ss3_ ? 'O' : '[']));
      }
      break;
    case State::kString:
      // Likewise ESC P, ESC ] or ESC _ with nothing after it is Alt with that key.
      if (string_length_ == 0) Emit(AltKeyStrokeOf(kAsciiKeys[introducer_]));
      break;
    default:
      break;  // an incomplete sequence or character is swallowed whole
  }
  Reset();
}

void KeyDecoder::OnGround(std::uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte < 0x80) {
    Emit(kAsciiKeys[byte]);
  } else {
    StartUtf8(byte);  // a byte that cannot lead a character is swallowed
  }
}

void KeyDecoder::OnEscape(std::uint8_t byte) {
  switch (byte) {
    case '[':
    case 'O':
      state_ = State::kSequence;
      ss3_ = byte == 'O';
      return;
    case ']':
    case 'P':
    case '_':
      state_ = State::kString;
      introducer_ = byte;
      string_length_ = 0;
      return;
    case kEsc:
      state_ = State::kEscapeEscape;
      return;
    default:
      break;
  }
  alt_ = true;
  if (byte < 0x80) {
    EmitCharacter(byte);
    Reset();
  } else if (!StartUtf8(byte)) {
    Reset();
  }
}

void KeyDecoder::OnEscapeEscape(std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    alt_ = true;
    state_ = State::kSequence;
    ss3_ = byte == 'O';
    return;
  }
  Emit(kAsciiKeys[kEsc]);
  state_ = State::kEscape;
  OnEscape(byte);
}

bool KeyDecoder::IsRxvtShiftFinal(std::uint8_t byte) const {
  if (byte != '$' || ss3_ || held_size_ == 0 || overlong_) return false;
  for (std::size_t i = 0; i < held_size_; ++i) {
    if (held_[i] < '0' || held_[i] > '9') return false;
  }
  return true;
}

void KeyDecoder::OnSequence(std::uint8_t byte) {
  const bool keypad_space = ss3_ && byte == ' ' && held_size_ == 0 && !overlong_;
  if ((byte >= 0x40 && byte <= 0x7E) || keypad_space || IsRxvtShiftFinal(byte)) {
    FinishSequence(byte);
  } else if (byte >= 0x20 && byte <= 0x3F) {
    if (held_size_ < held_.size()) {
      held_[held_size_++] = byte;
    } else {
      overlong_ = true;  // swallowed up to its final byte
    }
  } else {
    Restart(byte);
  }
}

void KeyDecoder::FinishSequence(std::uint8_t final) {
  if (overlong_) return Reset();
  if (ss3_) return FinishSs3(final);
  FinishCsi(final);
}

void KeyDecoder::FinishCsi(std::uint8_t final) {
  if (held_size_ == 0 && final == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  if (held_size_ == 0 && final == 'M') {
    state_ = State::kMouse;  // a mouse report in the oldest form: three raw bytes follow
    mouse_bytes_left_ = 3;
    return;
  }
  const Parameters parameters = ParseParameters({held_.data(), held_size_});
  if (!parameters.plain) return Reset();
  const int first = parameters.values[0];
  const int second = parameters.values[1];

  if (const ModifierFinal* tilde = FindFinal(kTildeFinals, final)) {
    const int most = final == '~' ? 2 : 1;
    const NumberKey* key = FindNumber(first);
    const std::optional<std::uint8_t> modifiers = ModifierBits(second);
    if (parameters.count >= 1 && parameters.count <= most && key != nullptr && modifiers) {
      EmitNamed(key->key, key->implied | tilde->modifiers | *modifiers);
    }
  } else if (const FinalKey* key = FindFinal(kCsiLetterKeys, final)) {
    const std::optional<std::uint8_t> modifiers = ModifierBits(second);
    if (parameters.count <= 2 && first <= 1 && modifiers) {
      EmitNamed(key->key, key->implied | *modifiers);
    }
  }
  Reset();
}

void KeyDecoder::FinishSs3(std::uint8_t final) {
  const Parameters parameters = ParseParameters({held_.data(), held_size_});
  if (!parameters.plain) return Reset();
  if (const FinalCharacter* keypad = FindFinal(kSs3KeypadCharacters, final)) {
    EmitCharacter(static_cast<std::uint8_t>(keypad->character));
  } else if (const FinalKey* key = FindFinal(kSs3Keys, final)) {
    // `SS3 m X` carries the modifier first; `SS3 1 ; m X` second, as CSI does.
    const int count = parameters.count;
    const int first = parameters.values[0];
    const std::optional<std::uint8_t> modifiers =
        count == 2 ? (first <= 1 ? ModifierBits(parameters.values[1]) : std::nullopt)
                   : ModifierBits(first);
    if (count <= 2 && modifiers) EmitNamed(key->key, key->implied | *modifiers);
  }
  Reset();
}

void KeyDecoder::OnLinuxFunction(std::uint8_t byte) {
  if (const FinalKey* key = FindFinal(kLinuxConsoleKeys, byte)) {
    EmitNamed(key->key, key->implied);
    Reset();
  } else if (byte >= 0x20 && byte <= 0x7E) {
    Reset();
  } else {
    Restart(byte);
  }
}

void KeyDecoder::OnMouse(std::uint8_t byte) {
  if (byte < 0x20) return Restart(byte);  // the report's bytes are never control bytes
  if (--mouse_bytes_left_ == 0) Reset();
}

void KeyDecoder::OnString(std::uint8_t byte) {
  if (byte == kBel) {
    Reset();
  } else if (byte == kEsc) {
    state_ = State::kStringEscape;
  } else {
    ++string_length_;  // the contents are not kept, only whether there were any
  }
}

void KeyDecoder::OnStringEscape(std::uint8_t byte) {
  Reset();
  // ESC \ is the string terminator; any other ESC abandons the string and opens a new sequence.
  if (byte != '\\') {
    state_ = State::kEscape;
    OnEscape(byte);
  }
}

bool KeyDecoder::StartUtf8(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuation_bytes_left_ = 1;
    code_point_ = byte & 0x1F;
    smallest_code_point_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuation_bytes_left_ = 2;
    code_point_ = byte & 0x0F;
    smallest_code_point_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuation_bytes_left_ = 3;
    code_point_ = byte & 0x07;
    smallest_code_point_ = 0x10000;
  } else {
    return false;
  }
  state_ = State::kUtf8;
  return true;
}

void KeyDecoder::OnUtf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) return Restart(byte);
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--continuation_bytes_left_ > 0) return;
  const char32_t code_point = code_point_;
  // Surrogates need no test: code page 437 has none of them.
  const bool valid = code_point >= smallest_code_point_ && code_point <= 0x10FFFF;
  // Alt with a character beyond ASCII has no PC code.
  const bool with_alt = alt_;
  Reset();
  if (!valid || with_alt) return;
  if (const std::optional<std::uint8_t> code = Cp437FromUnicode(code_point)) {
    Emit({*code, 0});
  }
}

void KeyDecoder::Restart(std::uint8_t byte) {
  Reset();
  OnGround(byte);
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  alt_ = false;
  ss3_ = false;
  overlong_ = false;
  held_size_ = 0;
  string_length_ = 0;
  mouse_bytes_left_ = 0;
  continuation_bytes_left_ = 0;
}

void KeyDecoder::Emit(KeyStroke stroke) {
  // {0, 0} would read as the Ctrl-Break mark; here it only ever means "no PC code".
  if (stroke.character == 0 && stroke.scan == 0) return;
  emit_(stroke);
}

void KeyDecoder::EmitNamed(NamedKey key, std::uint8_t modifiers) {
  Emit(KeyStrokeOf(key, alt_ ? modifiers | kModAlt : modifiers));
}

void KeyDecoder::EmitCharacter(std::uint8_t ascii) {
  const KeyStroke plain = kAsciiKeys[ascii & 0x7F];
  Emit(alt_ ? AltKeyStrokeOf(plain) : plain);
}

}  // namespace velk
