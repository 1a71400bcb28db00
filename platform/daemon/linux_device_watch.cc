#include "platform/daemon/linux_device_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace velk {
namespace {

// More moves of the watch at one look than a path has parts is a folder coming and going.
constexpr int kMostMoves = 64;

constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool IsFolder(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::unique_ptr<LinuxDeviceWatch> LinuxDeviceWatch::Start(const std::string& path) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.Valid()) return nullptr;
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored).lexically_normal();
  std::unique_ptr<LinuxDeviceWatch> watch(new LinuxDeviceWatch(std::move(fd), std::move(absolute)));
  watch->Arm();
  return watch;
}

LinuxDeviceWatch::~LinuxDeviceWatch() = default;

bool LinuxDeviceWatch::PathThere() const {
  struct stat status {};
  return ::stat(path_.c_str(), &status) == 0;
}

void LinuxDeviceWatch::Arm() {
  std::filesystem::path folder = path_.parent_path();
  while (!IsFolder(folder) && folder != folder.root_path() && !folder.empty()) {
    folder = folder.parent_path();
  }
  if (watch_ >= 0 && folder == watched_) return;  // still the nearest: its watch holds
  if (watch_ >= 0) ::inotify_rm_watch(fd_.Get(), watch_);
  watched_ = folder;
  // The part of the path just below the watched folder.
  const std::filesystem::path rest = path_.lexically_relative(folder);
  awaited_ = rest.empty() ? std::string() : rest.begin()->string();
  watch_ = ::inotify_add_watch(fd_.Get(), folder.c_str(), kFolderEvents);
}

bool LinuxDeviceWatch::ReadEvents() {
  // Events are read whole: the buffer is aligned for inotify_event and holds many.
  alignas(inotify_event) std::array<char, 4096> buffer;
  bool relevant = false;
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->wd == watch_) {
        const bool self = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
        if (self || (event->len > 0 && awaited_ == event->name)) relevant = true;
        // Its folder went: a folder made again under the same name needs a watch of its own.
        if ((event->mask & IN_IGNORED) != 0) watch_ = -1;
      }
      // A full queue drops events: look, as for any change.
      if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return relevant;
}

bool LinuxDeviceWatch::TakeAppeared() {
  // Each move of the watch is down one part of the path (or up, when a folder went): bounded.
  for (int moves = 0; moves < kMostMoves; ++moves) {
    if (!ReadEvents()) return false;
    if (PathThere()) return true;
    // A folder on the way came (or the watched one went): watch from where the path now stops.
    // What the move tells (the old watch's end, a part made meanwhile) is read in the next turn.
    Arm();
    if (PathThere()) return true;
  }
  return false;
}

}  // namespace velk
