#include "platform/daemon/linux_share.h"

#include <grp.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/tty/line_speed.h"
#include "platform/tty/tty_line.h"
#include "platform/tty/unique_fd.h"

namespace velk {
namespace {

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

class LinuxShare final : public ShareEnd {
 public:
  LinuxShare(UniqueFd folder, std::string name, UniqueFd master, std::string slave_path,
             speed_t speed)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        master_(std::move(master)),
        slave_path_(std::move(slave_path)),
        speed_(speed) {}
  LinuxShare(const LinuxShare&) = delete;
  LinuxShare& operator=(const LinuxShare&) = delete;
  ~LinuxShare() override { RemoveLink(); }

  // The rest of the setting up, in order; an error line when a step fails.
  std::string Start(const std::string& folder_path) {
    if (!OpenOwnSlave()) return Why("cannot open " + slave_path_);
    watch_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch_.Valid() &&
        ::inotify_add_watch(watch_.Get(), slave_path_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      watch_.Reset();  // without it, velk's first bytes tell that it came
    }
    const std::string link = folder_path + "/" + name_;
    if (::symlinkat(slave_path_.c_str(), folder_.Get(), name_.c_str()) != 0) {
      if (errno == EEXIST) {
        return link + " exists and is not velkd's: it is left alone (remove it, or share " +
               "another folder)";
      }
      return Why("cannot make the link " + link);
    }
    struct stat made {};
    if (::fstatat(folder_.Get(), name_.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0) {
      link_ = LinkId{made.st_dev, made.st_ino};
    }
    path_ = link;
    TakeEvents();
    return {};
  }

  LineTransfer Read(std::span<std::uint8_t> into) override {
    while (true) {
      const ssize_t n = ::read(master_.Get(), into.data(), into.size());
      if (n > 0) return {.count = static_cast<std::size_t>(n)};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EIO) Abandoned();  // nobody holds the other side any more
      return {};
    }
  }

  LineTransfer Write(std::span<const std::uint8_t> bytes) override {
    while (true) {
      const ssize_t n = ::write(master_.Get(), bytes.data(), bytes.size());
      if (n >= 0) return {.count = static_cast<std::size_t>(n)};
      if (errno == EINTR) continue;
      if (errno == EIO) Abandoned();
      return {};
    }
  }

  bool TakeNotice() override { return TakeEvents() || std::exchange(notice_, false); }

  bool Held() override {
    if (own_slave_.Valid()) own_slave_.Reset();  // only now would POLLHUP show
    pollfd probe{master_.Get(), POLLIN, 0};
    const bool held = ::poll(&probe, 1, 0) >= 0 && (probe.revents & POLLHUP) == 0;
    if (!held) OpenOwnSlave();
    TakeEvents();  // our own close and open
    return held;
  }

  std::optional<unsigned> Speed() const override {
    // On Linux the master's termios calls act on the slave's settings: velk's.
    termios t{};
    if (::tcgetattr(master_.Get(), &t) != 0) return std::nullopt;
    return tty::BitsPerSecond(::cfgetospeed(&t));
  }

  int WaitHandle() const override { return master_.Get(); }
  int NoticeHandle() const override { return watch_.Get(); }
  std::string Path() const override { return path_; }
  bool IsDevice(const std::string& device) const override {
    struct stat given {};
    struct stat line {};
    return ::stat(device.c_str(), &given) == 0 && ::stat(slave_path_.c_str(), &line) == 0 &&
           S_ISCHR(given.st_mode) && given.st_rdev == line.st_rdev;
  }

 private:
  struct LinkId {
    dev_t device;
    ino_t inode;
  };

  bool OpenOwnSlave() {
    own_slave_.Reset(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return own_slave_.Valid() && MakeRaw(own_slave_.Get(), speed_);
  }

  void Abandoned() {
    if (own_slave_.Valid()) return;
    OpenOwnSlave();
    TakeEvents();
    notice_ = true;
  }

  bool TakeEvents() {
    if (!watch_.Valid()) return false;
    alignas(inotify_event) char buffer[1024];
    bool any = false;
    while (::read(watch_.Get(), buffer, sizeof buffer) > 0) any = true;
    return any;
  }

  // Only the link made here goes: a link put in its place since is someone else's.
  void RemoveLink() {
    if (!link_) return;
    struct stat now {};
    if (::fstatat(folder_.Get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISLNK(now.st_mode) || now.st_dev != link_->device || now.st_ino != link_->inode) return;
    // An inode number can come again for a new link: its target must be ours too.
    char target[256];
    const ssize_t length = ::readlinkat(folder_.Get(), name_.c_str(), target, sizeof target);
    if (length < 0 || std::string_view(target, static_cast<std::size_t>(length)) != slave_path_) {
      return;
    }
    ::unlinkat(folder_.Get(), name_.c_str(), 0);
  }

  UniqueFd folder_;
  std::string name_;
  UniqueFd master_;
  std::string slave_path_;
  speed_t speed_;
  UniqueFd own_slave_;
  UniqueFd watch_;
  std::optional<LinkId> link_;
  std::string path_;
  bool notice_ = false;
};

}  // namespace

std::optional<unsigned> ShareGroupId(const std::string& text, std::string* error) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    return static_cast<unsigned>(std::stoul(text));
  }
  std::string buffer(16384, '\0');
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    *error = "there is no group " + text + " (make it with sudo addgroup --system " + text + ")";
    return std::nullopt;
  }
  return static_cast<unsigned>(found->gr_gid);
}

ShareOpen OpenLinuxShare(const std::string& folder, const std::string& name, unsigned speed,
                         std::optional<unsigned> group) {
  const std::optional<speed_t> code = tty::SpeedCode(speed);
  if (!code) return {.error = "the speed " + std::to_string(speed) + " is not offered"};
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.Valid()) return {.error = Why("cannot open the share folder " + folder)};
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master.Valid()) return {.error = Why("cannot make a pseudo-terminal")};
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
    return {.error = Why("cannot unlock the pseudo-terminal")};
  }
  char slave[128];
  if (::ptsname_r(master.Get(), slave, sizeof slave) != 0) {
    return {.error = Why("cannot name the pseudo-terminal")};
  }
  if (!MakeRaw(master.Get(), *code)) return {.error = Why("cannot set the pseudo-terminal")};
  // Before the link exists: nobody meets the line with the permissions it had before.
  if (group && (::chown(slave, static_cast<uid_t>(-1), static_cast<gid_t>(*group)) != 0 ||
                ::chmod(slave, 0660) != 0)) {
    return {.error = Why("cannot give the pseudo-terminal to the group " + std::to_string(*group) +
                         " (velkd's user must be in it)")};
  }
  auto share = std::make_unique<LinuxShare>(std::move(directory), name, std::move(master),
                                            std::string(slave), *code);
  if (std::string error = share->Start(folder); !error.empty()) return {.error = std::move(error)};
  return {.end = std::move(share)};
}

}  // namespace velk
