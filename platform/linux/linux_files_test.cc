/*
 * These tests run the file service against real files and check two things: the bytes it reads,
 * and the condition it reports when it will not open a name. The fixture counts the process's open
 * descriptors before and after each test, so a leak on a refusal path fails the test too. Locks
 * come from two holders, because the two kinds have different owners: a second descriptor in this
 * process for flock, and a forked child for fcntl.
 */
#include "platform/linux/linux_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;

// The directory iterator holds a descriptor of its own while it counts. Both counts include it, so
// it cancels out when they are compared.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Each test runs in a fresh temporary directory that is its current directory, since the file
// service opens names relative to it.
class LinuxFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "velk-files-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the pattern is the directory's real
    // name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    fs::current_path(directory_);
    descriptors_ = OpenDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(OpenDescriptors(), descriptors_) << "a descriptor was left open";
    // The process must step out before its current directory is removed.
    fs::current_path(previous_);
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(directory_);
  }

  static void Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so the bytes are flushed and the file closed by the end of the
    // statement, before the service opens it.
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // Opens `name` and expects it to fail with `expected`.
  void ExpectRefusal(const std::string& name, FileCondition expected) {
    FileCondition condition = FileCondition::kNone;
    EXPECT_EQ(files_.OpenForReading(name, condition), nullptr);
    EXPECT_EQ(condition, expected);
  }

  // Reads the whole file through the service in chunks of `chunk` bytes.
  std::string ReadAll(const std::string& name, std::size_t chunk,
                      std::vector<std::size_t>* counts = nullptr) {
    FileCondition condition = FileCondition::kNone;
    const auto file = files_.OpenForReading(name, condition);
    EXPECT_EQ(condition, FileCondition::kNone);
    // The marker makes the caller's comparison fail, where going on would dereference null.
    if (!file) return "<not opened>";
    std::string bytes;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
      const std::size_t count = file->Read(buffer, condition);
      EXPECT_EQ(condition, FileCondition::kNone);
      // The closing zero is recorded as well, so a caller can check how the end of the file is
      // told.
      if (counts) counts->push_back(count);
      if (count == 0) break;
      bytes.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return bytes;
  }

  LinuxFileSystem files_;
  fs::path previous_;
  fs::path directory_;
  int descriptors_ = 0;
};

TEST_F(LinuxFilesTest, ReadsARegularFileInChunksAndClosesIt) {
  std::string bytes;
  // 7 and 256 share no factor, so every run of 256 bytes holds each byte value once, including
  // zero, CR and LF.
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  Write("VELK.SET", bytes);
  std::vector<std::size_t> counts;
  EXPECT_EQ(ReadAll("VELK.SET", 4096, &counts), bytes);
  // 10000 bytes are two full chunks of 4096 and a rest of 1808; the zero after them is the end of
  // the file.
  EXPECT_EQ(counts, (std::vector<std::size_t>{4096, 4096, 1808, 0}));

  Write("EMPTY", "");
  EXPECT_EQ(ReadAll("EMPTY", 4096), "");
}

TEST_F(LinuxFilesTest, FollowsASymbolicLinkToARegularFile) {
  Write("settings.txt", "1\r\n");
  fs::create_symlink("settings.txt", "VELK.SET");
  EXPECT_EQ(ReadAll("VELK.SET", 4096), "1\r\n");
}

TEST_F(LinuxFilesTest, MissingFileIsNotFound) {
  ExpectRefusal("VELK.SET", FileCondition::kNotFound);
  // The link itself exists; only its target is missing.
  fs::create_symlink("nowhere", "DANGLING");
  ExpectRefusal("DANGLING", FileCondition::kNotFound);
  Write("plain", "x");
  ExpectRefusal("plain/VELK.SET", FileCondition::kNotFound);  // ENOTDIR
}

TEST_F(LinuxFilesTest, RefusesAnythingButARegularFile) {
  fs::create_directory("VELK.SET");
  ExpectRefusal("VELK.SET", FileCondition::kRefused);

  // A FIFO would wait for a writer, or give bytes for ever; it is never opened.
  ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
  ExpectRefusal("FIFO", FileCondition::kRefused);

  // What counts is the link's target, here a character device that never comes to an end.
  fs::create_symlink("/dev/zero", "ZERO");
  ExpectRefusal("ZERO", FileCondition::kRefused);
}

TEST_F(LinuxFilesTest, FileWithoutReadPermissionIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Write("VELK.SET", "1\r\n");
  fs::permissions("VELK.SET", fs::perms::none);
  ExpectRefusal("VELK.SET", FileCondition::kRefused);
}

TEST_F(LinuxFilesTest, ExclusiveFlockHeldElsewhereIsLocked) {
  Write("VELK.SET", "1\r\n");
  // An flock belongs to the open file description, so this separate open conflicts with the
  // service's own even within one process.
  const int holder = ::open("VELK.SET", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ExpectRefusal("VELK.SET", FileCondition::kLocked);
  ASSERT_EQ(::flock(holder, LOCK_UN), 0);
  // A shared lock is another reader, not a holder.
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  EXPECT_EQ(ReadAll("VELK.SET", 4096), "1\r\n");
  ::close(holder);
}

// A child process takes an fcntl lock of `type` on the whole file and holds it until the
// parent closes its end of the release pipe.
class LockingChild {
 public:
  // An fcntl lock never conflicts within the process that owns it, hence the child. The
  // constructor returns only after the child has answered, so the lock is already held, or known
  // to have failed, when the test looks at locked().
  LockingChild(const char* name, short type) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // A write lock needs a descriptor open for writing, and a read lock one open for reading.
      const int fd = ::open(name, type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const char answer = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
      char done = 0;
      // This read returns when the parent closes the last write end, which is why the child closed
      // its own copy first. Leaving the process then drops the lock.
      [[maybe_unused]] const auto ignored = ::read(release[0], &done, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    // A child that dies without answering gives end of file here, not a hang, since the parent has
    // closed its copy of the write end.
    locked_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  LockingChild(const LockingChild&) = delete;
  LockingChild& operator=(const LockingChild&) = delete;
  ~LockingChild() {
    // Closing comes before waiting: the child leaves only on this end of file, so the other order
    // would deadlock. Once it is reaped, its lock is gone.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  int release_ = -1;
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST_F(LinuxFilesTest, FcntlWriteLockOfAnotherProgramIsLocked) {
  Write("VELK.SET", "1\r\n");
  {
    LockingChild child("VELK.SET", F_WRLCK);
    ASSERT_TRUE(child.locked());
    ExpectRefusal("VELK.SET", FileCondition::kLocked);
  }
  {
    LockingChild child("VELK.SET", F_RDLCK);  // another reader
    ASSERT_TRUE(child.locked());
    EXPECT_EQ(ReadAll("VELK.SET", 4096), "1\r\n");
  }
  EXPECT_EQ(ReadAll("VELK.SET", 4096), "1\r\n");
}

}  // namespace
}  // namespace velk
