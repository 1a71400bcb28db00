/*
 * Turns a descriptor into keystrokes or plain input bytes, depending on whether it is a terminal.
 * Terminal bytes go through the decoder, whose callback appends finished keys to typed_, where
 * TakeKeystroke picks them up; other input is read in blocks and handed out byte by byte. Sleeping
 * is left to the host, which asks for the decoder's deadline before each keyboard wait.
 */
#include "platform/linux/linux_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/tty/tty_settings.h"

namespace velk {
namespace {

// Polls with a zero timeout, so it never sleeps. Hang-up and error count as readable, because only
// the read that follows can tell the caller that the input has ended.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

LinuxKeyboard::LinuxKeyboard(LinuxHost& host, RestoreStack& restore, int fd)
    : host_(host),
      restore_(restore),
      fd_(fd),
      console_(::isatty(fd) == 1),
      decoder_([this](KeyStroke key) { typed_.push_back(key); }) {
  if (console_ && ::tcgetattr(fd_, &saved_) == 0) {
    saved_valid_ = true;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // The undo is pushed before the settings change, so a signal arriving between the two still
    // finds it; saved_valid_ is set earlier because RestoreTerminal tests it.
    if (!restore_.Push(RestoreTerminal, this)) restore_.FailFull();
    SetTerminalSettings(fd_, raw);
  }
  host_.SetKeyboard(fd_, [this] { return DecoderDeadlineNs(); });
}

LinuxKeyboard::~LinuxKeyboard() {
  // The host's callback and the restore entry both hold this object's address, so neither may
  // outlive it.
  host_.SetKeyboard(-1, nullptr);
  if (saved_valid_) {
    restore_.Drop(RestoreTerminal, this);
    RestoreTerminal(this);
  }
}

void LinuxKeyboard::RestoreTerminal(void* self) noexcept {
  auto* keyboard = static_cast<LinuxKeyboard*>(self);
  if (keyboard->saved_valid_) SetTerminalSettings(keyboard->fd_, keyboard->saved_);
}

std::optional<std::uint64_t> LinuxKeyboard::DecoderDeadlineNs() const {
  if (!console_) return std::nullopt;
  // Keystrokes already decoded wait in the buffer, not on the terminal: no reason to sleep.
  if (!typed_.empty()) return 0;
  if (!decoder_.Pending()) return std::nullopt;
  return last_byte_ns_ + static_cast<std::uint64_t>(KeyDecoder::kEscapeTimeoutMs) * 1000000;
}

void LinuxKeyboard::TellDecoderTime() {
  if (!decoder_.Pending()) return;
  const std::uint64_t elapsed_ns = host_.NowNs() - last_byte_ns_;
  // Rounds down to whole milliseconds, so 49,999,999 ns is told as 49; the cap keeps the value
  // within an int.
  decoder_.Timeout(static_cast<int>(std::min<std::uint64_t>(elapsed_ns / 1000000, 1 << 30)));
}

void LinuxKeyboard::ReadTerminal() {
  if (terminal_gone_) return;
  // The host has just found nothing typed: a key typed since ends its next wait at once.
  if (host_.TakeKeyboardQuiet()) return;
  std::uint8_t buffer[256];
  while (Readable(fd_)) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      terminal_gone_ = true;  // end of file or EIO: the terminal hung up
      return;
    }
    // A sequence split across reads is still one sequence: time runs from its last byte.
    TellDecoderTime();
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i]);
    last_byte_ns_ = host_.NowNs();
    // A short read has emptied the terminal, which saves another poll; a full buffer may have left
    // more behind.
    if (n < static_cast<ssize_t>(sizeof buffer)) break;
  }
}

std::optional<KeyStroke> LinuxKeyboard::TakeKeystroke() {
  if (!console_) return std::nullopt;
  if (typed_.empty()) {
    ReadTerminal();
    // Needed even when nothing was read: a pending sequence may be completed by time alone, which
    // is why typed_ is tested again below.
    TellDecoderTime();
  }
  if (typed_.empty()) return std::nullopt;
  const KeyStroke key = typed_.front();
  typed_.pop_front();
  return key;
}

std::optional<std::uint8_t> LinuxKeyboard::ReadInputByte() {
  while (input_next_ >= input_.size()) {
    // Tested only once the block is used up, so bytes already read ahead are still delivered after
    // a request to end.
    if (input_ended_ || host_.EndRequested()) return std::nullopt;
    if (Readable(fd_)) {
      input_.resize(4096);
      const ssize_t n = ::read(fd_, input_.data(), input_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        input_.clear();
        input_next_ = 0;
        input_ended_ = true;
        return std::nullopt;
      }
      input_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      input_next_ = 0;
    } else {
      host_.Wait(WaitRequest{.keyboard = true});
    }
  }
  return input_[input_next_++];
}

void LinuxKeyboard::DiscardKeystrokes() {
  if (!console_) return;
  ReadTerminal();
  typed_.clear();
}

bool LinuxKeyboard::WaitForKeystroke() {
  // The key that ends the wait is consumed, and one already there wins over a request to end.
  while (!TakeKeystroke()) {
    if (host_.EndRequested() || terminal_gone_) return false;
    host_.Wait(WaitRequest{.keyboard = true});
  }
  return true;
}

}  // namespace velk
