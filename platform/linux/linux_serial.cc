#include "platform/linux/linux_serial.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <utility>

#include "platform/linux/failure_hint.h"
#include "platform/linux/restore_stack.h"
#include "platform/tty/line_speed.h"
#include "platform/tty/tty_line.h"
#include "platform/tty/tty_settings.h"

namespace velk {
namespace {

// The eleven speeds the monitor's port sets, in bits per second (their termios codes are
// platform/tty/line_speed.h's).
constexpr auto kPortSpeeds =
    std::to_array<unsigned>({75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200});

constexpr std::uint64_t kBitsPerCharacter = 10;  // start, 8 data, stop
constexpr std::uint64_t kSecondNs = 1'000'000'000;
constexpr std::uint64_t kDrainStepNs = 10'000'000;  // how often the drain looks at the queue

// Monotonic, so that setting the system's clock can neither stretch nor cut short the drain's
// limits.
std::uint64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * kSecondNs +
         static_cast<std::uint64_t>(now.tv_nsec);
}

void SleepNs(std::uint64_t ns) {
  timespec step{static_cast<time_t>(ns / kSecondNs), static_cast<long>(ns % kSecondNs)};
  ::nanosleep(&step, nullptr);  // a signal cuts it short; the caller looks again anyway
}

// Errors that mean the device is not there (any more).
bool IsGoneError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

void ModemLinesOff(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);  // fails on a pseudo-terminal, which has no modem lines
}

class LinuxSerialDevice final : public SerialDevice {
 public:
  LinuxSerialDevice(TakenTty line, std::function<void(int)> watch, RestoreStack* restore)
      : line_(std::move(line)), watch_(std::move(watch)), restore_(restore) {
    if (restore_ != nullptr && !restore_->Push(&EmergencyRestore, this)) restore_->FailFull();
  }
  ~LinuxSerialDevice() override;
  LinuxSerialDevice(const LinuxSerialDevice&) = delete;
  LinuxSerialDevice& operator=(const LinuxSerialDevice&) = delete;

  int fd() const { return line_.Get(); }
  bool SetLine(unsigned bits_per_second) override;
  DeviceRead Read(std::span<std::uint8_t> into) override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;

 private:
  static void EmergencyRestore(void* context) noexcept;
  void MarkGone();
  bool LineErrorCounted();
  void Drain();

  TakenTty line_;
  std::function<void(int)> watch_;
  RestoreStack* restore_;
  // 0 while no speed is in force; Drain then allows for no sending time, just its margin of one
  // second.
  unsigned speed_ = 0;
  bool gone_ = false;
  bool has_counters_ = false;  // the driver keeps TIOCGICOUNT
  // Set by a read that brought bytes, cleared by the next one that finds the line quiet.
  bool recheck_counters_ = false;
  // The totals at the last look: an error is a difference from these, not a nonzero count.
  serial_icounter_struct counters_{};
};

LinuxSerialDevice::~LinuxSerialDevice() {
  if (!gone_) {
    Drain();
    if (watch_) watch_(-1);
  }
  ModemLinesOff(line_.Get());
  line_.PutBack();
  line_.LeaveSettings();
  if (restore_ != nullptr) restore_->Drop(&EmergencyRestore, this);
}  // line_ is unlocked and closed

void LinuxSerialDevice::EmergencyRestore(void* context) noexcept {
  auto* self = static_cast<LinuxSerialDevice*>(context);
  ModemLinesOff(self->line_.Get());
  self->line_.PutBack();
}

bool LinuxSerialDevice::SetLine(unsigned bits_per_second) {
  const std::optional<speed_t> code = tty::SpeedCode(bits_per_second);
  if (std::find(kPortSpeeds.begin(), kPortSpeeds.end(), bits_per_second) == kPortSpeeds.end() ||
      !code) {
    return false;  // the port sets only the eleven speeds
  }
  speed_ = bits_per_second;

  const termios line = RawLineSettings(line_.Original(), *code);  // 8N1
  if (!TakeTerminalSettings(line_.Get(), line, SameSerialLine)) {
    // Never run at settings other than those asked for: the line goes back as it was found.
    line_.PutBack();
    speed_ = 0;
    return false;
  }

  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ::ioctl(line_.Get(), TIOCMBIS, &dtr);
  ::ioctl(line_.Get(), TIOCMBIC, &rts);
  ::tcflush(line_.Get(), TCIFLUSH);
  has_counters_ = ::ioctl(line_.Get(), TIOCGICOUNT, &counters_) == 0;
  return true;
}

DeviceRead LinuxSerialDevice::Read(std::span<std::uint8_t> into) {
  DeviceRead read;
  if (gone_) {
    read.gone = true;
    return read;
  }
  if (into.empty()) return read;
  const ssize_t n = ::read(line_.Get(), into.data(), into.size());
  if (n > 0) {
    read.count = static_cast<std::size_t>(n);
    read.line_error = LineErrorCounted();
    recheck_counters_ = true;
  } else if (n == 0 || IsGoneError(errno)) {
    MarkGone();
    read.gone = true;
  } else if (recheck_counters_) {
    // Once more after the last byte of a burst, for an overrun that lost the burst's end; a
    // quiet line after that costs one read.
    recheck_counters_ = false;
    read.line_error = LineErrorCounted();
  }
  return read;
}

std::size_t LinuxSerialDevice::Write(std::span<const std::uint8_t> bytes) {
  if (gone_ || bytes.empty()) return 0;
  const ssize_t n = ::write(line_.Get(), bytes.data(), bytes.size());
  if (n >= 0) return static_cast<std::size_t>(n);
  if (IsGoneError(errno)) MarkGone();  // the next Read reports it
  return 0;                            // EAGAIN: the driver's buffer is full for now
}

// Both callers return early once gone_ is set, so the watch hears -1 from here at most once.
void LinuxSerialDevice::MarkGone() {
  gone_ = true;
  if (watch_) watch_(-1);  // a hung-up descriptor is always ready: polling it would spin
}

bool LinuxSerialDevice::LineErrorCounted() {
  if (!has_counters_) return false;
  serial_icounter_struct now{};
  if (::ioctl(line_.Get(), TIOCGICOUNT, &now) != 0) {
    has_counters_ = false;
    return false;
  }
  const bool counted = now.frame != counters_.frame || now.overrun != counters_.overrun ||
                       now.brk != counters_.brk || now.buf_overrun != counters_.buf_overrun;
  counters_ = now;
  return counted;
}

void LinuxSerialDevice::Drain() {
  int queued = 0;
  if (::ioctl(line_.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
  const std::uint64_t start = MonotonicNs();
  const std::uint64_t need =
      speed_ == 0 ? 0 : static_cast<std::uint64_t>(queued) * kBitsPerCharacter * kSecondNs / speed_;
  const std::uint64_t deadline = start + need + kSecondNs;
  std::uint64_t last_progress = start;
  int last_queued = queued;
  for (;;) {
    const std::uint64_t now = MonotonicNs();
    if (now >= deadline || now - last_progress >= kSecondNs) return;
    SleepNs(std::min(kDrainStepNs, deadline - now));
    if (::ioctl(line_.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    if (queued != last_queued) {
      last_queued = queued;
      last_progress = MonotonicNs();
    }
  }
}

}  // namespace

LinuxSerialDevices::LinuxSerialDevices(std::function<void(int fd)> watch, LinuxSerialPaths paths,
                                       RestoreStack* restore, FailureHint* hint)
    : watch_(std::move(watch)), paths_(std::move(paths)), restore_(restore), hint_(hint) {}

// Looked up afresh on each call, so a link made meanwhile counts. A number other than 2 is treated
// as port 1; Take checks the range first.
std::string LinuxSerialDevices::PathOf(int port_number) const {
  const std::string name = port_number == 2 ? "COM2" : "COM1";
  const std::string local = paths_.directory + "/" + name;
  struct stat link {};
  if (::lstat(local.c_str(), &link) == 0) return local;  // even a dangling link: it names the port
  return port_number == 2 ? paths_.second_fallback : paths_.first_fallback;
}

std::unique_ptr<SerialDevice> LinuxSerialDevices::Take(int port_number,
                                                       DeviceCondition& condition) {
  condition = DeviceCondition::kUnavailable;
  if (port_number != 1 && port_number != 2) return nullptr;
  const std::string path = PathOf(port_number);

  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    if (errno == EACCES) {
      condition = DeviceCondition::kDenied;
      NoteRefused(port_number, path, EACCES);
    } else {
      NoteUnavailable(port_number, path);
    }
    return nullptr;
  }
  if (!S_ISCHR(before.st_mode)) return nullptr;  // never opened, never written

  UniqueFd fd = OpenTty(path);
  if (!fd.Valid()) {
    if (errno == EACCES || errno == EPERM || errno == EBUSY) {
      condition = DeviceCondition::kDenied;
      NoteRefused(port_number, path, errno);
    }
    return nullptr;
  }
  // The same device as the one looked at, and a terminal.
  struct stat after {};
  if (::fstat(fd.Get(), &after) != 0 || !S_ISCHR(after.st_mode) ||
      after.st_rdev != before.st_rdev || after.st_ino != before.st_ino ||
      after.st_dev != before.st_dev) {
    return nullptr;
  }
  TtyTake take = TtyTake::Of(std::move(fd));
  if (!take.tty) {
    if (take.refusal == TtyTake::Refusal::kHeld) {
      condition = DeviceCondition::kDenied;
      NoteHeld(port_number, path, after);
    }
    return nullptr;
  }

  auto device = std::make_unique<LinuxSerialDevice>(std::move(*take.tty), watch_, restore_);
  condition = DeviceCondition::kTaken;
  if (watch_) watch_(device->fd());
  return device;
}

namespace {

const char* PortName(int port_number) {
  return port_number == 2 ? "COM2" : "COM1";
}

// The device as the user knows it: the link's target, when the port is a link.
std::string DeviceName(const std::string& path) {
  // Follows one link, and gives a relative target as written. On something that is no link
  // readlink fails and the path itself is the name.
  std::string target(4096, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return path;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The program that holds an flock on the device, from the kernel's table of locks:
// "name, process 1234", or "" when it cannot be learnt.
std::string LockHolder(const struct stat& device) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF"
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    // An entry waiting for a lock has "->" in the place of the kind, so it is skipped and a waiter
    // is not named as the holder.
    if (!(fields >> number >> kind >> advisory >> access >> pid >> file) || kind != "FLOCK") {
      continue;
    }
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    // Device numbers are hexadecimal, the inode decimal: "00:19:5" is major 0, minor 25, inode 5.
    if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    // The table names the file system that holds the node, hence st_dev and not st_rdev.
    if (inode != device.st_ino || major != ::major(device.st_dev) ||
        minor != ::minor(device.st_dev)) {
      continue;
    }
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "process " + pid : name + ", process " + pid;
  }
  return {};
}

std::optional<std::string> GroupName(gid_t id) {
  std::string buffer(16384, '\0');
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::nullopt;
}

std::string UserName(uid_t id) {
  std::string buffer(16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string("the user ") + found->pw_name;
  }
  return "the user number " + std::to_string(id);
}

// The slave sides of Linux's pseudo-terminals (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
bool IsPseudoTerminal(dev_t device) {
  return ::major(device) >= 136 && ::major(device) <= 143;
}

}  // namespace

// Take's stat, which follows links, has already failed. A link found here therefore leads nowhere
// usable, while a name that is simply absent gives no hint.
void LinuxSerialDevices::NoteUnavailable(int port_number, const std::string& path) const {
  if (hint_ == nullptr) return;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
  hint_->Note(hint::DanglingLink(PortName(port_number), DeviceName(path)));
}

void LinuxSerialDevices::NoteRefused(int port_number, const std::string& path, int error) const {
  if (hint_ == nullptr) return;
  const std::string device = DeviceName(path);
  if (error == EBUSY) {  // set exclusive (TIOCEXCL) by the program that has it open
    hint_->Note(hint::HeldByAnother(PortName(port_number), device, ""));
    return;
  }
  struct stat status {};
  const bool known = ::stat(path.c_str(), &status) == 0;
  // A device of root's group is for root alone: joining a group would not help.
  const std::optional<std::string> group_name =
      known && status.st_gid != 0 ? GroupName(status.st_gid) : std::nullopt;
  // A pseudo-terminal of another user is a line shared with velk (velkd's --share): the tty
  // group it has by default is no group to join.
  if (known && S_ISCHR(status.st_mode) && IsPseudoTerminal(status.st_rdev) &&
      status.st_uid != ::geteuid()) {
    std::string group =
        group_name.value_or(status.st_gid != 0 ? std::to_string(status.st_gid) : "");
    if (group == "tty") group.clear();
    hint_->Note(hint::SharedLineNotAllowed(PortName(port_number), device, UserName(status.st_uid),
                                           group, group_name.has_value()));
    return;
  }
  hint_->Note(hint::NotAllowed(PortName(port_number), device, group_name.value_or("")));
}

// `device` is the status of the opened descriptor, so the lock is looked up for the very node that
// was refused.
void LinuxSerialDevices::NoteHeld(int port_number, const std::string& path,
                                  const struct stat& device) const {
  if (hint_ == nullptr) return;
  hint_->Note(hint::HeldByAnother(PortName(port_number), DeviceName(path), LockHolder(device)));
}

}  // namespace velk
