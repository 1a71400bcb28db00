// Standard output on Linux: a terminal ("the console") or anything else (a file, a pipe).
// Bytes are gathered and written at Flush; a reader that has gone away (EPIPE) is remembered so
// that the program can end as on Escape.
#pragma once

#include <string>
#include <string_view>

#include "platform/output.h"

namespace velk {

class LinuxOutput final : public StandardOutput {
 public:
  explicit LinuxOutput(int fd = 1);

  bool IsConsole() const override { return console_; }
  void Write(std::string_view bytes) override;
  void Flush() override;
  bool Gone() const { return gone_; }

 private:
  int fd_;
  bool console_;
  bool gone_ = false;
  std::string pending_;
};

// Writes every byte of `bytes` to `fd`, retrying on EINTR and waiting on EAGAIN. False when the
// descriptor refuses for good (EPIPE, EIO, ...).
bool WriteAll(int fd, std::string_view bytes) noexcept;

}  // namespace velk
