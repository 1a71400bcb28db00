/*
 * Gathers bytes in pending_ and writes them out at 64 KiB or at Flush; once a write fails for
 * good, gone_ is set and later bytes are dropped.
 */
#include "platform/linux/linux_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velk {

bool WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full non-blocking descriptor is polled for at most 100 ms, then written again whatever
      // poll said.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

LinuxOutput::LinuxOutput(int fd) : fd_(fd), console_(::isatty(fd) == 1) {}

void LinuxOutput::Write(std::string_view bytes) {
  if (gone_) return;
  pending_.append(bytes);
  if (pending_.size() >= 64 * 1024) Flush();
}

void LinuxOutput::Flush() {
  if (gone_ || pending_.empty()) return;
  if (!WriteAll(fd_, pending_)) gone_ = true;
  pending_.clear();
}

}  // namespace velk
