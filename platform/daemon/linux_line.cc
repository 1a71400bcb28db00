#include "platform/daemon/linux_line.h"

#include <fcntl.h>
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
#include "platform/tty/line_speed.h"
#include "platform/tty/tty_line.h"

namespace velk {
namespace {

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
  LinuxLine(TakenTty line, std::optional<Parity> software_parity)
      : line_(std::move(line)), software_parity_(software_parity) {}
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;
  // line_ goes: the settings found back unless the device went away, unlocked, closed.
  ~LinuxLine() override = default;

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
      const ssize_t n = ::read(line_.Get(), into.data(), into.size());
      if (n > 0) return Stamped(static_cast<std::size_t>(n));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
      // End of file on a terminal device (hung up), or an error (EIO, ENXIO: unplugged).
      Gone();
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
      const ssize_t n = ::write(line_.Get(), bytes.data(), bytes.size());
      if (n >= 0) return {.count = static_cast<std::size_t>(n)};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      Gone();
      return {.gone = true};
    }
  }

  int WaitHandle() const override { return line_.Get(); }

 private:
  void Gone() {
    gone_ = true;
    line_.LeaveSettings();
  }

  TakenTty line_;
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

LineOpen LinuxLineOpener::Open(const LineRequest& request) {
  const std::optional<speed_t> speed = tty::SpeedCode(request.speed);
  if (!speed) return {.error = "the speed " + std::to_string(request.speed) + " is not offered"};
  // Each open follows the link anew: a by-id link points at the adapter's present name.
  char resolved[PATH_MAX];
  if (::realpath(request.path.c_str(), resolved) == nullptr) return {.error = Describe(errno)};

  UniqueFd opened = OpenTty(resolved);
  if (!opened.Valid()) return {.error = Describe(errno)};
  if (!::isatty(opened.Get())) return {.error = "not a serial device"};
  const bool pseudo_terminal = IsPseudoTerminal(opened.Get());
  TtyTake take = TtyTake::Of(std::move(opened), /*exclusive=*/true);
  if (!take.tty) {
    return {.error = take.refusal == TtyTake::Refusal::kHeld ? "in use by another program"
                                                             : Describe(take.error)};
  }
  TakenTty& line = *take.tty;
  const int fd = line.Get();
  // A refusal below leaves the line as it was found: TakenTty puts the settings back.
  const termios wanted = RawLineSettings(line.Original(), *speed, request.format);
  if (::tcsetattr(fd, TCSANOW, &wanted) != 0) return {.error = Describe(errno)};
  termios got{};
  if (::tcgetattr(fd, &got) != 0) return {.error = Describe(errno)};
  if (std::string why = Refused(wanted, got, request.speed, request.format, pseudo_terminal);
      !why.empty()) {
    return {.error = std::move(why)};
  }
  ::tcflush(fd, TCIOFLUSH);  // what waited from before we came is not a reply to us
  std::optional<Parity> software_parity;
  if (pseudo_terminal && request.format.data_bits == 7 && request.format.parity != Parity::kNone) {
    software_parity = request.format.parity;
  }
  return {.device = std::make_unique<LinuxLine>(std::move(line), software_parity)};
}

std::unique_ptr<DeviceWatch> LinuxLineOpener::Watch(const std::string& path) {
  return LinuxDeviceWatch::Start(path);
}

}  // namespace velk
