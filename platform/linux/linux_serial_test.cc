/*
 * Runs the serial devices against a pseudo-terminal. A test links COM1 in its temporary directory
 * to the slave side, takes the port through LinuxSerialDevices, and then plays the other end from
 * the master: sending, receiving, hanging up, or reading the settings the device has put on the
 * line. The fixture's watch callback records its calls in watched_, which gives a test both the
 * descriptor to poll and the proof that -1 was reported.
 */
#include "platform/linux/linux_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/restore_stack.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 2000;  // only against a hang: pseudo-terminal data moves at once

// A pseudo-terminal: the master stands for the receiver's end of the line, the slave for the
// serial device.
class Pty {
 public:
  // A failed step leaves slave_path_ empty, so ok() is false and SetUp stops the test. The name is
  // copied, as ptsname returns storage that a later call may overwrite.
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_path_ = ::ptsname(master_);
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && !slave_path_.empty(); }
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // Can be called twice: a test may hang up early, and the destructor then finds -1.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  termios Settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(master_, &t), 0);  // the master reports the slave's settings
    return t;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Gives back what has come when the wait runs out or the read fails, so lost bytes show as a
  // failed comparison and not as a hang.
  std::string Receive(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, kPatienceMs) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

// True for a hang-up as well, since poll reports one without being asked. ReadDevice relies on
// this to reach the read that says the device has gone.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kPatienceMs) > 0;
}

// Reads the device until `count` bytes have come (or a read says the device has gone).
std::string ReadDevice(SerialDevice& device, int fd, std::size_t count, bool* gone = nullptr) {
  std::string got;
  while (got.size() < count && Readable(fd)) {
    // One read may bring up to 64 bytes, so the result can be longer than `count`.
    std::array<std::uint8_t, 64> buffer{};
    const DeviceRead read = device.Read(buffer);
    got.append(reinterpret_cast<const char*>(buffer.data()), read.count);
    if (read.gone) {
      if (gone != nullptr) *gone = true;
      break;
    }
  }
  return got;
}

// Each test gets a temporary directory for COM1 and COM2, and fallback paths inside it that do
// not exist, so that no real serial port is ever looked at.
class LinuxSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velk-serial-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so `pattern` is the real directory
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(pty_.ok());
  }
  // Removes the links themselves and does not follow them to the terminal.
  void TearDown() override { fs::remove_all(dir_); }

  LinuxSerialPaths Paths() const {
    return LinuxSerialPaths{dir_.string(), (dir_ / "none0").string(), (dir_ / "none1").string()};
  }
  // The callback holds the fixture's address, which is fine for devices local to a test body, as
  // the fixture outlives them.
  LinuxSerialDevices Devices() {
    return LinuxSerialDevices([this](int fd) { watched_.push_back(fd); }, Paths());
  }
  void LinkCom1(const fs::path& to) { fs::create_symlink(to, dir_ / "COM1"); }
  std::unique_ptr<SerialDevice> TakeCom1(LinuxSerialDevices& devices) {
    DeviceCondition condition = DeviceCondition::kUnavailable;
    auto device = devices.Take(1, condition);
    EXPECT_EQ(condition, DeviceCondition::kTaken);
    return device;
  }

  fs::path dir_;
  Pty pty_;
  std::vector<int> watched_;
};

TEST_F(LinuxSerialTest, SetsTheFixedRawLine) {
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  const struct {
    unsigned bits_per_second;
    speed_t code;
  } speeds[] = {{75, B75}, {300, B300}, {1800, B1800}, {9600, B9600}, {19200, B19200}};
  // The same device serves for all five speeds, so each round after the first also shows that
  // SetLine can replace an earlier speed.
  for (const auto& speed : speeds) {
    SCOPED_TRACE(speed.bits_per_second);
    ASSERT_TRUE(device->SetLine(speed.bits_per_second));
    const termios t = pty_.Settings();
    EXPECT_EQ(::cfgetospeed(&t), speed.code);
    EXPECT_EQ(::cfgetispeed(&t), speed.code);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK |
                           IGNBRK | BRKINT | IUCLC),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

// The string starts with a NUL, so its length of 11 is given explicitly; without it the string
// would be empty and the test would compare nothing.
TEST_F(LinuxSerialTest, EveryByteValuePassesUnchangedBothWays) {
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->SetLine(9600));
  // The first watch call carries the descriptor of the device just taken; at() throws if there was
  // none.
  const int fd = watched_.at(0);
  // NUL, LF, CR, Ctrl-Z, 255 and the codes a terminal would act on (Ctrl-C, Ctrl-D, XON,
  // XOFF, Ctrl-\, DEL).
  const std::string bytes("\x00\n\r\x1a\xff\x03\x04\x11\x13\x1c\x7f", 11);

  const auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // With output processing still on, the LF would arrive as CR LF.
  ASSERT_EQ(device->Write(std::span<const std::uint8_t>(data, bytes.size())), bytes.size());
  EXPECT_EQ(pty_.Receive(bytes.size()), bytes);

  // In cooked mode Ctrl-C would become a signal, Ctrl-D an end of input, and CR would be read as
  // LF.
  pty_.Send(bytes);
  EXPECT_EQ(ReadDevice(*device, fd, bytes.size()), bytes);
}

TEST_F(LinuxSerialTest, QuietLineIsNotAHangUpAndInputPendingAtOpenIsDiscarded) {
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  pty_.Send("stale\n");  // a whole line: the device is still in its cooked mode
  // Waits until the stale line has arrived, so that SetLine has something to discard. In cooked
  // mode it becomes readable because of its newline.
  ASSERT_TRUE(Readable(watched_.at(0)));
  ASSERT_TRUE(device->SetLine(9600));
  std::array<std::uint8_t, 16> buffer{};
  // The read finds nothing and fails with EAGAIN. With VMIN 0 it would return 0 instead and be
  // taken for a hang-up.
  const DeviceRead read = device->Read(buffer);
  EXPECT_EQ(read.count, 0u);
  EXPECT_FALSE(read.gone);
  EXPECT_FALSE(read.line_error);
}

TEST_F(LinuxSerialTest, PathsThatAreNotATerminalAreUnavailableAndNeverWritten) {
  const fs::path file = dir_ / "file";
  { std::ofstream(file) << "keep me"; }
  // An old modification time, so that even writing the same content again would show. The second
  // entry is the modification time, compared at the end.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  fs::create_directory(dir_ / "directory");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);

  const struct {
    const char* what;
    fs::path target;  // what COM1 links to; empty: no COM1 and no fallback either
  } cases[] = {
      {"regular file", file},
      {"directory", dir_ / "directory"},
      {"FIFO", dir_ / "fifo"},
      {"dangling link", dir_ / "nothing-here"},
      {"character device that is no terminal", "/dev/null"},
      {"missing", {}},
  };
  // The cases stop at different checks: the dangling link and the missing name at stat, the file,
  // directory and FIFO at the character device test, and /dev/null, which is opened, at tcgetattr.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "COM1");
    if (!c.target.empty()) LinkCom1(c.target);
    LinuxSerialDevices devices = Devices();
    // Starts at the opposite answer, so that Take has to write the condition itself.
    DeviceCondition condition = DeviceCondition::kTaken;
    EXPECT_EQ(devices.Take(1, condition), nullptr);
    EXPECT_EQ(condition, DeviceCondition::kUnavailable);
  }
  // The watch is called on success alone, so six refusals leave it untouched.
  EXPECT_TRUE(watched_.empty());

  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, old_times[1].tv_sec);
}

TEST_F(LinuxSerialTest, ComNameInTheDirectoryComesBeforeTheFallback) {
  // A null watch is allowed: taking and giving back then skip the call.
  LinuxSerialDevices devices(
      nullptr, LinuxSerialPaths{dir_.string(), pty_.slave_path(), (dir_ / "none1").string()});
  EXPECT_EQ(devices.PathOf(1), pty_.slave_path());
  EXPECT_EQ(devices.PathOf(2), (dir_ / "none1").string());
  LinkCom1(dir_ / "nothing-here");  // once COM1 is there it names the port, even dangling
  EXPECT_EQ(devices.PathOf(1), (dir_ / "COM1").string());
  fs::create_symlink(pty_.slave_path(), dir_ / "COM2");
  EXPECT_EQ(devices.PathOf(2), (dir_ / "COM2").string());
  DeviceCondition condition = DeviceCondition::kUnavailable;
  // The device is a temporary, given back at the end of this statement.
  EXPECT_NE(devices.Take(2, condition), nullptr);
  EXPECT_EQ(condition, DeviceCondition::kTaken);
}

TEST_F(LinuxSerialTest, ASecondTakerIsRefusedUntilTheFirstGivesItBack) {
  // One process can play both programs, since flock treats two openings of a terminal as rivals.
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto first = TakeCom1(devices);
  ASSERT_NE(first, nullptr);
  DeviceCondition condition = DeviceCondition::kTaken;
  EXPECT_EQ(devices.Take(1, condition), nullptr);
  EXPECT_EQ(condition, DeviceCondition::kDenied);
  // The destructor unlocks the line, after which the same path can be taken again.
  first.reset();
  EXPECT_NE(TakeCom1(devices), nullptr);
}

TEST_F(LinuxSerialTest, GivingBackRestoresTheOriginalSettingsAndTellsTheWatch) {
  // A line as another program might have left it: cooked, 7E1 at 2400, flow control.
  {
    const int fd = ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CRTSCTS;
    t.c_iflag |= IXON | ICRNL;
    t.c_lflag |= ICANON | ECHO;
    ::cfsetispeed(&t, B2400);
    ::cfsetospeed(&t, B2400);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    ::close(fd);
  }
  // Read back from the terminal instead of reusing t, because tcsetattr may report success after
  // applying just part of what was asked.
  const termios original = pty_.Settings();
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->SetLine(19200));
  // Shows that SetLine did change the line; otherwise the comparisons below would hold even if
  // nothing were restored.
  ASSERT_NE(pty_.Settings().c_lflag, original.c_lflag);
  device.reset();

  const termios back = pty_.Settings();
  EXPECT_EQ(back.c_iflag, original.c_iflag);
  EXPECT_EQ(back.c_oflag, original.c_oflag);
  EXPECT_EQ(back.c_cflag, original.c_cflag);
  EXPECT_EQ(back.c_lflag, original.c_lflag);
  EXPECT_EQ(std::vector<cc_t>(back.c_cc, back.c_cc + NCCS),
            std::vector<cc_t>(original.c_cc, original.c_cc + NCCS));
  // Two calls: the descriptor at Take, and -1 from the destructor.
  ASSERT_EQ(watched_.size(), 2u);
  EXPECT_GE(watched_[0], 0);
  EXPECT_EQ(watched_[1], -1);
}

TEST_F(LinuxSerialTest, TheRestoreStackPutsTheLineBackOnTheEmergencyPath) {
  const termios original = pty_.Settings();
  LinkCom1(pty_.slave_path());
  // Declared before the device, so it outlives it: the device's destructor still drops its entry
  // here.
  RestoreStack restore;
  LinuxSerialDevices devices(nullptr, Paths(), &restore);
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->SetLine(9600));
  // The device is still alive at this point, so the settings checked next are the work of the
  // restore stack and not of the destructor.
  restore.RunAll();
  const termios back = pty_.Settings();
  EXPECT_EQ(back.c_lflag, original.c_lflag);
  EXPECT_EQ(::cfgetospeed(&back), ::cfgetospeed(&original));
}

TEST_F(LinuxSerialTest, TheOtherEndClosingIsSeenAsGone) {
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->SetLine(9600));
  const int fd = watched_.at(0);
  // Closing the master hangs up the slave: it polls as ready, and its read then gives 0 or EIO.
  pty_.CloseMaster();
  bool gone = false;
  ReadDevice(*device, fd, 1, &gone);
  EXPECT_TRUE(gone);
  EXPECT_EQ(watched_.back(), -1);  // the host stops polling a descriptor that is always ready
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_TRUE(device->Read(buffer).gone);  // it stays gone
  const std::uint8_t byte = 'x';
  EXPECT_EQ(device->Write(std::span<const std::uint8_t>(&byte, 1)), 0u);
  device.reset();
  // The descriptor and the -1 from the failed read; the destructor of a gone device adds nothing.
  EXPECT_EQ(watched_.size(), 2u);  // told once
}

TEST_F(LinuxSerialTest, WritesNeverWaitForAFullLine) {
  LinkCom1(pty_.slave_path());
  LinuxSerialDevices devices = Devices();
  auto device = TakeCom1(devices);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->SetLine(19200));
  const std::vector<std::uint8_t> chunk(4096, 'z');
  // Starts at 1 to enter the loop. A partial write goes on, the first 0 ends it, and the 1000
  // rounds, about 4 MB in all, are a bound against a device that never fills.
  std::size_t taken = 1;
  for (int i = 0; i < 1000 && taken > 0; ++i) taken = device->Write(chunk);
  EXPECT_EQ(taken, 0u);  // the master reads nothing: the device is full, and says so
  std::array<std::uint8_t, 4> buffer{};
  // A full device must not be mistaken for a gone one, although Write returns 0 for both.
  EXPECT_FALSE(device->Read(buffer).gone);
}

}  // namespace
}  // namespace velk
