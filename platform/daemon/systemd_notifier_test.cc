#include "platform/daemon/systemd_notifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velk {
namespace {

// A service manager's notify socket in a temporary folder, named by NOTIFY_SOCKET while the
// test runs.
class FakeNotifySocket {
 public:
  FakeNotifySocket() {
    char pattern[] = "/tmp/velkd-notify-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/notify";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  }
  ~FakeNotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
    std::filesystem::remove_all(folder_);
  }
  bool bound() const { return bound_; }
  // The next message, or "" when none is waiting.
  std::string Next() {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    return n <= 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(n));
  }

 private:
  std::string folder_, path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(SystemdNotifierTest, EachCallIsOneMessage) {
  FakeNotifySocket manager;
  ASSERT_TRUE(manager.bound());
  SystemdNotifier notifier;
  notifier.Ready();
  notifier.Status("recording lab: locked, 9 satellites");
  notifier.Status("two\nlines\rWATCHDOG=1");
  notifier.KeepAlive();
  notifier.Stopping();
  EXPECT_EQ(manager.Next(), "READY=1");
  EXPECT_EQ(manager.Next(), "STATUS=recording lab: locked, 9 satellites");
  EXPECT_EQ(manager.Next(), "STATUS=two lines WATCHDOG=1");
  EXPECT_EQ(manager.Next(), "WATCHDOG=1");
  EXPECT_EQ(manager.Next(), "STOPPING=1");
  EXPECT_EQ(manager.Next(), "");
}

TEST(SystemdNotifierTest, KeepAliveAtHalfTheWatchdogTime) {
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
  EXPECT_EQ(SystemdNotifier().KeepAliveIntervalNs(), std::nullopt);

  ::setenv("WATCHDOG_USEC", "30000000", 1);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
  EXPECT_EQ(SystemdNotifier().KeepAliveIntervalNs(), 15'000'000'000u);

  // Meant for another process (a parent that started velkd): not ours to keep alive.
  ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
  EXPECT_EQ(SystemdNotifier().KeepAliveIntervalNs(), std::nullopt);
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
}

}  // namespace
}  // namespace velk
