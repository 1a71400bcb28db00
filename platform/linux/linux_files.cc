#include "platform/linux/linux_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include "platform/linux/failure_hint.h"
#include "platform/tty/unique_fd.h"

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
  LinuxInputFile(UniqueFd fd, std::string name, FailureHint* hint)
      : fd_(std::move(fd)), name_(std::move(name)), hint_(hint) {}

  // Closed while a failure unwinds, the file was being read when the reader failed; when its
  // lines end in LF alone (as a Linux editor writes them) that failure is its items running
  // together into one.
  ~LinuxInputFile() override {
    if (hint_ != nullptr && std::uncaught_exceptions() > failures_at_open_ && line_feeds_ &&
        !returns_) {
      hint_->Note(hint::LineFeedsOnly(name_));
    }
  }

  std::size_t Read(std::span<std::uint8_t> into, FileCondition& condition) override {
    for (;;) {
      const ssize_t count = ::read(fd_.Get(), into.data(), into.size());
      if (count >= 0) {
        for (std::uint8_t byte : into.first(static_cast<std::size_t>(count))) {
          line_feeds_ = line_feeds_ || byte == '\n';
          returns_ = returns_ || byte == '\r';
        }
        return static_cast<std::size_t>(count);
      }
      if (errno == EINTR) continue;
      condition = ConditionForErrno(errno, FileCondition::kFault);
      return 0;
    }
  }

 private:
  UniqueFd fd_;
  std::string name_;
  FailureHint* hint_;
  const int failures_at_open_ = std::uncaught_exceptions();
  bool line_feeds_ = false;
  bool returns_ = false;
};

// The name of a file in the current directory that differs from `name` only in case, or "".
std::string NameDifferingInCase(const std::string& name) {
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(directory)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0 && name != entry->d_name) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(directory);
  return found;
}

std::string CurrentFolder() {
  std::string folder(4096, '\0');
  if (::getcwd(folder.data(), folder.size()) == nullptr) return "the current folder";
  folder.resize(folder.find('\0'));
  return folder;
}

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
    if (errno == ENOENT) NoteNotFound(path);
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

  if (::fstat(fd.Get(), &status) != 0) {
    condition = ConditionForErrno(errno, FileCondition::kRefused);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    condition = FileCondition::kRefused;
    return nullptr;
  }
  if (HeldByAnother(fd.Get())) {
    condition = FileCondition::kLocked;
    return nullptr;
  }
  return std::make_unique<LinuxInputFile>(std::move(fd), path, hint_);
}

void LinuxFileSystem::NoteNotFound(const std::string& name) const {
  if (hint_ == nullptr || name.find('/') != std::string::npos) return;
  hint_->Note(hint::SettingsNotFound(name, CurrentFolder(), NameDifferingInCase(name)));
}

}  // namespace velk
