// COM1 that leads to no serial port: a link to a regular file, to a directory, to /dev/null, to
// a FIFO, and a dangling link. Each is "Device unavailable" (only a character device that is a
// terminal is a port), and the target is left exactly as it was: never written, never touched,
// never created.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::TempDirectory;

// What a target looks like from outside: its kind, size, modification and change times, and
// its content (a regular file's bytes, a directory's names, what a FIFO has waiting).
struct Look {
  bool exists = false;
  mode_t kind = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::string content;

  bool operator==(const Look& other) const {
    return exists == other.exists && kind == other.kind && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
           content == other.content;
  }
};

void PrintTo(const Look& look, std::ostream* out) {
  *out << (look.exists ? "kind " + std::to_string(look.kind) : std::string("missing")) << ", size "
       << look.size << ", mtime " << look.modified.tv_sec << "." << look.modified.tv_nsec
       << ", ctime " << look.changed.tv_sec << "." << look.changed.tv_nsec << ", content \""
       << look.content << "\"";
}

Look LookAt(const std::string& path) {
  Look look;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return look;
  look.exists = true;
  look.kind = status.st_mode & S_IFMT;
  look.size = S_ISREG(status.st_mode) ? status.st_size : 0;
  look.modified = status.st_mtim;
  look.changed = status.st_ctim;
  if (S_ISREG(status.st_mode)) look.content = ReadWholeFile(path);
  if (S_ISDIR(status.st_mode)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      look.content += entry.path().filename().string() + "\n";
    }
  }
  if (S_ISFIFO(status.st_mode)) {
    // Opened without waiting for a writer; the monitor must have written nothing into it.
    UniqueFd fifo(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char buffer[256];
    const ssize_t count = fifo.Valid() ? read(fifo.Get(), buffer, sizeof buffer) : -1;
    if (count > 0) look.content.assign(buffer, static_cast<std::size_t>(count));
  }
  return look;
}

struct NotAPort {
  const char* name;
  // Makes the target in `place` (a directory of its own) and gives its path.
  std::function<std::string(const TempDirectory& place)> make;
};

void PrintTo(const NotAPort& target, std::ostream* out) {
  *out << target.name;
}

const NotAPort kTargets[] = {
    {"RegularFile",
     [](const TempDirectory& place) {
       place.WriteFile("device", "a file, not a port\r\n");
       // An old time, so that any touch of the file shows.
       const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
       utimensat(AT_FDCWD, place.PathOf("device").c_str(), old, 0);
       return place.PathOf("device");
     }},
    {"Directory",
     [](const TempDirectory& place) {
       mkdir(place.PathOf("device").c_str(), 0755);
       return place.PathOf("device");
     }},
    {"DevNull", [](const TempDirectory&) { return std::string("/dev/null"); }},
    {"Fifo",
     [](const TempDirectory& place) {
       mkfifo(place.PathOf("device").c_str(), 0644);
       return place.PathOf("device");
     }},
    {"Dangling", [](const TempDirectory& place) { return place.PathOf("nothing-here"); }},
};

class NotASerialPort : public testing::TestWithParam<NotAPort> {};

TEST_P(NotASerialPort, IsDeviceUnavailableAndLeftUntouched) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("9600", "3"));
  TempDirectory place;
  const std::string target = GetParam().make(place);
  ASSERT_EQ(symlink(target.c_str(), directory.PathOf("COM1").c_str()), 0);
  const Look before = LookAt(target);
  // A FIFO's reader, held open, would let a writer's open succeed and its bytes wait here.
  UniqueFd fifo_reader;
  if (before.kind == S_IFIFO) {
    fifo_reader = UniqueFd(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }

  const std::string output_path = directory.PathOf("out.txt");
  UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.stdout_fd = output.Get();
  Process monitor(options);
  EXPECT_EQ(monitor.WaitForExit(), ExitStatus::Exited(1));

  const std::string written = ReadWholeFile(output_path);
  EXPECT_TRUE(std::regex_search(
      written,
      std::regex("Device unavailable in module DRAVOLIN at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << written;
  if (fifo_reader.Valid()) {
    char byte;
    EXPECT_LE(read(fifo_reader.Get(), &byte, 1), 0) << "the FIFO was written to";
  }
  EXPECT_EQ(LookAt(target), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, NotASerialPort, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<NotAPort>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace velk::faults
