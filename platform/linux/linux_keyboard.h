// The keyboard on Linux. When standard input is a terminal it is put in raw mode (no echo, no
// line editing, no signals from Ctrl-C, Ctrl-\ or Ctrl-Z, no CR/NL translation, no XON/XOFF;
// output settings untouched) for the whole run, and what the terminal sends goes through the key
// decoder into the type-ahead buffer of PC keystrokes. Otherwise each byte of standard input is
// an input byte, read as the program asks for it.
//
// The terminal's settings are taken back through the restore stack on every way out.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/keyboard.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/restore_stack.h"
#include "platform/terminal/key_decoder.h"

namespace velk {

class LinuxKeyboard final : public Keyboard {
 public:
  LinuxKeyboard(LinuxHost& host, RestoreStack& restore, int fd = 0);
  ~LinuxKeyboard() override;
  LinuxKeyboard(const LinuxKeyboard&) = delete;
  LinuxKeyboard& operator=(const LinuxKeyboard&) = delete;

  bool IsConsole() const override { return console_; }
  bool Enhanced() const override { return false; }
  std::optional<KeyStroke> TakeKeystroke() override;
  std::optional<std::uint8_t> ReadInputByte() override;
  void DiscardKeystrokes() override;
  bool WaitForKeystroke() override;

  // When a wait for keys must end at the latest: at once while decoded keystrokes wait in the
  // buffer; while the decoder holds the start of a sequence, the moment it must hear that time
  // has passed.
  std::optional<std::uint64_t> DecoderDeadlineNs() const;
  // The terminal behind standard input has hung up.
  bool TerminalGone() const { return terminal_gone_; }

 private:
  // Reads whatever the terminal has sent, without waiting, into the decoder.
  void ReadTerminal();
  // Lets the decoder know how long it has been since the last byte.
  void TellDecoderTime();
  static void RestoreTerminal(void* self) noexcept;

  LinuxHost& host_;
  RestoreStack& restore_;
  int fd_;
  bool console_;
  bool terminal_gone_ = false;
  bool input_ended_ = false;
  termios saved_{};
  bool saved_valid_ = false;
  std::deque<KeyStroke> typed_;
  KeyDecoder decoder_;
  std::uint64_t last_byte_ns_ = 0;
  std::vector<std::uint8_t> input_;  // redirected input read ahead
  std::size_t input_next_ = 0;
};

}  // namespace velk
