#include "platform/linux/linux_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

namespace velk {
namespace {

struct ErrnoCondition {
  int error;
  FileCondition condition;
};

// What each errno of open, stat and read means to the program. Anything else that refuses an
// open is a refusal (kRefused); anything else that fails a read is a fault (kFault).
constexpr auto kErrnoConditions = std::to_array<ErrnoCondition>({
    {ENOENT, FileCondition::kNotFound},
    {ENOTDIR, FileCondition::kNotFound},
    {EMFILE, FileCondition::kNotFound},  // no free handle
    {ENFILE, FileCondition::kNotFound},
    {EACCES, FileCondition::kRefused},
    {EPERM, FileCondition::kRefused},
    {EISDIR, FileCondition::kRefused},
    {EAGAIN, FileCondition::kLocked},  // a lease or a mandatory lock held by another program
    {ENXIO, FileCondition::kNotReady},
    {ENODEV, FileCondition::kNotReady},
    {EMEDIUMTYPE, FileCondition::kUnknownMedium},
    {ENOMEDIUM, FileCondition::kUnknownMedium},
    {EIO, FileCondition::kFault},
});

constexpr FileCondition ConditionForErrno(int error, FileCondition otherwise) {
  for (const ErrnoCondition& entry : kErrnoConditions) {
    if (entry.error == error) return entry.condition;
  }
  return otherwise;
}

// Owns one descriptor and closes it once.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);  // a read-only descriptor loses nothing if close fails
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether another program holds the file: an exclusive flock (a shared one of ours would wait
// on it), or an fcntl write lock (a read lock of ours would conflict with it). Our shared flock
// stays until the file is closed, so that no writer that locks can change the file meanwhile.
// A file system that offers no locks holds none.
bool HeldByAnother(int fd) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno == EWOULDBLOCK) return true;

  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file
  return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

class LinuxInputFile : public InputFile {
 public:
  explicit LinuxInputFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::size_t Read(std::span<std::uint8_t> into, FileCondition& condition) override {
    for (;;) {
      const ssize_t count = ::read(fd_.get(), into.data(), into.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno == EINTR) continue;
      condition = ConditionForErrno(errno, FileCondition::kFault);
      return 0;
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<InputFile> LinuxFileSystem::OpenForReading(std::string_view name,
                                                           FileCondition& condition) {
  condition = FileCondition::kNone;
  const std::string path(name);
  if (path.empty() || path.find('\0') != std::string::npos) {
    condition = FileCondition::kNotFound;
    return nullptr;
  }

  // Look before opening, so that a FIFO or a device is never opened at all (opening one can
  // wait, or act on the device); then check again on the descriptor, which cannot change.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    condition = ConditionForErrno(errno, FileCondition::kRefused);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    condition = FileCondition::kRefused;
    return nullptr;
  }

  int opened = -1;
  do {
    opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    condition = ConditionForErrno(errno, FileCondition::kRefused);
    return nullptr;
  }
  UniqueFd fd(opened);

  if (::fstat(fd.get(), &status) != 0) {
    condition = ConditionForErrno(errno, FileCondition::kRefused);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    condition = FileCondition::kRefused;
    return nullptr;
  }
  if (HeldByAnother(fd.get())) {
    condition = FileCondition::kLocked;
    return nullptr;
  }
  return std::make_unique<LinuxInputFile>(std::move(fd));
}

}  // namespace velk
