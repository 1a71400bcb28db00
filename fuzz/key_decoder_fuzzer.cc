// Fuzz target: the terminal key decoder fed any byte stream, with the terminal's quiet spells
// (Timeout) anywhere in it, read through ReadKey as the main loop reads it.
//
// Input: a byte whose lowest bit tells whether the keyboard counts as enhanced, then the bytes
// typed at the terminal, in order; FFh starts a quiet spell of as many ms as the next byte says
// (modulo 121), except that FFh FFh types FFh.
//
// Properties: every KeyText is empty, one byte that is a character (neither 0 nor the
// swallowed FDh), or 0 and an accepted scan code; no byte or quiet spell emits more than
// kMostKeysPerByte keystrokes, and none is the Ctrl-Break mark; a quiet spell of the escape
// time always settles what is held; from the ground state an ASCII byte other than ESC is one
// key at once (a printable one as itself), so no garbage before it can swallow plain typing;
// and after anything at all, a long quiet spell and a typed "q" give exactly the key q.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "console/read_key.h"
#include "core/key_buffer.h"
#include "fuzz/fuzz_check.h"
#include "platform/terminal/key_decoder.h"

namespace {

using velk::KeyStroke;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kQuietMark = 0xFF;
constexpr int kLongestQuietMs = 120;

// The terminal side of the keyboard, as the program sees it: a decoder filling the type-ahead
// buffer that ReadKey reads.
class DecodedKeyboard final : public velk::Keyboard {
 public:
  explicit DecodedKeyboard(bool enhanced) : enhanced_(enhanced) {}

  // Emitted by the decoder since the last call.
  std::vector<KeyStroke> TakeEmitted() { return std::exchange(emitted_, {}); }
  std::size_t Waiting() const { return buffer_.Size(); }

  bool IsConsole() const override { return true; }
  bool Enhanced() const override { return enhanced_; }
  std::optional<KeyStroke> TakeKeystroke() override { return buffer_.Pop(); }
  std::optional<std::uint8_t> ReadInputByte() override { return std::nullopt; }
  void DiscardKeystrokes() override { buffer_.Clear(); }
  bool WaitForKeystroke() override { return buffer_.Pop().has_value(); }

  velk::KeyDecoder decoder{[this](KeyStroke stroke) {
    emitted_.push_back(stroke);
    buffer_.Push(stroke);
  }};

 private:
  bool enhanced_;
  velk::KeyBuffer buffer_;
  std::vector<KeyStroke> emitted_;
};

void CheckKeyText(const velk::Text& key) {
  VELK_FUZZ_CHECK(key.size() <= 2);
  if (key.size() == 1) {
    const auto character = static_cast<std::uint8_t>(key[0]);
    VELK_FUZZ_CHECK(character != 0 && character != 0xFD);
  }
  if (key.size() == 2) {
    VELK_FUZZ_CHECK(key[0] == '\0');
    VELK_FUZZ_CHECK(velk::AcceptedScanCodes[static_cast<std::uint8_t>(key[1])]);
  }
}

// What one step emitted, checked, then read out the way the main loop reads keys.
std::vector<KeyStroke> Settle(DecodedKeyboard& keyboard) {
  std::vector<KeyStroke> emitted = keyboard.TakeEmitted();
  VELK_FUZZ_CHECK(emitted.size() <= static_cast<std::size_t>(velk::KeyDecoder::kMostKeysPerByte));
  for (const KeyStroke& stroke : emitted) {
    VELK_FUZZ_CHECK(!(stroke.character == 0 && stroke.scan == 0));
  }
  while (keyboard.Waiting() > 0) CheckKeyText(velk::ReadKey(keyboard));
  VELK_FUZZ_CHECK(velk::ReadKey(keyboard).empty());
  return emitted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::ByteReader input(data, size);
  DecodedKeyboard keyboard((input.Byte() & 1) != 0);
  velk::KeyDecoder& decoder = keyboard.decoder;

  while (!input.Empty()) {
    std::uint8_t byte = input.Byte();
    if (byte == kQuietMark) {
      byte = input.Byte();
      if (byte != kQuietMark) {
        const int quiet_ms = byte % (kLongestQuietMs + 1);
        decoder.Timeout(quiet_ms);
        Settle(keyboard);
        if (quiet_ms >= velk::KeyDecoder::kEscapeTimeoutMs) VELK_FUZZ_CHECK(!decoder.Pending());
        continue;
      }
    }
    const bool ground = !decoder.Pending();
    decoder.Feed(byte);
    const std::vector<KeyStroke> emitted = Settle(keyboard);
    if (ground && byte < 0x80 && byte != kEsc) {
      VELK_FUZZ_CHECK(emitted.size() == 1 && !decoder.Pending());
      if (byte >= 0x20 && byte < 0x7F) VELK_FUZZ_CHECK(emitted[0].character == byte);
    }
  }

  decoder.Timeout(1000);
  Settle(keyboard);
  VELK_FUZZ_CHECK(!decoder.Pending());
  decoder.Feed('q');
  const std::vector<KeyStroke> emitted = Settle(keyboard);
  VELK_FUZZ_CHECK(emitted.size() == 1 && emitted[0].character == 'q' && !decoder.Pending());
  return 0;
}
