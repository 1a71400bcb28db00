#include "platform/daemon/linux_settings_place.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace velk {
namespace {

class LinuxSettingsPlaceTest : public ::testing::Test {
 protected:
  LinuxSettingsPlaceTest() {
    char pattern[] = "/tmp/velkd-settings-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    std::ofstream(folder_ + "/VELK.SET") << "1,9600,10,0,Z3815A\r\n";
  }
  ~LinuxSettingsPlaceTest() override { std::filesystem::remove_all(folder_); }

  std::string Read(FileSystem& files) {
    FileCondition condition = FileCondition::kNone;
    auto file = files.OpenForReading("VELK.SET", condition);
    if (!file) return "not opened";
    std::array<std::uint8_t, 64> bytes{};
    const std::size_t n = file->Read(bytes, condition);
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  }

  std::string folder_;
  LinuxSettingsPlace place_{
      LinuxSerialPaths{.first_fallback = "/nowhere/first", .second_fallback = "/nowhere/second"}};
};

TEST_F(LinuxSettingsPlaceTest, TheFileOrItsFolder) {
  EXPECT_EQ(Read(*place_.FilesFor(folder_ + "/VELK.SET")), "1,9600,10,0,Z3815A\r\n");
  EXPECT_EQ(Read(*place_.FilesFor(folder_)), "1,9600,10,0,Z3815A\r\n");
  std::filesystem::rename(folder_ + "/VELK.SET", folder_ + "/lab.set");
  EXPECT_EQ(Read(*place_.FilesFor(folder_ + "/lab.set")), "1,9600,10,0,Z3815A\r\n");
  EXPECT_EQ(Read(*place_.FilesFor(folder_)), "not opened");
}

TEST_F(LinuxSettingsPlaceTest, PortsAreTheMonitorsPorts) {
  ASSERT_EQ(::symlink("/nowhere/usb0", (folder_ + "/COM1").c_str()), 0);
  EXPECT_EQ(place_.PortDevice(folder_ + "/VELK.SET", 1), folder_ + "/COM1");
  EXPECT_EQ(place_.PortDevice(folder_, 1), folder_ + "/COM1");
  EXPECT_EQ(place_.PortDevice(folder_ + "/VELK.SET", 2), "/nowhere/second");
  EXPECT_EQ(place_.PortDevice("/nowhere/VELK.SET", 1), "/nowhere/first");
}

}  // namespace
}  // namespace velk
