#include "platform/tty/tty_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/tty/tty_settings.h"

namespace velk {

termios RawLineSettings(const termios& original, speed_t speed, const LineFormat& format) {
  termios line = original;
  ::cfmakeraw(&line);
  line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | IUCLC | IMAXBEL);
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  line.c_cflag |= CLOCAL | CREAD | (format.data_bits == 7 ? CS7 : CS8);
  if (format.parity != Parity::kNone) line.c_cflag |= PARENB;
  if (format.parity == Parity::kOdd) line.c_cflag |= PARODD;
  if (format.stop_bits == 2) line.c_cflag |= CSTOPB;
  // Seven data bits: whatever comes in bit 7 (a parity bit a driver passed on) is not data.
  if (format.data_bits == 7) line.c_iflag |= ISTRIP;
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  ::cfsetispeed(&line, speed);
  ::cfsetospeed(&line, speed);
  return line;
}

bool MakeRaw(int fd, speed_t speed, const LineFormat& format) {
  termios now{};
  if (::tcgetattr(fd, &now) != 0) return false;
  const termios raw = RawLineSettings(now, speed, format);
  return ::tcsetattr(fd, TCSANOW, &raw) == 0;
}

UniqueFd OpenTty(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

TtyTake TtyTake::Of(UniqueFd fd, bool exclusive) {
  termios original{};
  if (::tcgetattr(fd.Get(), &original) != 0) {
    return {.refusal = Refusal::kNotATerminal, .error = errno};
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return {.refusal = errno == EWOULDBLOCK ? Refusal::kHeld : Refusal::kLockFailed,
            .error = errno};
  }
  if (exclusive) ::ioctl(fd.Get(), TIOCEXCL);  // no other open while we hold it (root excepted)
  return {.tty = TakenTty(std::move(fd), original, exclusive)};
}

bool TakenTty::PutBack() const noexcept {
  return SetTerminalSettings(fd_.Get(), original_);
}

TakenTty::~TakenTty() {
  if (!fd_.Valid()) return;  // moved from
  if (put_back_) PutBack();
  if (exclusive_) ::ioctl(fd_.Get(), TIOCNXCL);
  ::flock(fd_.Get(), LOCK_UN);
}  // fd_ closes

}  // namespace velk
