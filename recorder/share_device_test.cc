/*
 * Runs both checks without opening a line: a table of configurations goes through the path
 * comparison, and a fake share with a fixed set of names answers the open-line check. The wording
 * of both messages is pinned as well.
 */
#include "recorder/share_device.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace velk::recorder {
namespace {

// Sets just the fields the checks read; the rest of the config keeps its defaults.
RecorderConfig Sharing(std::string device, std::optional<std::string> share_dir, int port = 1) {
  RecorderConfig config;
  config.device = std::move(device);
  config.share_dir = std::move(share_dir);
  config.share_port = port;
  return config;
}

// By name: the paths made plain, the port's name taken from --share-port.
TEST(DeviceNamesTheShare, OnlyThePortOfTheShareFolderIsRefused) {
  struct Case {
    const char* what;
    RecorderConfig config;
    bool refused;
  };
  // In the fifth case x/.. cancels out as text, whether or not x exists, leaving /run/velk/COM2,
  // which is what port 2 gives.
  const std::array<Case, 6> cases = {{
      {"nothing shared", Sharing("/run/velk/COM1", std::nullopt), false},
      {"the port itself", Sharing("/run/velk/COM1", "/run/velk"), true},
      {"through . and a trailing /", Sharing("/run/velk/./COM1", "/run/velk/"), true},
      {"port 2 shared, the device COM1", Sharing("/run/velk/COM1", "/run/velk", 2), false},
      {"port 2 shared and named", Sharing("/run/velk/x/../COM2", "/run/velk", 2), true},
      {"another folder", Sharing("/dev/gps", "/run/velk"), false},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceNamesTheShare(c.config).has_value(), c.refused) << c.what;
  }
  // The folder is quoted as given, trailing slash kept, while the port's path appears in its plain
  // form.
  EXPECT_EQ(DeviceNamesTheShare(Sharing("/run/velk/./COM1", "/run/velk/")),
            "--share /run/velk/: /run/velk/COM1 would be the receiver's device too; share another "
            "folder or port");
}

// A shared line with more names than its path, as a Linux pseudo-terminal has.
class NamedShare final : public ShareEnd {
 public:
  explicit NamedShare(std::set<std::string> names) : names_(std::move(names)) {}
  LineTransfer Read(std::span<std::uint8_t>) override { return {}; }
  LineTransfer Write(std::span<const std::uint8_t>) override { return {}; }
  bool TakeNotice() override { return false; }
  bool Held() override { return false; }
  std::optional<unsigned> Speed() const override { return std::nullopt; }
  std::string Path() const override { return "/run/velk/COM1"; }
  // Matches whole names exactly, with no normalising, so a test must list each spelling it expects
  // to match.
  bool IsDevice(const std::string& device) const override { return names_.contains(device); }

 private:
  std::set<std::string> names_;
};

TEST(DeviceReachesTheShare, AnotherNameOfTheOpenLineIsTold) {
  // The last two names differ from the share's path as text, so the comparison by name would let
  // them through.
  const NamedShare share({"/run/velk/COM1", "/dev/pts/7", "/home/lab/gps"});
  EXPECT_EQ(DeviceReachesTheShare(Sharing("/home/lab/gps", "/run/velk"), share),
            "--device /home/lab/gps is /run/velk/COM1, the shared line itself");
  EXPECT_TRUE(DeviceReachesTheShare(Sharing("/dev/pts/7", "/run/velk"), share));
  EXPECT_FALSE(DeviceReachesTheShare(Sharing("/dev/serial/by-id/usb-gps", "/run/velk"), share));
}

}  // namespace
}  // namespace velk::recorder
