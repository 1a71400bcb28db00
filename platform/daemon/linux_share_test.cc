#include "platform/daemon/linux_share.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velk {
namespace {

namespace fs = std::filesystem;

class Share : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velk-share-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // velk's side: opens the link as velk does, and sets velk's speed.
  int OpenAsVelk(speed_t speed) {
    const int fd = ::open((folder_ / "COM1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
      ::cfmakeraw(&t);
      ::cfsetispeed(&t, speed);
      ::cfsetospeed(&t, speed);
      ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
  }

  fs::path folder_;
};

std::string ReadAll(ShareEnd& end) {
  std::array<std::uint8_t, 256> buffer;
  std::string text;
  for (int tries = 0; tries < 100; ++tries) {
    const LineTransfer got = end.Read(buffer);
    if (got.count == 0 && !text.empty()) break;
    text.append(buffer.begin(), buffer.begin() + static_cast<long>(got.count));
    if (got.count == 0) ::usleep(1000);
  }
  return text;
}

TEST_F(Share, TheLinkLeadsToAPseudoTerminalAndGoesAwayWithTheEnd) {
  {
    ShareOpen open = OpenLinuxShare(folder_, "COM1", 19200);
    ASSERT_TRUE(open.end) << open.error;
    EXPECT_EQ(open.end->Path(), (folder_ / "COM1").string());
    ASSERT_TRUE(fs::is_symlink(folder_ / "COM1"));
    EXPECT_TRUE(fs::read_symlink(folder_ / "COM1").string().starts_with("/dev/pts/"));
    EXPECT_FALSE(open.end->Held());
    EXPECT_EQ(open.end->Speed(), 19200u);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "COM1")));
}

// The receiver's device given by another name of the shared line is still the shared line.
TEST_F(Share, TheLineIsKnownByEachOfItsNames) {
  ShareOpen open = OpenLinuxShare(folder_, "COM1", 9600);
  ASSERT_TRUE(open.end) << open.error;
  const fs::path pts = fs::read_symlink(folder_ / "COM1");
  fs::create_symlink(folder_ / "COM1", folder_ / "gps");
  std::ofstream(folder_ / "file") << "not a device";
  ShareOpen other = OpenLinuxShare(folder_, "COM2", 9600);
  ASSERT_TRUE(other.end) << other.error;
  struct Case {
    fs::path device;
    bool same;
  };
  const std::array<Case, 7> cases = {{
      {folder_ / "COM1", true},
      {pts, true},
      {folder_ / "gps", true},
      {folder_ / "COM2", false},
      {"/dev/null", false},
      {folder_ / "file", false},
      {folder_ / "missing", false},
  }};
  for (const Case& c : cases) EXPECT_EQ(open.end->IsDevice(c.device), c.same) << c.device;
}

// Whatever is there already is never replaced, and is still there afterwards.
TEST_F(Share, AComThatExistsIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  };
  const std::array<Case, 3> cases = {{
      {"a device link of the user's",
       [](const fs::path& at) { fs::create_symlink("/dev/null", at); }},
      {"a dangling link", [](const fs::path& at) { fs::create_symlink("/nowhere/at/all", at); }},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "mine"; }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path com = folder_ / "COM1";
    c.make(com);
    const fs::file_status before = fs::symlink_status(com);
    const ShareOpen open = OpenLinuxShare(folder_, "COM1", 9600);
    EXPECT_FALSE(open.end);
    EXPECT_NE(open.error.find("exists and is not velkd's"), std::string::npos) << open.error;
    EXPECT_EQ(fs::symlink_status(com).type(), before.type());
    fs::remove(com);
  }
}

TEST_F(Share, ALinkPutInItsPlaceIsNotRemoved) {
  {
    ShareOpen open = OpenLinuxShare(folder_, "COM2", 9600);
    ASSERT_TRUE(open.end) << open.error;
    fs::remove(folder_ / "COM2");
    fs::create_symlink("/dev/null", folder_ / "COM2");
  }
  EXPECT_EQ(fs::read_symlink(folder_ / "COM2"), "/dev/null");
}

TEST_F(Share, AMissingFolderIsTold) {
  const ShareOpen open = OpenLinuxShare((folder_ / "absent").string(), "COM1", 9600);
  EXPECT_FALSE(open.end);
  EXPECT_NE(open.error.find("share folder"), std::string::npos) << open.error;
}

TEST_F(Share, VelkOpeningAndClosingIsNoticedAndItsBytesPassBothWays) {
  ShareOpen open = OpenLinuxShare(folder_, "COM1", 19200);
  ASSERT_TRUE(open.end) << open.error;
  ShareEnd& end = *open.end;
  EXPECT_FALSE(end.TakeNotice());

  const int velk = OpenAsVelk(B9600);
  ASSERT_GE(velk, 0);
  EXPECT_TRUE(end.TakeNotice());
  EXPECT_TRUE(end.Held());
  EXPECT_FALSE(end.TakeNotice());  // the look's own opens and closes are not notices
  EXPECT_EQ(end.Speed(), 9600u);   // velk's, read from our side

  ASSERT_EQ(::write(velk, "*CLS\r", 5), 5);
  EXPECT_EQ(ReadAll(end), "*CLS\r");
  const std::string_view reply = "*CLS\r\nscpi > ";
  EXPECT_EQ(end.Write({reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()}).count,
            reply.size());
  char got[64] = {};
  ssize_t n = -1;
  for (int tries = 0; tries < 100 && n <= 0; ++tries) {
    n = ::read(velk, got, sizeof got);
    if (n <= 0) ::usleep(1000);
  }
  EXPECT_EQ(std::string_view(got, n > 0 ? static_cast<std::size_t>(n) : 0), reply);

  ::close(velk);
  // The close shows on our side at once: as EIO on a read, and as a notice.
  std::array<std::uint8_t, 16> buffer;
  EXPECT_EQ(end.Read(buffer).count, 0u);
  EXPECT_TRUE(end.TakeNotice());
  EXPECT_FALSE(end.Held());
  EXPECT_EQ(end.Speed(), 19200u);  // ours again, from a fresh open
}

}  // namespace
}  // namespace velk
