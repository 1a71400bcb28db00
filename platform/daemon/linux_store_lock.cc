#include "platform/daemon/linux_store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/tty/unique_fd.h"

namespace velk {
namespace {

class LinuxStoreLock final : public StoreLock {
 public:
  explicit LinuxStoreLock(UniqueFd fd) : fd_(std::move(fd)) {}  // the flock goes with it
  LinuxStoreLock(const LinuxStoreLock&) = delete;
  LinuxStoreLock& operator=(const LinuxStoreLock&) = delete;

 private:
  UniqueFd fd_;
};

// The process id the holder wrote, if the file holds one.
std::string Holder(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  std::string digits;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  return digits;
}

}  // namespace

StoreLockTake LinuxStoreLocks::Take(const std::string& path) {
  UniqueFd owned(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  const int fd = owned.Get();
  if (!owned.Valid()) {
    const int error = errno;
    if (error == ELOOP) return {.error = path + " is a symbolic link, not a lock file"};
    return {.error = path + ": " + std::strerror(error)};
  }
  // Every refusal below closes the descriptor with `owned`.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return {.error = path + ": " + std::strerror(errno)};
  if (!S_ISREG(status.st_mode)) return {.error = path + " is not a regular file"};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) return {.error = path + ": " + std::strerror(error)};
    const std::string holder = Holder(fd);
    return {.held_elsewhere = true,
            .error = holder.empty() ? "held by another process" : "held by process " + holder};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return {.lock = std::make_unique<LinuxStoreLock>(std::move(owned))};
}

}  // namespace velk
