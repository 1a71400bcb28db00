// The simulated keyboard: keystrokes typed at chosen moments into the type-ahead buffer, or,
// redirected, the bytes of a standard input that ends where the script ends.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_host.h"

namespace velk::sim {

class SimKeyboard final : public Keyboard {
 public:
  SimKeyboard(SimClock& clock, SimHost& host);

  // Scripting.
  void SetConsole(bool console) { console_ = console; }
  void SetEnhanced(bool enhanced) { enhanced_ = enhanced; }
  void Type(std::uint64_t at_ns, KeyStroke key);
  // Each byte a keystroke with scan code 0 (for a redirected input: each byte an input byte).
  void TypeText(std::uint64_t at_ns, std::string_view text);
  // The Escape key.
  void TypeEscape(std::uint64_t at_ns) { Type(at_ns, KeyStroke{27, 0x01}); }

  std::optional<std::uint64_t> NextKeyNs() const;
  std::size_t Waiting() const;  // keystrokes typed by now and not yet taken

  bool IsConsole() const override { return console_; }
  bool Enhanced() const override { return enhanced_; }
  std::optional<KeyStroke> TakeKeystroke() override;
  std::optional<std::uint8_t> ReadInputByte() override;
  void DiscardKeystrokes() override;
  bool WaitForKeystroke() override;

 private:
  struct Typed {
    std::uint64_t at_ns;
    KeyStroke key;
  };

  SimClock& clock_;
  SimHost& host_;
  bool console_ = true;
  bool enhanced_ = false;
  std::deque<Typed> typed_;  // in the order typed
};

}  // namespace velk::sim
