#include "platform/daemon/linux_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/daemon/linux_device_watch.h"

namespace velk {
namespace {

struct SpeedEntry {
  unsigned bits_per_second;
  speed_t code;
};

constexpr auto kSpeeds = std::to_array<SpeedEntry>({
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
});

std::string Describe(int error) {
  return std::strerror(error);
}

// The majors of the Unix 98 pseudo-terminal slaves.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;

bool IsPseudoTerminal(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  const unsigned major_number = major(status.st_rdev);
  return S_ISCHR(status.st_mode) && major_number >= kFirstPtsMajor && major_number <= kLastPtsMajor;
}

// The byte as a UART sending seven data bits and a parity bit puts it on the line.
std::uint8_t WithParity(std::uint8_t byte, Parity parity) {
  const std::uint8_t data = byte & 0x7F;
  const bool odd_ones = (__builtin_popcount(data) & 1) != 0;
  const bool bit = parity == Parity::kOdd ? !odd_ones : odd_ones;
  return static_cast<std::uint8_t>(data | (bit ? 0x80 : 0));
}

class LinuxLine final : public LineDevice {
 public:
  // `software_parity`: a pseudo-terminal keeps no character format (it is always 8N1); there
  // the parity bit of a seven-bit format is added to each byte written, as the receiver's UART
  // would see it, and stripped from the bytes read (ISTRIP).
  LinuxLine(int fd, const termios& original, std::optional<Parity> software_parity)
      : fd_(fd), original_(original), software_parity_(software_parity) {}
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;
  ~LinuxLine() override {
    if (!gone_) ::tcsetattr(fd_, TCSANOW, &original_);
    ::flock(fd_, LOCK_UN);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  // The clocks at once after the read, for when the bytes came.
  static LineTransfer Stamped(std::size_t count) {
    timespec monotonic{};
    timespec realtime{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    ::clock_gettime(CLOCK_REALTIME, &realtime);
    return {.count = count,
            .utc_ns = static_cast<std::int64_t>(realtime.tv_sec) * 1'000'000'000 + realtime.tv_nsec,
            .monotonic_ns = static_cast<std::uint64_t>(monotonic.tv_sec) * 1'000'000'000 +
                            static_cast<std::uint64_t>(monotonic.tv_nsec)};
  }

  LineTransfer Read(std::span<std::uint8_t> into) override {
    if (gone_) return {.gone = true};
    while (true) {
      const ssize_t n = ::read(fd_, into.data(), into.size());
      if (n > 0) return Stamped(static_cast<std::size_t>(n));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
      // End of file on a terminal device (hung up), or an error (EIO, ENXIO: unplugged).
      gone_ = true;
      return {.gone = true};
    }
  }

  LineTransfer Write(std::span<const std::uint8_t> bytes) override {
    if (gone_) return {.gone = true};
    if (software_parity_) {
      framed_.assign(bytes.begin(), bytes.end());
      for (std::uint8_t& byte : framed_) byte = WithParity(byte, *software_parity_);
      bytes = framed_;
    }
    while (true) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) return {.count = static_cast<std::size_t>(n)};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      gone_ = true;
      return {.gone = true};
    }
  }

  int WaitHandle() const override { return fd_; }

 private:
  int fd_;
  termios original_;
  std::optional<Parity> software_parity_;
  std::vector<std::uint8_t> framed_;
  bool gone_ = false;
};

const char* FormatName(const LineFormat& format) {
  if (format.data_bits == 7 && format.parity == Parity::kOdd) return "7O1";
  if (format.data_bits == 7 && format.parity == Parity::kEven) return "7E1";
  if (format.data_bits == 7 && format.parity == Parity::kNone) return "7N2";
  if (format.data_bits == 8 && format.stop_bits == 2) return "8N2";
  return "8N1";
}

// What of `wanted` the driver did not keep in `got`.
std::string Refused(const termios& wanted, const termios& got, unsigned speed,
                    const LineFormat& format, bool pseudo_terminal) {
  if (::cfgetospeed(&got) != ::cfgetospeed(&wanted) ||
      ::cfgetispeed(&got) != ::cfgetispeed(&wanted)) {
    return "the device refused the speed " + std::to_string(speed);
  }
  if (pseudo_terminal) return {};
  constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CSTOPB;
  if ((got.c_cflag & kFormatBits) != (wanted.c_cflag & kFormatBits)) {
    return std::string("the device refused the format ") + FormatName(format);
  }
  return {};
}

}  // namespace

std::optional<speed_t> SpeedCode(unsigned bits_per_second) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.bits_per_second == bits_per_second) return entry.code;
  }
  return std::nullopt;
}

termios RawLineSettings(const termios& original, speed_t speed, const LineFormat& format) {
  termios line = original;
  ::cfmakeraw(&line);
  line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | IMAXBEL);
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  line.c_cflag |= CLOCAL | CREAD | (format.data_bits == 7 ? CS7 : CS8);
  if (format.parity != Parity::kNone) line.c_cflag |= PARENB;
  if (format.parity == Parity::kOdd) line.c_cflag |= PARODD;
  if (format.stop_bits == 2) line.c_cflag |= CSTOPB;
  // Seven data bits: whatever comes in bit 7 (a parity bit a driver passed on) is not data.
  if (format.data_bits == 7) line.c_iflag |= ISTRIP;
  line.c_cc[VMIN] = 1;  // with O_NONBLOCK a read never waits
  line.c_cc[VTIME] = 0;
  ::cfsetispeed(&line, speed);
  ::cfsetospeed(&line, speed);
  return line;
}

LineOpen LinuxLineOpener::Open(const LineRequest& request) {
  const std::optional<speed_t> speed = SpeedCode(request.speed);
  if (!speed) return {.error = "the speed " + std::to_string(request.speed) + " is not offered"};
  // Each open follows the link anew: a by-id link points at the adapter's present name.
  char resolved[PATH_MAX];
  if (::realpath(request.path.c_str(), resolved) == nullptr) return {.error = Describe(errno)};

  const int fd = ::open(resolved, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {.error = Describe(errno)};
  auto fail = [fd](std::string why) {
    ::close(fd);
    return LineOpen{.error = std::move(why)};
  };
  if (!::isatty(fd)) return fail("not a serial device");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return fail(errno == EWOULDBLOCK ? "in use by another program" : Describe(errno));
  }
  termios original{};
  if (::tcgetattr(fd, &original) != 0) return fail(Describe(errno));
  ::ioctl(fd, TIOCEXCL);  // no other open while we hold it (root excepted)

  const termios wanted = RawLineSettings(original, *speed, request.format);
  if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
    const int error = errno;
    ::tcsetattr(fd, TCSANOW, &original);
    return fail(Describe(error));
  }
  termios got{};
  if (::tcgetattr(fd, &got) != 0) return fail(Describe(errno));
  const bool pseudo_terminal = IsPseudoTerminal(fd);
  if (std::string why = Refused(wanted, got, request.speed, request.format, pseudo_terminal);
      !why.empty()) {
    ::tcsetattr(fd, TCSANOW, &original);
    return fail(std::move(why));
  }
  ::tcflush(fd, TCIOFLUSH);  // what waited from before we came is not a reply to us
  std::optional<Parity> software_parity;
  if (pseudo_terminal && request.format.data_bits == 7 && request.format.parity != Parity::kNone) {
    software_parity = request.format.parity;
  }
  return {.device = std::make_unique<LinuxLine>(fd, original, software_parity)};
}

std::unique_ptr<DeviceWatch> LinuxLineOpener::Watch(const std::string& path) {
  return LinuxDeviceWatch::Start(path);
}

}  // namespace velk
