#include "platform/daemon/linux_daemon_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include "platform/daemon/linux_line.h"

namespace velk {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

TEST(LinuxDaemonHost, AWaitEndsAtItsTimeAndTheClocksMoveOn) {
  LinuxDaemonHost host;
  const std::uint64_t start = host.NowNs();
  const std::int64_t utc = host.UtcMs();
  host.Wait({.until_ns = start + 20 * kMs});
  EXPECT_GE(host.NowNs(), start + 20 * kMs);
  EXPECT_GE(host.UtcMs(), utc);
  EXPECT_GT(utc, 1'700'000'000'000);  // a real-time clock, in milliseconds
  EXPECT_FALSE(host.EndRequested());
}

TEST(LinuxDaemonHost, SigtermAndSigintEndTheWaitAndAskForTheEnd) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    LinuxDaemonHost host;
    ASSERT_EQ(::raise(signal_number), 0);  // blocked while the host lives: it waits in the signalfd
    host.Wait({.until_ns = host.NowNs() + 60'000 * kMs});
    EXPECT_TRUE(host.EndRequested());
    host.Wait({.until_ns = host.NowNs() + 60'000 * kMs});  // and no wait holds it up after
  }
}

TEST(LinuxDaemonHost, AWaitEndsWhenTheLineHasBytes) {
  int master = -1;
  int slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  LinuxLineOpener opener;
  LineOpen open = opener.Open({.path = name, .speed = 9600});
  ASSERT_NE(open.device, nullptr) << open.error;
  LinuxDaemonHost host;
  ASSERT_EQ(::write(master, "x", 1), 1);
  const std::uint64_t start = host.NowNs();
  host.Wait({.until_ns = start + 60'000 * kMs, .line = open.device.get(), .readable = true});
  EXPECT_LT(host.NowNs(), start + 60'000 * kMs);
  std::uint8_t byte = 0;
  EXPECT_EQ(open.device->Read({&byte, 1}).count, 1u);
  open.device.reset();
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace velk
