// Settings files that try to hurt, read by the real program with standard output redirected:
// a FIFO that never delivers, a directory, a link to /dev/zero, a link that loops, an
// unreadable file, and 1 GB sparse files. Only regular files are read, so the special ones give
// "Path/File access error" without being opened; the huge ones are read in constant memory and
// end with their item's failure. None hangs, crashes or grows: each run is held to a time limit
// that only a hang would reach and to a memory limit far below what loading the file would
// take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::TempDirectory;

constexpr off_t kGigabyte = off_t{1} << 30;
// Far below the file, far above the program: reading must not keep what it has read.
constexpr std::size_t kMostResidentBytes = std::size_t{64} << 20;
constexpr rlim_t kAddressSpaceLimit = rlim_t{512} << 20;

struct HurtfulFile {
  const char* name;
  std::function<void(const TempDirectory&)> make;  // puts VELK.SET in the directory
  const char* message;
  milliseconds limit = kGenerousLimit;
  bool needs_unprivileged = false;
};

void PrintTo(const HurtfulFile& file, std::ostream* out) {
  *out << file.name;
}

void Link(const TempDirectory& directory, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), directory.PathOf("VELK.SET").c_str()), 0);
}

// `head` at the start of a file of 1 GB; the rest is a hole that reads as NUL bytes.
void Sparse(const TempDirectory& directory, const std::string& head) {
  directory.WriteFile("VELK.SET", head);
  ASSERT_EQ(truncate(directory.PathOf("VELK.SET").c_str(), kGigabyte), 0);
}

const HurtfulFile kFiles[] = {
    {"Fifo",
     [](const TempDirectory& d) { ASSERT_EQ(mkfifo(d.PathOf("VELK.SET").c_str(), 0644), 0); },
     "Path/File access error"},
    {"Directory",
     [](const TempDirectory& d) { ASSERT_EQ(mkdir(d.PathOf("VELK.SET").c_str(), 0755), 0); },
     "Path/File access error"},
    {"LinkToDevZero", [](const TempDirectory& d) { Link(d, "/dev/zero"); },
     "Path/File access error"},
    {"LinkToAFifo",
     [](const TempDirectory& d) {
       ASSERT_EQ(mkfifo(d.PathOf("pipe").c_str(), 0644), 0);
       Link(d, d.PathOf("pipe"));
     },
     "Path/File access error"},
    {"LinkToItself", [](const TempDirectory& d) { Link(d, d.PathOf("VELK.SET")); },
     "Path/File access error"},
    {"Unreadable",
     [](const TempDirectory& d) {
       d.WriteFile("VELK.SET", "1\r\n9600\r\n10\r\n0\r\nHP\r\n");
       ASSERT_EQ(chmod(d.PathOf("VELK.SET").c_str(), 0), 0);
     },
     "Path/File access error", kGenerousLimit, true},
    // The third item, a number, runs over the whole gigabyte of NULs, which are dropped; the
    // fourth then finds the end of the file.
    {"GigabyteNumericItem", [](const TempDirectory& d) { Sparse(d, "1\r\n9600\r\n"); },
     "Input past end of file", milliseconds{10 * 60 * 1000}},
    // A text item longer than the string store fails as soon as it is, not at the file's end.
    {"GigabyteTextItem",
     [](const TempDirectory& d) { Sparse(d, "1\r\n" + std::string(40000, 'B')); },
     "Out of string space"},
};

class HurtfulSettings : public testing::TestWithParam<HurtfulFile> {};

TEST_P(HurtfulSettings, GiveTheirFailureWithinBoundedTimeAndMemory) {
  const HurtfulFile& file = GetParam();
  if (file.needs_unprivileged && geteuid() == 0) {
    GTEST_SKIP() << "root reads a file whatever its permissions";
  }
  TempDirectory directory;
  file.make(directory);
  const std::string output_path = directory.PathOf("out.txt");
  UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(output.Valid());

  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.stdout_fd = output.Get();
  if (!kSanitized) options.address_space_limit = kAddressSpaceLimit;
  Process monitor(options);

  const std::optional<ExitStatus> status = monitor.WaitForExit(file.limit);
  ASSERT_TRUE(status.has_value()) << "still running at the limit";
  EXPECT_EQ(*status, ExitStatus::Exited(1));
  const std::string written = ReadWholeFile(output_path);
  const std::regex report(std::string(file.message) +
                          " in module DRAVOLIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_search(written, report)) << written;
  EXPECT_LT(monitor.PeakResidentBytes(), kMostResidentBytes);
}

INSTANTIATE_TEST_SUITE_P(Faults, HurtfulSettings, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<HurtfulFile>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace velk::faults
