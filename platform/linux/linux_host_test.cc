// The host's waits on real descriptors: a wait that polled the keyboard and found nothing lets
// the keyboard's next look be left out, once, and a key typed after it still ends the next
// wait at once and is taken.
#include "platform/linux/linux_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <optional>

#include "platform/linux/linux_keyboard.h"
#include "platform/linux/restore_stack.h"

namespace velk {
namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000;

TEST(LinuxHost, AQuietKeyboardIsToldOnceAfterAWaitThatPolledIt) {
  RestoreStack restore;
  LinuxHost host(restore);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  host.SetKeyboard(fds[0], nullptr);

  host.Wait(WaitRequest{.until_ns = host.NowNs(), .keyboard = true});
  EXPECT_TRUE(host.TakeKeyboardQuiet());
  EXPECT_FALSE(host.TakeKeyboardQuiet());  // once only

  ASSERT_EQ(::write(fds[1], "k", 1), 1);
  host.Wait(WaitRequest{.until_ns = host.NowNs() + kSecondNs, .keyboard = true});
  EXPECT_FALSE(host.TakeKeyboardQuiet());  // something was there

  char byte = 0;
  ASSERT_EQ(::read(fds[0], &byte, 1), 1);
  host.Wait(WaitRequest{.until_ns = host.NowNs()});  // the keyboard not polled: nothing known
  EXPECT_FALSE(host.TakeKeyboardQuiet());
  host.SetKeyboard(-1, nullptr);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LinuxHost, AKeyTypedAfterAQuietWaitEndsTheNextWaitAndIsTaken) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  RestoreStack restore;
  LinuxHost host(restore);
  {
    LinuxKeyboard keyboard(host, restore, slave);
    host.Wait(WaitRequest{.until_ns = host.NowNs(), .keyboard = true});
    ASSERT_EQ(::write(master, "q", 1), 1);
    // The look right after the quiet wait is left out ...
    EXPECT_FALSE(keyboard.TakeKeystroke().has_value());
    // ... and the next wait, without a limit, ends on the key.
    host.Wait(WaitRequest{.until_ns = std::nullopt, .keyboard = true});
    const std::optional<KeyStroke> key = keyboard.TakeKeystroke();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->character, 'q');
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace velk
