// KeyDecoder: turns the bytes a terminal sends for typed keys into PC keystrokes (character
// code, scan code), the pairs that the keyboard's type-ahead buffer holds.
//
// Push-based and clock-free. The caller feeds every byte read from the terminal, in order, and
// tells the decoder how long the terminal has been quiet: a lone ESC is the Escape key only once
// kEscapeTimeoutMs have passed with no further byte, because the same byte opens every escape
// sequence. While Pending() the caller must call Timeout, before the next byte if that byte
// comes after a pause.
//
// What comes out:
// - keys named by the tables of key_sequences.h (cursor, editing and function keys with Shift,
//   Ctrl and Alt; Shift-Tab) as 0 and the PC scan code, whether or not the program's key read
//   accepts that scan code;
// - ASCII bytes as the PC's pair for them (DEL is Backspace, NUL is Ctrl-2);
// - ESC followed at once by a key: that key with Alt (ESC x is Alt-X, 0 and 2Dh); ESC ESC: the
//   first is Escape, except that ESC ESC [ and ESC ESC O are rxvt's Alt with a sequence;
// - a UTF-8 character as its code page 437 code with scan 0; swallowed when code page 437 has
//   no such character or the bytes are not valid UTF-8;
// - nothing at all for any other sequence: an unknown or malformed CSI or SS3 sequence, an OSC,
//   DCS or APC string (ended by BEL or ST), a mouse report, the bracketed-paste markers (the
//   pasted text itself comes through as keys). Such bytes never leak out as keys.
// At most kMostHeldBytes of a sequence are held; a longer one is swallowed up to its end and the
// decoder carries on after it. A byte that cannot belong to the sequence in progress (a control
// byte inside a CSI sequence, say) ends that sequence unseen and is decoded afresh.
//
// Keys without a character come with character 0, never the enhanced keyboard's 0xE0, so a
// keyboard fed by this decoder need not report itself Enhanced(); when it does not, the typed
// characters α (E0h) and ≡ (F0h) reach the program as themselves.
//
// Each byte fed and each Timeout emit at most kMostKeysPerByte keystrokes, so a caller with a
// bounded buffer can feed while that much room is left. `emit` must not call back into the
// decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/key_stroke.h"
#include "platform/terminal/key_sequences.h"

namespace velk {

class KeyDecoder {
 public:
  static constexpr int kEscapeTimeoutMs = 50;
  static constexpr std::size_t kMostHeldBytes = 64;
  static constexpr int kMostKeysPerByte = 2;

  explicit KeyDecoder(std::function<void(KeyStroke)> emit);

  void Feed(std::uint8_t byte);
  void Feed(std::span<const std::uint8_t> bytes);
  // `elapsed_ms` is how long it has been since the last byte fed (not since the last call).
  void Timeout(int elapsed_ms);
  // Bytes are held that a later byte or a Timeout will settle.
  bool Pending() const { return state_ != State::kGround; }

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,         // ESC
    kEscapeEscape,   // ESC ESC
    kSequence,       // ESC [ or ESC O, collecting parameter bytes
    kLinuxFunction,  // ESC [ [
    kMouse,          // ESC [ M, then three bytes
    kString,         // ESC ] , ESC P or ESC _, up to BEL or ST
    kStringEscape,   // an ESC inside such a string
    kUtf8,           // inside a multi-byte character
  };

  void OnGround(std::uint8_t byte);
  void OnEscape(std::uint8_t byte);
  void OnEscapeEscape(std::uint8_t byte);
  void OnSequence(std::uint8_t byte);
  void OnLinuxFunction(std::uint8_t byte);
  void OnMouse(std::uint8_t byte);
  void OnString(std::uint8_t byte);
  void OnStringEscape(std::uint8_t byte);
  void OnUtf8(std::uint8_t byte);

  // Opens a UTF-8 character at its lead byte; false when `byte` cannot lead one.
  bool StartUtf8(std::uint8_t byte);
  // The '$' that ends rxvt's Shift forms, not an intermediate byte of a longer sequence.
  bool IsRxvtShiftFinal(std::uint8_t byte) const;
  void FinishSequence(std::uint8_t final);
  void FinishCsi(std::uint8_t final);
  void FinishSs3(std::uint8_t final);
  // Drops whatever is held and decodes `byte` as if nothing had been.
  void Restart(std::uint8_t byte);
  void Reset();

  void Emit(KeyStroke stroke);  // nothing for {0, 0}
  void EmitNamed(NamedKey key, std::uint8_t modifiers);
  void EmitCharacter(std::uint8_t ascii);  // with Alt when the sequence had an extra ESC

  std::function<void(KeyStroke)> emit_;
  State state_ = State::kGround;
  bool alt_ = false;  // an extra ESC came before the sequence or character in progress
  bool ss3_ = false;  // the sequence in progress began with ESC O
  bool overlong_ = false;
  std::array<std::uint8_t, kMostHeldBytes> held_{};
  std::size_t held_size_ = 0;
  std::uint8_t introducer_ = 0;  // the byte after ESC that opened a string
  std::size_t string_length_ = 0;
  int mouse_bytes_left_ = 0;
  char32_t code_point_ = 0;
  char32_t smallest_code_point_ = 0;  // anything below is an overlong form
  int continuation_bytes_left_ = 0;
};

}  // namespace velk
